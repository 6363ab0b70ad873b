/*
 * Reads the listing options of a normalised line word by word. Field words set bits in the field
 * mask until the first "sort"; after it they set bits in the sort mask. The file name and then the
 * print type follow. Each reader returns a pointer into the caller's line at the next unread word,
 * so they are called in that order on one line.
 */
#include "requanfunc/listing_options.h"

#include <cstring>
#include <string_view>

#include "requanfunc/key_value_words.h"

namespace {

// Unknown words, "end" and a second "sort" give 0, so they change neither mask.
unsigned char FieldBitOf(std::string_view word) {
  if (word == "name") return kFieldName;
  if (word == "group") return kFieldGroup;
  if (word == "rating") return kFieldRating;
  if (word == "info") return kFieldInfo;
  return 0;
}

// The same position in the caller's writable line as `rest`.
char* PositionOf(char* text, std::string_view rest, std::string_view whole) {
  // This is valid because `rest` views the same bytes as `whole`, which views `text`. An empty
  // rest at the end points at the terminating zero.
  return text + (rest.data() - whole.data());
}

}  // namespace

char* GetFields(char* text, unsigned char& fieldMask, unsigned char& sortMask) {
  const std::string_view whole(text);
  std::string_view remaining = whole;
  bool sorting = false;
  for (;;) {
    const WordSplit split = SplitFirstWord(remaining);
    if (!sorting && split.word == "sort") {
      sorting = true;
    } else {
      (sorting ? sortMask : fieldMask) |= FieldBitOf(split.word);
    }
    // Only an "end" followed by a blank ends the list; the line's last word
    // never does.
    if (!split.blankFollows || split.word == "end") return PositionOf(text, split.rest, whole);
    remaining = split.rest;
  }
}

char* GetFileName(char* text, char* fileName, std::size_t capacity) {
  const std::string_view whole(text);
  const WordSplit split = SplitFirstWord(whole);
  // A word needs its zero as well, so with capacity 128 a word of 128 bytes or more is refused
  // rather than cut.
  if (split.word.size() >= capacity) {
    if (capacity > 0) fileName[0] = '\0';
    return nullptr;
  }
  CopyCut(split.word, fileName, capacity);
  return PositionOf(text, split.rest, whole);
}

char* GetFileName(char* text, char* fileName) { return GetFileName(text, fileName, kFileNameSize); }

char* GetPrintType(char* text, unsigned char& printType) {
  const std::string_view whole(text);
  const WordSplit split = SplitFirstWord(whole);
  printType = split.word == "HTML" ? kPrintHtml : kPrintText;
  return PositionOf(text, split.rest, whole);
}
