// Decoding the engine's binary copy of a scan: rows in place, the header
// and the end mark wherever the messages split them, and every malformed
// stream reported as broken rather than read as a row.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "server/store/postgres/copy_rows.h"

namespace {

// Writes the low 16 bits big-endian, as the binary copy stream orders them; -1 becomes two 0xFF
// bytes.
std::string Int16(int value) {
  const auto bits = static_cast<std::uint16_t>(value);
  return {static_cast<char>(bits >> 8), static_cast<char>(bits & 0xFF)};
}

// Takes int64 so that both -1 and lengths fit. The low 32 bits go out big-endian, so 40 gives 00
// 00 00 28 and -1 gives four 0xFF bytes.
std::string Int32(std::int64_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  return {static_cast<char>(bits >> 24), static_cast<char>((bits >> 16) & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
          static_cast<char>(bits & 0xFF)};
}

// The 11-byte signature is followed by the flags field and the header-extension length, both zero.
std::string Header() { return std::string("PGCOPY\n\377\r\n\0", 11) + Int32(0) + Int32(0); }
// A field is a 32-bit length and then its bytes. A NULL is length -1, and the end mark is a field
// count of -1.
std::string Field(const std::string& bytes) { return Int32(static_cast<std::int64_t>(bytes.size())) + bytes; }
std::string Null() { return Int32(-1); }
std::string Trailer() { return Int16(-1); }

// A field count of 5, then the name, three four-byte ints and the info, or NULL when info is null.
std::string Row(const std::string& name, int group, int num, int den, const std::string* info) {
  return Int16(5) + Field(name) + Field(Int32(group)) + Field(Int32(num)) + Field(Int32(den)) +
         (info != nullptr ? Field(*info) : Null());
}

// `last` is the decoder's final answer, kEnd or kBroken when the stream ended well or badly.
struct Decoded {
  std::vector<std::string> rows;  // "name|group|num|den|info" or "...|-" for none
  CopyRowDecoder::Step last;
};

// Feeds the messages in turn and reads every row out of them.
Decoded Decode(const std::vector<std::string>& messages) {
  // Feeds each message and pulls rows until the decoder needs more; kEnd or kBroken stops the
  // feeding.
  CopyRowDecoder decoder;
  Decoded out{{}, CopyRowDecoder::Step::kNeedMore};
  for (const std::string& message : messages) {
    decoder.Feed(message.data(), message.size());
    StRecView row;
    while ((out.last = decoder.Next(row)) == CopyRowDecoder::Step::kRow) {
      // The row gives each text as a pointer and length, so it is copied using the length and not
      // up to a zero.
      out.rows.push_back(std::string(row.name, row.nameLength) + "|" + std::to_string(row.group) + "|" +
                         std::to_string(row.ratingNum) + "|" + std::to_string(row.ratingDen) + "|" +
                         (row.info != nullptr ? std::string(row.info, row.infoLength) : "-"));
    }
    if (out.last != CopyRowDecoder::Step::kNeedMore) break;
  }
  return out;
}

TEST(CopyRowDecoderTest, RowsComeOutWhereverTheMessagesSplit) {
  const std::string info = "tea";
  const std::string empty;
  const std::string a = Row("alice", 3, -7, 2, &info);
  // Written as -2147483647 - 1 because 2147483648 does not fit an int; this gives INT_MIN.
  const std::string b = Row("bob", -2147483647 - 1, 2147483647, 0, nullptr);
  const std::string c = Row("c", 0, 0, 1, &empty);
  const std::vector<std::string> expected = {"alice|3|-7|2|tea", "bob|-2147483648|2147483647|0|-", "c|0|0|1|"};
  // Every split puts whole rows in each message and must give the same three rows and kEnd.
  const std::vector<std::vector<std::string>> splits = {
    {Header() + a + b + c + Trailer()},
    {Header(), a, b, c, Trailer()},
    {Header() + a, b, c + Trailer()},
  };
  for (const auto& messages : splits) {
    const Decoded decoded = Decode(messages);
    EXPECT_EQ(decoded.rows, expected);
    EXPECT_EQ(decoded.last, CopyRowDecoder::Step::kEnd);
  }
  // A header followed directly by the end mark ends cleanly with no rows.
  EXPECT_EQ(Decode({Header() + Trailer()}).last, CopyRowDecoder::Step::kEnd);
}

TEST(CopyRowDecoderTest, TextsAreCutAsARecordKeepsThem) {
  // The name and info are cut at their first zero byte, leaving "ab". The 70-character name keeps
  // 63 characters, as a record does.
  const std::string zeroInside("ab\0cd", 5);
  const std::string longName(70, 'n');
  const Decoded decoded =
      Decode({Header() + Row(zeroInside, 1, 1, 1, &zeroInside) + Row(longName, 1, 1, 1, nullptr) + Trailer()});
  EXPECT_EQ(decoded.rows, (std::vector<std::string>{"ab|1|1|1|ab", std::string(63, 'n') + "|1|1|1|-"}));
}

TEST(CopyRowDecoderTest, AMalformedStreamIsBrokenNeverARow) {
  const std::string info = "x";
  const std::string good = Row("a", 1, 2, 3, &info);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each stream must end as kBroken. A row cut short ends one message early, so a row must lie
  // wholly inside its message.
  const Case cases[] = {
    {"another signature", "PGCOPY\n\377\r\n\1" + Int32(0) + Int32(0) + good},
    {"a header extension past the message", std::string("PGCOPY\n\377\r\n\0", 11) + Int32(0) + Int32(9) + "ab"},
    {"four fields", Header() + Int16(4) + Field("a") + Field(Int32(1)) + Field(Int32(2)) + Field(Int32(3))},
    {"a NULL name", Header() + Int16(5) + Null() + Field(Int32(1)) + Field(Int32(2)) + Field(Int32(3)) + Null()},
    {"a NULL number", Header() + Int16(5) + Field("a") + Null() + Field(Int32(2)) + Field(Int32(3)) + Null()},
    {"a short number", Header() + Int16(5) + Field("a") + Field("12") + Field(Int32(2)) + Field(Int32(3)) + Null()},
    {"a length past the message", Header() + Int16(5) + Int32(40) + "abc"},
    {"a negative length", Header() + Int16(5) + Int32(-2) + "abc"},
    {"a row cut short", Header() + good.substr(0, good.size() - 1)},
    {"bytes after the end mark", Header() + good + Trailer() + "x"},
  };
  for (const Case& c : cases) {
    const Decoded decoded = Decode({c.bytes});
    EXPECT_EQ(decoded.last, CopyRowDecoder::Step::kBroken) << c.what;
  }
  // What follows a break is never read as rows.
  CopyRowDecoder decoder;
  // The -2 length breaks the stream. Later Next calls and a new Feed of a good row stay kBroken,
  // so the two good rows after the break never come out.
  const std::string broken = Header() + Int16(5) + Int32(-2) + good + good;
  decoder.Feed(broken.data(), broken.size());
  StRecView row;
  EXPECT_EQ(decoder.Next(row), CopyRowDecoder::Step::kBroken);
  EXPECT_EQ(decoder.Next(row), CopyRowDecoder::Step::kBroken);
  decoder.Feed(good.data(), good.size());
  EXPECT_EQ(decoder.Next(row), CopyRowDecoder::Step::kBroken);
  // Six bytes of an 11-byte signature: a header cut short by its message is broken, not awaiting
  // more.
  EXPECT_EQ(Decode({"PGCOPY"}).last, CopyRowDecoder::Step::kBroken) << "a header cut short";
}

}  // namespace
