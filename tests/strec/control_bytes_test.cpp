// Which bytes count as control bytes, and their caret form.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "strec/control_bytes.h"

namespace {

using namespace std::string_literals;

// Walks all 256 byte values and checks each both alone and embedded mid-string; for example byte 9
// (the tab) expects false, 31 and 127 expect true, and 128 expects false.
TEST(ControlBytes, AreZeroToThirtyOneBesideTheTabAndDel) {
  for (int byte = 0; byte < 256; ++byte) {
    const bool expected = (byte < 32 && byte != '\t') || byte == 127;
    EXPECT_EQ(IsControlByte(static_cast<unsigned char>(byte)), expected) << byte;
    EXPECT_EQ(HoldsControlByte("ab"s + static_cast<char>(byte) + "cd"), expected) << byte;
  }
  EXPECT_FALSE(HoldsControlByte(""));
  EXPECT_FALSE(HoldsControlByte("caf\xc3\xa9\ttab"));  // UTF-8 and the tab pass
}

// Each case is appended after "kept ", so the test also shows that AppendCaretForm adds to
// existing text instead of replacing it.
TEST(ControlBytes, ShowInCaretForm) {
  struct Case {
    std::string text;
    const char* shown;
  };
  // The string_view built from a std::string keeps its length, so the zero inside "zero\0inside"
  // shows as ^@ instead of ending the text.
  for (const Case& c : {
           Case{"", ""},
           Case{"plain\ttab", "plain\ttab"},
           Case{"\x1b[31mred", "^[[31mred"},
           Case{"line\r\nnext\x7f", "line^M^Jnext^?"},
           Case{"a\x01\x1f", "a^A^_"},
           Case{"zero\0inside"s, "zero^@inside"},
           Case{"caf\xc3\xa9", "caf\xc3\xa9"},
       }) {
    std::string out = "kept ";
    AppendCaretForm(out, std::string_view(c.text));
    EXPECT_EQ(out, "kept "s + c.shown) << c.text;
  }
  std::string out;
  AppendCaretForm(out, "up to\x1b\0the zero");  // a C string ends at its zero
  EXPECT_EQ(out, "up to^[");
}

}  // namespace
