// Listing the selection into a text file or an HTML page, compared byte
// for byte with the files in golden/.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "requanfunc/listing.h"
#include "requanfunc/listing_options.h"
#include "tests/listing/selection_fixture.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// All four field bits together; this is also the upper bound of the field-mask loop in the sort
// test.
constexpr unsigned char kAllFields = kFieldName | kFieldGroup | kFieldRating | kFieldInfo;

// Reads in binary mode so the bytes compare exactly with the golden files, with no newline
// translation.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Golden(const char* name) {
  // A missing golden file is flagged here and then reads as an empty string.
  const fs::path path = fs::path(LISTING_GOLDEN_DIR) / name;
  EXPECT_TRUE(fs::exists(path)) << path;
  return ReadBytes(path);
}

// Markup in names and texts, a windows-1251 name, no info, an empty info,
// negative and extreme numbers; in no sorted order.
void AddGoldenRecords(Selection& s) {
  // Names and infos contain &, <, > and quotes that the HTML listing must escape. The ratings
  // include 7 over -2, and the values include the int extremes.
  s.Add("Bob <b>", 3, 1, 2, "a&b \"q\"");
  s.Add("\xC8\xE2\xE0\xED", -5, 7, -2);
  s.Add("ann", 0, 0, 0, "");
  s.Add("x>y", 2147483647, -2147483647 - 1, 1, "<i>it</i>");
}

class FileListing : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place and creates the folder, so each test writes into its own
    // empty folder, which TearDown removes.
    char pattern[] = "/tmp/recdb_listing_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const char* name) const { return (dir_ / name).string(); }

  // Lists `s` into a fresh file of the folder and returns its bytes.
  std::string ListInto(Selection& s, unsigned char printType, unsigned char fieldMask, unsigned char sortMask = 0) {
    // Every call writes to the same file, so each listing replaces the previous one.
    const std::string path = PathOf("out");
    EXPECT_EQ(SPrintSF(path.c_str(), printType, s.view, fieldMask, sortMask), kListingOk);
    return ReadBytes(path);
  }

  fs::path dir_;
};

TEST_F(FileListing, TextListingMatchesTheGoldenFile) {
  Selection s;
  AddGoldenRecords(s);
  EXPECT_EQ(ListInto(s, kPrintText, kAllFields), Golden("all_fields.txt"));
}

TEST_F(FileListing, HtmlPageMatchesTheGoldenFile) {
  // Besides the fixed texts this shows the escaping of every value and the
  // info cell rule: a cell for an empty info text, none without info.
  Selection s;
  AddGoldenRecords(s);
  const std::string page = ListInto(s, kPrintHtml, kAllFields);
  EXPECT_EQ(page, Golden("all_fields.html"));
  EXPECT_NE(page.find("<TABLE CELLSPACING=3 WIDTH=100%>\n"), std::string::npos);
}

TEST_F(FileListing, EmptySelection) {
  Selection s;
  EXPECT_EQ(ListInto(s, kPrintText, kAllFields, kFieldName), "");
  // With an empty selection the text file stays empty, but the HTML page still has its fixed
  // parts.
  EXPECT_EQ(ListInto(s, kPrintHtml, kAllFields, kFieldName), Golden("empty_selection.html"));
}

TEST_F(FileListing, NoFieldsGivesEmptyLinesAndEmptyRows) {
  Selection s;
  AddGoldenRecords(s);
  // With no fields, each of the four records still produces one line.
  EXPECT_EQ(ListInto(s, kPrintText, 0), "\n\n\n\n");
  EXPECT_EQ(ListInto(s, kPrintHtml, 0), Golden("no_fields.html"));
}

TEST_F(FileListing, TextLinesOfChosenFields) {
  Selection s;
  AddGoldenRecords(s);
  EXPECT_EQ(ListInto(s, kPrintText, kFieldName | kFieldInfo), "Bob <b>\ta&b \"q\"\n\xC8\xE2\xE0\xED\t\nann\t\nx>y\t<i>it</i>\n");
  // The minimum int is written as -2147483647 - 1 because 2147483648 does not fit in an int
  // literal; it prints as -2147483648.1.
  EXPECT_EQ(ListInto(s, kPrintText, kFieldRating), "1.2\t\n7.-2\t\n0.0\t\n-2147483648.1\t\n");
}

TEST_F(FileListing, AnUnknownPrintTypeLeavesAnEmptyFile) {
  Selection s;
  AddGoldenRecords(s);
  // Print type 2 is neither text nor HTML; the call still reports kListingOk and leaves the file
  // empty.
  EXPECT_EQ(ListInto(s, 2, kAllFields), "");
}

TEST_F(FileListing, SortsByTheFirstKeyAndKeepsTheOrder) {
  Selection s;
  AddGoldenRecords(s);
  // The name key outranks the group key. strcmp compares bytes as unsigned char, so 'B' sorts
  // before 'a' and the 0xC8 byte sorts last.
  EXPECT_EQ(ListInto(s, kPrintText, kFieldName, kFieldGroup | kFieldName),
            "Bob <b>\t\nann\t\nx>y\t\n\xC8\xE2\xE0\xED\t\n");
  // The view is already in name order from the previous call, and the group sort leaves it in
  // group order afterwards, as Names() shows.
  EXPECT_EQ(ListInto(s, kPrintText, kFieldName, kFieldGroup), "\xC8\xE2\xE0\xED\t\nann\t\nBob <b>\t\nx>y\t\n");
  EXPECT_EQ(s.Names(), (Names{"\xC8\xE2\xE0\xED", "ann", "Bob <b>", "x>y"}));
}

