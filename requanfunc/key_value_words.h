// The word grammar shared by the criteria, record-value and listing-option
// readers.
//
// Words are split at every single blank (two blanks in a row give an empty
// word; a tab is an ordinary character). For key=value lists the word "end"
// ends the list, a word without "=" is ignored, the key is the text before
// the first "=" and the value everything after it. Numbers read as atoi
// reads them, but saturate at the int limits instead of overflowing.
// Everything here works on views into the caller's text and never copies
// or changes it.
#ifndef RECDB_REQUANFUNC_KEY_VALUE_WORDS_H_
#define RECDB_REQUANFUNC_KEY_VALUE_WORDS_H_

#include <cstddef>
#include <string_view>
#include <type_traits>

// The first word of a text and what follows it.
struct WordSplit {
  std::string_view word;  // up to the first blank, or the whole text
  std::string_view rest;  // after that blank; empty, at the text's end, when none
  bool blankFollows;      // false for the last word of the text
};

WordSplit SplitFirstWord(std::string_view text);

// Calls `onPair(key, value)` for each key=value word of `text`, in order,
// up to the word "end". `onPair` returns void, or a bool that is false to
// stop early. Returns false when `onPair` stopped the walk, else true.
template <typename OnPair>
bool ForEachKeyValueWord(std::string_view text, OnPair&& onPair);

// atoi's reading (leading white space, a sign, digits up to the first other
// character; anything else reads as 0), saturated at INT_MIN / INT_MAX.
int ReadNumber(std::string_view text);

// Reads a rating text A.B (split at its first ".") into its two numbers;
// false, and nothing changed, when the text holds no ".".
bool ReadRatingPair(std::string_view text, int& ratingNum, int& ratingDen);

// True when every name= word (up to "end") is at most 63 bytes long: the
// record buffers hold no more, and a cut name can be another record's.
bool NamesFit(std::string_view text);

// Copies the text into `buffer` cut to `capacity` - 1 characters, and
// zero-terminates it.
void CopyCut(std::string_view text, char* buffer, std::size_t capacity);

// ---------------------------------------------------------------------------

template <typename OnPair>
bool ForEachKeyValueWord(std::string_view text, OnPair&& onPair) {
  for (;;) {
    const WordSplit split = SplitFirstWord(text);
    if (split.word == "end") return true;
    const std::size_t eq = split.word.find('=');
    if (eq != std::string_view::npos) {
      const std::string_view key = split.word.substr(0, eq);
      const std::string_view value = split.word.substr(eq + 1);
      if constexpr (std::is_same_v<decltype(onPair(key, value)), bool>) {
        if (!onPair(key, value)) return false;
      } else {
        onPair(key, value);
      }
    }
    if (!split.blankFollows) return true;
    text = split.rest;
  }
}

#endif  // RECDB_REQUANFUNC_KEY_VALUE_WORDS_H_
