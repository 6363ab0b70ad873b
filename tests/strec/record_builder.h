// Builds records for the tests of the record and its criteria test.
#ifndef RECDB_TESTS_STREC_RECORD_BUILDER_H_
#define RECDB_TESTS_STREC_RECORD_BUILDER_H_

#include <cstring>

#include "strec.h"

inline StRec Rec(const char* name, int group = 0, int ratingNum = 0, int ratingDen = 0) {
  StRec rec;
  std::strncpy(rec.name, name, kMaxNameLength);
  rec.name[kMaxNameLength] = '\0';
  rec.group = group;
  rec.ratingNum = ratingNum;
  rec.ratingDen = ratingDen;
  return rec;
}

#endif  // RECDB_TESTS_STREC_RECORD_BUILDER_H_
