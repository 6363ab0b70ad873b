/*
 * Fills a record from the key=value words of an insert. Every field is reset first, a later word
 * for the same key overwrites an earlier one, and a rating without "." stays 0.0. The result is -1
 * only when TrySetInfo refuses an info text, which stops the walk.
 */
#include "requanfunc/record_values.h"

#include <string_view>

#include "requanfunc/key_value_words.h"

namespace {

void ResetRecord(StRec& rec) {
  rec.name[0] = '\0';
  rec.group = 0;
  rec.ratingNum = 0;
  rec.ratingDen = 0;
  rec.TrySetInfo(nullptr, 0);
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
      return rec.TrySetInfo(value.data(), value.size());
    }
    return true;
  });
  return read ? 0 : -1;
}
