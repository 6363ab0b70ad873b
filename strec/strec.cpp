#include "strec/strec.h"

#include <cstring>
#include <new>

namespace {

// A private zero-terminated copy of `length` bytes of `text`; null when
// there is no memory.
char* CopyText(const char* text, std::size_t length) noexcept {
  char* copy = new (std::nothrow) char[length + 1];
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// A private copy of `text` (strlen + 1 bytes), or null for no text.
char* CopyInfo(const char* text) {
  if (text == nullptr) return nullptr;
  char* copy = CopyText(text, std::strlen(text));
  if (copy == nullptr) throw std::bad_alloc();
  return copy;
}

}  // namespace

// The whole name is cleared, not only its first byte, so a copied record
// never carries indeterminate bytes.
StRec::StRec() : group(0), ratingNum(0), ratingDen(0), info(nullptr) {
  std::memset(name, 0, kNameSize);
}

StRec::StRec(const StRec& other)
    : group(other.group),
      ratingNum(other.ratingNum),
      ratingDen(other.ratingDen),
      info(CopyInfo(other.info)) {
  std::memcpy(name, other.name, kNameSize);
}

StRec::StRec(StRec&& other) noexcept
    : group(other.group), ratingNum(other.ratingNum), ratingDen(other.ratingDen), info(other.info) {
  std::memcpy(name, other.name, kNameSize);
  other.info = nullptr;
}

StRec::~StRec() {
  delete[] info;
  info = nullptr;
}

// The info copy is made before anything changes, so a failed allocation
// leaves the target as it was.
StRec& StRec::operator=(const StRec& other) {
  if (this == &other) return *this;
  char* copy = CopyInfo(other.info);
  group = other.group;
  ratingNum = other.ratingNum;
  ratingDen = other.ratingDen;
  std::memcpy(name, other.name, kNameSize);
  delete[] info;
  info = copy;
  return *this;
}

StRec& StRec::operator=(StRec&& other) noexcept {
  if (this == &other) return *this;
  group = other.group;
  ratingNum = other.ratingNum;
  ratingDen = other.ratingDen;
  std::memcpy(name, other.name, kNameSize);
  delete[] info;
  info = other.info;
  other.info = nullptr;
  return *this;
}

void StRec::SetInfo(const char* text) {
  char* copy = CopyInfo(text);
  delete[] info;
  info = copy;
}

bool StRec::TrySetInfo(const char* text, std::size_t size) noexcept {
  char* copy = nullptr;
  if (text != nullptr) {
    copy = CopyText(text, strnlen(text, size));
    if (copy == nullptr) return false;
  }
  delete[] info;
  info = copy;
  return true;
}
