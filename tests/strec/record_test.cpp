// Copying, assigning and moving records: every record owns its own info.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <utility>

#include "strec/strec.h"
#include "tests/support/record_builder.h"

namespace {

// A default record has an empty name, zero numbers and a null info, the "no info" state later
// tests rely on.
TEST(RecordTest, DefaultRecordIsEmpty) {
  StRec rec;
  EXPECT_STREQ(rec.name, "");
  EXPECT_EQ(rec.group, 0);
  EXPECT_EQ(rec.ratingNum, 0);
  EXPECT_EQ(rec.ratingDen, 0);
  EXPECT_EQ(rec.info, nullptr);
}

// Bytes after the name's terminator must reach the copy too, since the names are compared over all
// kNameSize bytes, while the info must be a separate buffer holding equal text.
TEST(RecordTest, CopyTakesAllNameBytesAndOwnInfo) {
  StRec source = Record("ab", 7, 3, 4);
  std::memcpy(source.name + 3, "tail", 4);  // bytes behind the terminator
  source.SetInfo("some text");

  StRec copy(source);
  EXPECT_EQ(std::memcmp(copy.name, source.name, kNameSize), 0);
  EXPECT_EQ(copy.group, 7);
  EXPECT_EQ(copy.ratingNum, 3);
  EXPECT_EQ(copy.ratingDen, 4);
  ASSERT_NE(copy.info, nullptr);
  EXPECT_NE(copy.info, source.info);
  EXPECT_STREQ(copy.info, "some text");
}

// A null info and an empty info are different states, and a copy must keep whichever one the
// source has.
TEST(RecordTest, CopyKeepsMissingAndEmptyInfoApart) {
  StRec without = Record("a");
  EXPECT_EQ(StRec(without).info, nullptr);

  StRec empty = Record("b");
  empty.SetInfo("");
  StRec copy(empty);
  ASSERT_NE(copy.info, nullptr);
  EXPECT_NE(copy.info, empty.info);
  EXPECT_STREQ(copy.info, "");
}

// TrySetInfo copies the given bytes up to the first zero among them; a
// null text clears the info.
TEST(RecordTest, TrySetInfoCopiesUpToTheFirstZeroByte) {
  // One TrySetInfo input: a text, the byte count offered, and the info text expected afterwards.
  struct Case {
    const char* name;
    const char* text;
    std::size_t size;
    const char* expected;  // null: no info text
  };
  const Case cases[] = {
      {"whole_text", "abc", 3, "abc"},
      {"size_cuts_short", "abcdef", 2, "ab"},
      {"zero_byte_inside", "ab\0cd", 5, "ab"},
      {"empty", "", 0, ""},
      {"zero_first", "\0abc", 4, ""},
      {"null_clears", nullptr, 7, nullptr},
  };
  // Every case starts from a record whose info is "old", so the null case shows that a null text
  // clears existing info rather than leaving it.
  for (const Case& c : cases) {
    StRec rec = Record("r", 0, 0, 1, "old");
    EXPECT_TRUE(rec.TrySetInfo(c.text, c.size)) << c.name;
    if (c.expected == nullptr) {
      EXPECT_EQ(rec.info, nullptr) << c.name;
    } else {
      ASSERT_NE(rec.info, nullptr) << c.name;
      // The stored info must be a fresh buffer, never the caller's pointer.
      EXPECT_NE(rec.info, c.text) << c.name;
      EXPECT_STREQ(rec.info, c.expected) << c.name;
    }
  }
}

// Assignment replaces the target's fields and info with copies; assigning a record without info
// leaves the target with a null info.
TEST(RecordTest, AssignmentReplacesInfo) {
  StRec source = Record("src", 1, 2, 3);
  source.SetInfo("new");
  StRec target = Record("dst", 9, 9, 9);
  target.SetInfo("old text that must be released");

  target = source;
  EXPECT_STREQ(target.name, "src");
  EXPECT_EQ(target.group, 1);
  ASSERT_NE(target.info, nullptr);
  EXPECT_NE(target.info, source.info);
  EXPECT_STREQ(target.info, "new");

  target = Record("bare");
  EXPECT_EQ(target.info, nullptr);
  EXPECT_STREQ(target.name, "bare");
}

// Self copy-assignment and self move-assignment, both through an alias, must keep the very same
// info pointer and text.
TEST(RecordTest, SelfAssignmentLeavesRecordUnchanged) {
  StRec rec = Record("self", 4, 5, 6);
  rec.SetInfo("kept");
  const char* info = rec.info;
  StRec& alias = rec;
  rec = alias;
  EXPECT_EQ(rec.info, info);
  EXPECT_STREQ(rec.info, "kept");
  EXPECT_STREQ(rec.name, "self");
  EXPECT_EQ(rec.group, 4);

  rec = std::move(alias);
  EXPECT_EQ(rec.info, info);
  EXPECT_STREQ(rec.info, "kept");
}

// A move hands over the info pointer itself and leaves the source with a null info, for both move
// construction and move assignment.
TEST(RecordTest, MoveHandsOverInfo) {
  StRec source = Record("m", 2);
  source.SetInfo("moved");
  const char* info = source.info;

  StRec moved(std::move(source));
  EXPECT_EQ(moved.info, info);
  EXPECT_EQ(source.info, nullptr);

  StRec target = Record("t");
  target.SetInfo("dropped");
  target = std::move(moved);
  EXPECT_EQ(target.info, info);
  EXPECT_EQ(moved.info, nullptr);
  EXPECT_STREQ(target.name, "m");
}

TEST(RecordTest, SetInfoCopiesAndClears) {
  char text[] = "original";
  StRec rec;
  rec.SetInfo(text);
  // Changing the caller's buffer afterwards leaves the record's text as it was, so SetInfo stores
  // a copy.
  text[0] = 'X';
  EXPECT_STREQ(rec.info, "original");
  // Handing the record its own info must still give the same text afterwards.
  rec.SetInfo(rec.info);  // its own text
  EXPECT_STREQ(rec.info, "original");
  rec.SetInfo(nullptr);
  EXPECT_EQ(rec.info, nullptr);
}

}  // namespace
