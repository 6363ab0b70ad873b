/*
 * Decodes a scan's binary copy stream in place. Feed points the cursor at one message; each Next
 * reads the header once, then one row, through Take helpers that check the bytes left before
 * moving the cursor. Any failed check gives kBroken, which Next latches. The end mark must close
 * its message exactly. Rows point into the fed bytes, so each must be used before the next Feed.
 */
#include "server/store/postgres/copy_rows.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr char kSignature[] = "PGCOPY\n\377\r\n";  // 11 bytes with its zero
constexpr std::size_t kSignatureSize = 11;
// Five fields per row: the name, then grp and the two rating numbers as 4-byte integers, then
// info.
constexpr int kFields = 5;

// Reads four big-endian bytes the same way on any host; bytes 00 00 01 02 give 258.
std::uint32_t Network32(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
         (static_cast<std::uint32_t>(b[2]) << 8) | static_cast<std::uint32_t>(b[3]);
}

}  // namespace

// The previous message's cursor is dropped unchecked. A row must lie wholly within one message,
// because a short read gives kBroken rather than kNeedMore.
void CopyRowDecoder::Feed(const char* data, std::size_t size) {
  at_ = data;
  end_ = data + size;
}

bool CopyRowDecoder::TakeInt16(int& value) {
  if (end_ - at_ < 2) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(at_);
  // Going through int16 sign-extends, so bytes FF FF give -1, the end mark.
  value = static_cast<std::int16_t>(static_cast<std::uint16_t>((b[0] << 8) | b[1]));
  at_ += 2;
  return true;
}

bool CopyRowDecoder::TakeInt32(std::int64_t& value) {
  if (end_ - at_ < 4) return false;
  // Going through int32 sign-extends into 64 bits, so a NULL's length bytes FF FF FF FF read as -1
  // and not as 4294967295.
  value = static_cast<std::int32_t>(Network32(at_));
  at_ += 4;
  return true;
}

// A field's bytes, or null with length -1 for NULL.
bool CopyRowDecoder::TakeField(const char*& bytes, std::int64_t& length) {
  if (!TakeInt32(length)) return false;
  if (length == -1) {
    bytes = nullptr;
    return true;
  }
  // Any negative length other than -1 is rejected, as is a field longer than what remains of this
  // message.
  if (length < 0 || end_ - at_ < length) return false;
  bytes = at_;
  at_ += length;
  return true;
}

bool CopyRowDecoder::TakeHeader() {
  std::int64_t flags = 0;
  std::int64_t extension = 0;
  // The whole signature must be in the first message that holds any bytes.
  if (end_ - at_ < static_cast<std::int64_t>(kSignatureSize) || std::memcmp(at_, kSignature, kSignatureSize) != 0) {
    return false;
  }
  at_ += kSignatureSize;
  // The flags word is read but not checked. The extension length must be non-negative and fit in
  // this message, and its bytes are skipped unread.
  if (!TakeInt32(flags) || !TakeInt32(extension) || extension < 0 || end_ - at_ < extension) return false;
  at_ += extension;
  headerTaken_ = true;
  return true;
}

CopyRowDecoder::Step CopyRowDecoder::Next(StRecView& row) {
  if (broken_) return Step::kBroken;
  const Step step = NextRow(row);
  // Only kBroken is latched; kNeedMore and kEnd leave the decoder usable.
  broken_ = step == Step::kBroken;
  return step;
}

CopyRowDecoder::Step CopyRowDecoder::NextRow(StRecView& row) {
  // After the end mark, a later call gives kEnd only while nothing has been fed past it.
  if (ended_) return at_ == end_ ? Step::kEnd : Step::kBroken;
  if (!headerTaken_) {
    // An empty first message asks for more instead of failing the signature check.
    if (at_ == end_) return Step::kNeedMore;
    if (!TakeHeader()) return Step::kBroken;
  }
  // A message that ends exactly between rows asks for the next one.
  if (at_ == end_) return Step::kNeedMore;
  int fields = 0;
  if (!TakeInt16(fields)) return Step::kBroken;
  if (fields == -1) {
    ended_ = true;
    return at_ == end_ ? Step::kEnd : Step::kBroken;
  }
  if (fields != kFields) return Step::kBroken;
  const char* name = nullptr;
  std::int64_t nameLength = 0;
  // The name may not be NULL.
  if (!TakeField(name, nameLength) || name == nullptr) return Step::kBroken;
  std::int64_t numbers[3] = {};
  for (std::int64_t& number : numbers) {
    const char* bytes = nullptr;
    std::int64_t length = 0;
    // A NULL number (length -1) or one of any width other than 4 breaks the stream.
    if (!TakeField(bytes, length) || length != 4) return Step::kBroken;
    number = static_cast<std::int32_t>(Network32(bytes));
  }
  const char* info = nullptr;
  std::int64_t infoLength = 0;
  if (!TakeField(info, infoLength)) return Step::kBroken;
  row.name = name;
  row.nameLength = NameLengthOf(name, static_cast<std::size_t>(nameLength));
  row.group = static_cast<int>(numbers[0]);
  row.ratingNum = static_cast<int>(numbers[1]);
  row.ratingDen = static_cast<int>(numbers[2]);
  row.info = info;
  // A NULL info becomes a null pointer with length 0.
  row.infoLength = info == nullptr ? 0 : TextLengthOf(info, static_cast<std::size_t>(infoLength));
  return Step::kRow;
}
