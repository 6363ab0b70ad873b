#include "strec.h"

#include <cstring>
#include <utility>

// Placeholder bodies; the full record arrives with the record work.
StRec::StRec() : group(0), ratingNum(0), ratingDen(0), info(nullptr) { name[0] = '\0'; }
StRec::StRec(const StRec& other) : StRec() { *this = other; }
StRec::StRec(StRec&& other) noexcept : StRec() { *this = std::move(other); }
StRec::~StRec() { delete[] info; }
StRec& StRec::operator=(const StRec& other) {
  if (this == &other) return *this;
  std::memcpy(name, other.name, kNameSize);
  group = other.group;
  ratingNum = other.ratingNum;
  ratingDen = other.ratingDen;
  SetInfo(other.info);
  return *this;
}
StRec& StRec::operator=(StRec&& other) noexcept {
  if (this == &other) return *this;
  std::memcpy(name, other.name, kNameSize);
  group = other.group;
  ratingNum = other.ratingNum;
  ratingDen = other.ratingDen;
  delete[] info;
  info = other.info;
  other.info = nullptr;
  return *this;
}
void StRec::SetInfo(const char* text) {
  char* copy = nullptr;
  if (text != nullptr) {
    copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
  }
  delete[] info;
  info = copy;
}
