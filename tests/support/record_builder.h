// The one way tests build a record. A rating's second number defaults to
// 1: a plain record has a quotient, so orderings and criteria see an
// ordinary rating unless a test asks for another on purpose.
#ifndef RECDB_TESTS_SUPPORT_RECORD_BUILDER_H_
#define RECDB_TESTS_SUPPORT_RECORD_BUILDER_H_

#include <cstring>

#include "strec/strec.h"

// A name longer than a record holds is cut; `info` null: no info text.
inline StRec Record(const char* name, int group = 0, int ratingNum = 0, int ratingDen = 1,
                    const char* info = nullptr) {
  StRec rec;
  std::strncpy(rec.name, name, kMaxNameLength);
  rec.name[kMaxNameLength] = '\0';
  rec.group = group;
  rec.ratingNum = ratingNum;
  rec.ratingDen = ratingDen;
  rec.SetInfo(info);
  return rec;
}

#endif  // RECDB_TESTS_SUPPORT_RECORD_BUILDER_H_
