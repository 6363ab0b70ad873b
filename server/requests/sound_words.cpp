#include "sound_words.h"

#include <algorithm>

#include "key_value_words.h"

namespace {

bool IsRefusedControlByte(unsigned char byte) { return (byte >= 1 && byte < 32 && byte != '\t') || byte == 127; }

}  // namespace

bool TextsArePrintable(std::string_view words) {
  return ForEachKeyValueWord(words, [](std::string_view key, std::string_view value) {
    if (key != "name" && key != "info") return true;
    return std::none_of(value.begin(), value.end(),
                        [](char c) { return IsRefusedControlByte(static_cast<unsigned char>(c)); });
  });
}
