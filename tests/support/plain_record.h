// A record in a form that tests compare and print easily, with conversions
// to and from StRec. For tests of the record stream and the selection.
#ifndef RECDB_TESTS_SUPPORT_PLAIN_RECORD_H_
#define RECDB_TESTS_SUPPORT_PLAIN_RECORD_H_

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>

#include "strec/strec.h"
#include "tests/support/record_builder.h"

struct Rec {
  std::string name;
  int group = 0;
  int ratingNum = 0;
  int ratingDen = 0;
  bool hasInfo = false;
  std::string info;

  bool operator==(const Rec& o) const {
    return name == o.name && group == o.group && ratingNum == o.ratingNum && ratingDen == o.ratingDen &&
           hasInfo == o.hasInfo && info == o.info;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Rec& r) {
  return out << "{" << r.name << " " << r.group << " " << r.ratingNum << "." << r.ratingDen << " "
             << (r.hasInfo ? "info=" + r.info : "no info") << "}";
}

inline Rec FromStRec(const StRec& rec) {
  Rec r;
  r.name = rec.name;
  r.group = rec.group;
  r.ratingNum = rec.ratingNum;
  r.ratingDen = rec.ratingDen;
  r.hasInfo = rec.info != nullptr;
  if (r.hasInfo) r.info = rec.info;
  return r;
}

// A record as the record stream hands it over in parts (record_stream.h):
// the info text is kept up to a zero byte, as a record keeps it.
inline Rec FromParts(const StRec& fields, const char* info, std::size_t length) {
  Rec r = FromStRec(fields);
  r.hasInfo = info != nullptr;
  if (r.hasInfo) r.info.assign(info, strnlen(info, length));
  return r;
}

inline StRec MakeStRec(const Rec& r) {
  return Record(r.name.c_str(), r.group, r.ratingNum, r.ratingDen, r.hasInfo ? r.info.c_str() : nullptr);
}

#endif  // RECDB_TESTS_SUPPORT_PLAIN_RECORD_H_
