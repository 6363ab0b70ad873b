/*
 * Finds and shows control bytes. HoldsControlByte reports whether a text holds any, and
 * AppendCaretForm copies a text to `out` with each control byte written as '^' plus a letter.
 */
#include "strec/control_bytes.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsControlChar(char c) { return IsControlByte(static_cast<unsigned char>(c)); }

// Adding 64 maps codes 0 to 31 onto '@' through '_', so 27 gives '['. 127 has no such letter and
// takes '?'.
char CaretLetter(char c) { return c == 127 ? '?' : static_cast<char>(c + '@'); }

}  // namespace

bool HoldsControlByte(std::string_view text) { return std::any_of(text.begin(), text.end(), IsControlChar); }

void AppendCaretForm(std::string& out, std::string_view text) {
  for (auto run = text.begin();;) {
    const auto special = std::find_if(run, text.end(), IsControlChar);
    out.append(run, special);
    if (special == text.end()) return;
    out += '^';
    out += CaretLetter(*special);
    run = special + 1;
  }
}

void AppendCaretForm(std::string& out, const char* text) { AppendCaretForm(out, std::string_view(text)); }
