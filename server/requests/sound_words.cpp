/*
 * Walks a request's key=value words with ForEachKeyValueWord, where a callback returning false
 * fails the whole check. NamesFit fails a long name word unless patterns are exempt and it holds
 * '*'; TextsArePrintable fails a control byte in any name or info word.
 */
#include "server/requests/sound_words.h"

#include "requanfunc/key_value_words.h"
#include "strec/control_bytes.h"
#include "strec/strec.h"

bool NamesFit(std::string_view words, bool patternsExempt) {
  return ForEachKeyValueWord(words, [&](std::string_view key, std::string_view value) {
    if (key != "name" || value.size() <= static_cast<std::size_t>(kMaxNameLength)) return true;
    return patternsExempt && value.find('*') != std::string_view::npos;
  });
}

bool TextsArePrintable(std::string_view words) {
  return ForEachKeyValueWord(words, [](std::string_view key, std::string_view value) {
    if (key != "name" && key != "info") return true;
    return !HoldsControlByte(value);
  });
}
