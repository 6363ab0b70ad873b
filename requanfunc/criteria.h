// Reading the criteria of a `reselect` (or of a server-side `select`).
//
// GetCrit turns key=value words (name, group, rating) into a criteria pair,
// the low bound and the high bound. It first resets name, group and
// ratingDen of both bounds; ratingNum keeps what the bounds held before,
// which is read only on a closed side of a rating range.
#ifndef RECDB_REQUANFUNC_CRITERIA_H_
#define RECDB_REQUANFUNC_CRITERIA_H_

#include "strec/strec.h"

// 0 when the words were read (unknown words are ignored). The text is not
// changed.
int GetCrit(char* text, StRec& low, StRec& high);

#endif  // RECDB_REQUANFUNC_CRITERIA_H_
