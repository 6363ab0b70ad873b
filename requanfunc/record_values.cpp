#include "record_values.h"

#include <cstring>
#include <new>
#include <string_view>

#include "key_value_words.h"

namespace {

void ResetRecord(StRec& rec) {
  rec.name[0] = '\0';
  rec.group = 0;
  rec.ratingNum = 0;
  rec.ratingDen = 0;
  delete[] rec.info;
  rec.info = nullptr;
}

// Gives the record its own copy of the value as info text; false, with the
// record unchanged, when there is no memory for it.
bool SetInfoText(std::string_view value, StRec& rec) {
  char* text = new (std::nothrow) char[value.size() + 1];
  if (text == nullptr) return false;
  std::memcpy(text, value.data(), value.size());
  text[value.size()] = '\0';
  delete[] rec.info;
  rec.info = text;
  return true;
}

}  // namespace

int GetValue(char* text, StRec& rec) {
  ResetRecord(rec);
  const bool read = ForEachKeyValueWord(text, [&](std::string_view key, std::string_view value) {
    if (key == "name") {
      CopyCut(value, rec.name, kNameSize);
    } else if (key == "group") {
      rec.group = ReadNumber(value);
    } else if (key == "rating") {
      ReadRatingPair(value, rec.ratingNum, rec.ratingDen);
    } else if (key == "info") {
      return SetInfoText(value, rec);
    }
    return true;
  });
  return read ? 0 : -1;
}
