// Reading the criteria of a `reselect` (or of a server-side `select`).
//
// GetCrit turns key=value words (name, group, rating) into a criteria pair,
// the low bound and the high bound. It first resets name, group and
// ratingDen of both bounds; ratingNum keeps what the bounds held before,
// which is read only on a closed side of a rating range.
//
// A name or pattern longer than 63 bytes is refused, never cut: cut, a
// pattern can lose its "*" and become another record's exact name.
#ifndef RECDB_REQUANFUNC_CRITERIA_H_
#define RECDB_REQUANFUNC_CRITERIA_H_

#include "strec/strec.h"

constexpr int kCritNameTooLong = -1;

// 0 when the words were read (unknown words are ignored); kCritNameTooLong,
// and both bounds left as they were, when a name= value is too long. The
// text is not changed.
int GetCrit(char* text, StRec& low, StRec& high);

#endif  // RECDB_REQUANFUNC_CRITERIA_H_
