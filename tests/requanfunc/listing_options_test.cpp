// Reading the options of print and fileprint: fields, sort keys, file name
// and print type, each reader starting where the previous one stopped.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "requanfunc/listing_options.h"

namespace {

// Holds the expected results of reading one line with GetFields, GetFileName and GetPrintType in
// turn.
struct OptionsCase {
  const char* text;  // the line after the request word
  // The cases give the bits as name 1, group 2, rating 4 and info 8. For example, "info group name
  // rating" gives 15 and "name sort name group end" gives field 1 and sort 3.
  unsigned char fieldMask;
  unsigned char sortMask;
  // The text GetFields returns, which is where the file name is looked for.
  const char* afterFields;
  const char* fileName;
  unsigned char printType;
};

// Shows the case's text with its tabs visible.
void PrintTo(const OptionsCase& c, std::ostream* os) {
  *os << '"';
  // A tab is written as backslash-t, so cases that differ only by a tab can be told apart.
  for (const char ch : std::string(c.text)) *os << (ch == '\t' ? std::string("\\t") : std::string(1, ch));
  *os << '"';
}

class ListingOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(ListingOptions, ReadInTurnWithoutChangingTheLine) {
  // The line is copied with its terminator so the readers get a writable char*. The last check
  // compares it with the original to prove that no reader wrote into it.
  std::vector<char> line(GetParam().text, GetParam().text + std::strlen(GetParam().text) + 1);
  // This points at the terminator; each returned pointer must lie between the line's start and
  // here.
  char* const end = line.data() + line.size() - 1;
  unsigned char fieldMask = 0;
  unsigned char sortMask = 0;

  // Words before "sort" add field bits and words after it add sort bits. The returned pointer lies
  // past "end", or at the line's end when there is no "end".
  char* afterFields = GetFields(line.data(), fieldMask, sortMask);
  ASSERT_NE(afterFields, nullptr);
  EXPECT_EQ(fieldMask, GetParam().fieldMask);
  EXPECT_EQ(sortMask, GetParam().sortMask);
  ASSERT_TRUE(afterFields >= line.data() && afterFields <= end);
  EXPECT_STREQ(afterFields, GetParam().afterFields);

  // Sized to kFileNameSize, the capacity GetFileName takes when the caller passes none; the
  // guarded tests below pin this down.
  char fileName[kFileNameSize];
  char* afterName = GetFileName(afterFields, fileName);
  ASSERT_NE(afterName, nullptr);
  EXPECT_STREQ(fileName, GetParam().fileName);
  ASSERT_TRUE(afterName >= afterFields && afterName <= end);

  // Starting at 7 proves that GetPrintType writes 0 when "HTML" is absent, rather than leaving the
  // old value.
  unsigned char printType = 7;
  char* afterType = GetPrintType(afterName, printType);
  ASSERT_NE(afterType, nullptr);
  EXPECT_EQ(printType, GetParam().printType);
  ASSERT_TRUE(afterType >= afterName && afterType <= end);

