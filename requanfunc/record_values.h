// Reading one record from key=value words (name, group, rating, info).
//
// GetValue resets every field of the record first; an info text it held is
// released. It is what the server uses to read the record of an `insert`.
#ifndef RECDB_REQUANFUNC_RECORD_VALUES_H_
#define RECDB_REQUANFUNC_RECORD_VALUES_H_

#include "strec/strec.h"

// 0 when the words were read (unknown words are ignored). The text is not
// changed.
int GetValue(char* text, StRec& rec);

#endif  // RECDB_REQUANFUNC_RECORD_VALUES_H_
