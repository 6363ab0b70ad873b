// The word grammar shared by the criteria and record-value readers.
//
// Words are split at every single blank; the word "end" ends the list; a
// word without "=" is ignored; the key is the text before the first "=",
// the value everything after it. Numbers read as atoi reads them, but
// saturate at the int limits instead of overflowing.
#ifndef RECDB_REQUANFUNC_KEY_VALUE_WORDS_H_
#define RECDB_REQUANFUNC_KEY_VALUE_WORDS_H_

#include <string_view>

// Calls `onPair(key, value)` for each key=value word of `text`, in order,
// up to the word "end". The text is not changed.
template <typename OnPair>
void ForEachKeyValueWord(std::string_view text, OnPair&& onPair);

// atoi's reading (leading white space, a sign, digits up to the first other
// character; anything else reads as 0), saturated at INT_MIN / INT_MAX.
int ReadNumber(std::string_view text);

// ---------------------------------------------------------------------------

template <typename OnPair>
void ForEachKeyValueWord(std::string_view text, OnPair&& onPair) {
  for (;;) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    if (word == "end") return;
    const std::size_t eq = word.find('=');
    if (eq != std::string_view::npos) onPair(word.substr(0, eq), word.substr(eq + 1));
    if (blank == std::string_view::npos) return;
    text.remove_prefix(blank + 1);
  }
}

#endif  // RECDB_REQUANFUNC_KEY_VALUE_WORDS_H_