// A keyed sort formats the entries before it sorts them; the listing must
// still be the one of the sorted view, for every choice of fields.
TEST_F(FileListing, ASortedListingIsTheListingOfTheSortedView) {
  // The listing is repeated with no key, and it must give the same bytes as the keyed one: the
  // entries must come out in the order of the sorted view.
  for (const unsigned char printType : {kPrintText, kPrintHtml}) {
    for (const unsigned char sortMask : {kFieldName, kFieldGroup}) {
      for (unsigned fieldMask = 0; fieldMask <= kAllFields; ++fieldMask) {
        Selection s;
        AddGoldenRecords(s);
        const std::string sorted = ListInto(s, printType, static_cast<unsigned char>(fieldMask), sortMask);
        EXPECT_EQ(sorted, ListInto(s, printType, static_cast<unsigned char>(fieldMask)))
            << "type " << int{printType} << " sort " << int{sortMask} << " fields " << fieldMask;
      }
    }
  }
}

TEST_F(FileListing, AnExistingFileIsReplaced) {
  const std::string path = PathOf("out");
  // The file first holds 10000 z's with no newline; afterwards it must hold only the short listing
  // and no leftover z's.
  std::ofstream(path) << std::string(10000, 'z');
  Selection s;
  s.Add("only", 1, 1, 1);
  EXPECT_EQ(ListInto(s, kPrintText, kFieldName), "only\t\n");
}

TEST_F(FileListing, AFileThatCannotBeOpenedLeavesTheOrderAlone) {
  Selection s;
  AddGoldenRecords(s);
  const Names before = s.Names();
  // A path inside a missing folder, an empty path and a folder's own path all fail to open. A sort
  // key is passed, so a sort done before opening would show as a changed order.
  for (const std::string& path : {PathOf("missing/out.txt"), std::string(), dir_.string()}) {
    for (const unsigned char printType : {kPrintText, kPrintHtml}) {
      EXPECT_EQ(SPrintSF(path.c_str(), printType, s.view, kAllFields, kFieldName), kListingCannotOpen) << path;
      EXPECT_EQ(s.Names(), before);
    }
  }
  EXPECT_EQ(SPrintSF(nullptr, kPrintText, s.view, kAllFields, kFieldName), kListingCannotOpen);
  EXPECT_EQ(s.Names(), before);
  // A failed open must not create the missing folder.
  EXPECT_FALSE(fs::exists(PathOf("missing")));
}

TEST_F(FileListing, AFailedWriteIsReported) {
  // /dev/full accepts the open but fails every write for lack of space.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Selection s;
  AddGoldenRecords(s);
  EXPECT_EQ(SPrintSF("/dev/full", kPrintText, s.view, kAllFields, 0), kListingWriteFailed);
  EXPECT_EQ(SPrintSF("/dev/full", kPrintHtml, s.view, kAllFields, 0), kListingWriteFailed);
  Selection empty;
  // Even an empty selection writes the fixed parts of the HTML page, so this write fails as well.
  EXPECT_EQ(SPrintSF("/dev/full", kPrintHtml, empty.view, kAllFields, 0), kListingWriteFailed);
  for (int i = 0; i < 20000; ++i) s.Add("many", i, i, 1, "text");
  EXPECT_EQ(SPrintSF("/dev/full", kPrintText, s.view, kAllFields, 0), kListingWriteFailed);
}

TEST_F(FileListing, ALongListingComesOutWhole) {
  Selection s;
  std::string text;
  std::string rows;
  for (int i = 0; i < 20000; ++i) {
    const std::string name = "r&" + std::to_string(i);
    s.Add(name.c_str(), i, i - 10000, 3);
    text += name + "\t" + std::to_string(i - 10000) + ".3\t\n";
    // Each HTML row is a TR indented by two tabs and a TD indented by three tabs with fixed cell
    // attributes; the name's & is written as &amp;.
    rows += "\t\t<TR>\n\t\t\t<TD WIDTH=250 BGCOLOR=#DDDDDD ALIGN=left VALIGN=top>r&amp;" + std::to_string(i) +
            "</TD>\n\t\t</TR>\n";
  }
  EXPECT_EQ(ListInto(s, kPrintText, kFieldName | kFieldRating), text);
  const std::string page = ListInto(s, kPrintHtml, kFieldName);
  const std::string headerRowEnd = "<B>NAME</B></TD>\n\t\t</TR>\n";
  // The rows begin right after the header row, which ends with the bold NAME cell, and the closing
  // table tag follows them directly.
  const std::size_t rowsAt = page.find(headerRowEnd);
  ASSERT_NE(rowsAt, std::string::npos);
  EXPECT_EQ(page.substr(rowsAt + headerRowEnd.size(), rows.size()), rows);
  EXPECT_EQ(page.substr(rowsAt + headerRowEnd.size() + rows.size(), 10), "\t</TABLE>\n");
}

}  // namespace
