// A record read in place, without a copy: the bytes belong to whoever
// made the view (a store's current row) and stay valid only as long as
// that row does. Passing views spares a select the copy of every name and
// the heap text of every info.
//
// A view's name holds no zero byte and at most 63 bytes; `info` is null
// for no info text, else `infoLength` bytes without a zero among them.
// The two cutting helpers give those lengths for raw bytes, the way a
// StRec would have kept them.
#ifndef RECDB_STREC_STREC_VIEW_H_
#define RECDB_STREC_STREC_VIEW_H_

#include <cstddef>
#include <cstring>

#include "strec/strec.h"

struct StRecView {
  const char* name = "";
  std::size_t nameLength = 0;
  int group = 0;
  int ratingNum = 0;
  int ratingDen = 0;
  const char* info = nullptr;
  std::size_t infoLength = 0;
};

// The length of `size` bytes of text up to the first zero byte.
inline std::size_t TextLengthOf(const char* bytes, std::size_t size) {
  if (bytes == nullptr) return 0;
  const void* zero = std::memchr(bytes, '\0', size);
  return zero == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(zero) - bytes);
}

// The same, never beyond what a record's name buffer holds.
inline std::size_t NameLengthOf(const char* bytes, std::size_t size) {
  return TextLengthOf(bytes, size < static_cast<std::size_t>(kMaxNameLength) ? size : kMaxNameLength);
}

inline StRecView ViewOf(const StRec& rec) {
  StRecView view;
  view.name = rec.name;
  view.nameLength = NameLengthOf(rec.name, kNameSize);
  view.group = rec.group;
  view.ratingNum = rec.ratingNum;
  view.ratingDen = rec.ratingDen;
  view.info = rec.info;
  view.infoLength = rec.info == nullptr ? 0 : std::strlen(rec.info);
  return view;
}

// Copies the name and the numbers of `view` into `rec`, whose info text
// stays as it is (no allocation).
inline void CopyFields(const StRecView& view, StRec& rec) {
  const std::size_t most = kMaxNameLength;
  const std::size_t length = view.nameLength < most ? view.nameLength : most;
  std::memcpy(rec.name, view.name, length);
  rec.name[length] = '\0';
  rec.group = view.group;
  rec.ratingNum = view.ratingNum;
  rec.ratingDen = view.ratingDen;
}

#endif  // RECDB_STREC_STREC_VIEW_H_