  // The readers only return pointers into the line; they never cut words off with terminators.
  EXPECT_STREQ(line.data(), GetParam().text);
}

// Traces: without "end", GetFields consumes the whole line, so "name out.txt" yields no file name.
// In "name end end HTML", the second "end" is the file name. Two spaces after "end" give an empty
// name but still read HTML. "html" and "HTMLx" give 0, so only the exact word counts, and words
// after it are left alone. A repeated "sort" or field word adds nothing. Unknown words and case
// variants such as "Name" are ignored.
INSTANTIATE_TEST_SUITE_P(
    Lines, ListingOptions,
    ::testing::Values(OptionsCase{"name rating sort rating end", 5, 4, "", "", 0},
                      OptionsCase{"rating name", 5, 0, "", "", 0},
                      OptionsCase{"sort group", 0, 2, "", "", 0},
                      OptionsCase{"name sort name group end", 1, 3, "", "", 0},
                      OptionsCase{"name sort info end", 1, 8, "", "", 0},
                      OptionsCase{"info group name rating end", 15, 0, "", "", 0},
                      OptionsCase{"sort sort name end", 0, 1, "", "", 0},
                      OptionsCase{"name name sort rating rating end", 1, 4, "", "", 0},
                      OptionsCase{"name foo Name end", 1, 0, "", "", 0},
                      OptionsCase{"name end group", 1, 0, "group", "group", 0},
                      OptionsCase{"name end", 1, 0, "", "", 0},
                      OptionsCase{"name end ", 1, 0, "", "", 0},
                      OptionsCase{"end", 0, 0, "", "", 0},
                      OptionsCase{"", 0, 0, "", "", 0},
                      OptionsCase{"name group end out.txt HTML", 3, 0, "out.txt HTML", "out.txt", 1},
                      OptionsCase{"name end out.txt", 1, 0, "out.txt", "out.txt", 0},
                      OptionsCase{"name end out.txt ", 1, 0, "out.txt ", "out.txt", 0},
                      OptionsCase{"name end out.txt html", 1, 0, "out.txt html", "out.txt", 0},
                      OptionsCase{"name end out.txt HTML extra", 1, 0, "out.txt HTML extra", "out.txt", 1},
                      OptionsCase{"name end out.txt HTMLx", 1, 0, "out.txt HTMLx", "out.txt", 0},
                      OptionsCase{"name out.txt", 1, 0, "", "", 0},
                      OptionsCase{"name end end HTML", 1, 0, "end HTML", "end", 1},
                      OptionsCase{"name end a\tb.txt HTML", 1, 0, "a\tb.txt HTML", "a\tb.txt", 1},
                      OptionsCase{"name end  HTML", 1, 0, " HTML", "", 1}));

// The starting bits survive: GetFields only ORs bits in, so a caller wanting a fresh read must
// zero both masks first.
TEST(ListingOptionsMasks, FieldsOnlyAddBitsToTheCallersMasks) {
  char line[] = "group sort name end";
  unsigned char fieldMask = kFieldInfo;
  unsigned char sortMask = kFieldRating;
  GetFields(line, fieldMask, sortMask);
  EXPECT_EQ(fieldMask, kFieldInfo | kFieldGroup);
  EXPECT_EQ(sortMask, kFieldRating | kFieldName);
}

// A file name buffer between two guard areas that must stay untouched.
struct GuardedName {
  // Each side holds kGuard bytes of '#'; any write before the name or past its kFileNameSize bytes
  // alters them.
  static constexpr std::size_t kGuard = 16;
  char bytes[kGuard + kFileNameSize + kGuard];
  GuardedName() { std::memset(bytes, '#', sizeof bytes); }
  char* name() { return bytes + kGuard; }
  // Checks both guard areas byte by byte; one changed byte on either side fails.
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (bytes[i] != '#' || bytes[kGuard + kFileNameSize + i] != '#') return false;
    }
    return true;
  }
};

TEST(FileNameBounds, TheLongestNameThatFitsIsCopiedWhole) {
  // kFileNameSize - 1 characters plus the terminator fill exactly kFileNameSize bytes, the longest
  // name accepted.
  std::string line(kFileNameSize - 1, 'n');
  line += " HTML";
  GuardedName buffer;
  char* rest = GetFileName(line.data(), buffer.name());
  ASSERT_NE(rest, nullptr);
  // The returned pointer has skipped the single separating space.
  EXPECT_STREQ(rest, "HTML");
  EXPECT_EQ(std::string(buffer.name()), std::string(kFileNameSize - 1, 'n'));
  EXPECT_TRUE(buffer.GuardsIntact());
}

TEST(FileNameBounds, ANameThatDoesNotFitIsRefusedAndNothingIsWrittenOutside) {
  // Each length needs at least one byte more than the buffer holds. Each must give nullptr, an
  // empty name, intact guards and an unchanged line, so no partial name is left behind.
  for (const std::size_t length : {kFileNameSize, kFileNameSize + 1, std::size_t{250}}) {
    std::string line(length, 'n');
    line += " HTML";
    const std::string before = line;
    GuardedName buffer;
    EXPECT_EQ(GetFileName(line.data(), buffer.name()), nullptr) << length;
    EXPECT_STREQ(buffer.name(), "");
    EXPECT_TRUE(buffer.GuardsIntact());
    EXPECT_EQ(line, before);
  }
}

TEST(FileNameBounds, TheCapacityIsTheCallers) {
  char line[] = "abcd x";
  char small[5];
  // "abcd" needs 5 bytes with its terminator and fits small[5]. tiny[4] is one byte short, so the
  // call fails and still leaves tiny as an empty string.
  EXPECT_STREQ(GetFileName(line, small, sizeof small), "x");
  EXPECT_STREQ(small, "abcd");
  char tiny[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(GetFileName(line, tiny, sizeof tiny), nullptr);
  EXPECT_STREQ(tiny, "");
}

}  // namespace
