#include "containers/arena.h"

#include <algorithm>
#include <functional>
#include <new>
#include <utility>

namespace {

bool BeginsBefore(const void* piece, const char* begin) {
  return std::less<const void*>()(piece, static_cast<const void*>(begin));
}

}  // namespace

bool Arena::Owns(const void* piece) const noexcept {
  // The last block that begins at or before the piece is the only candidate.
  auto after = std::upper_bound(blocks_.begin(), blocks_.end(), piece,
                                [](const void* p, const Block& block) { return BeginsBefore(p, block.begin); });
  if (after == blocks_.begin()) return false;
  const Block& block = *(after - 1);
  return BeginsBefore(piece, block.end);
}

// The room left in the current block is given up: what a block could not
// hold is rare next to what it holds.
bool Arena::Grow(std::size_t needed) noexcept {
  const std::size_t size = std::max(nextBlockSize_, needed);
  char* begin = static_cast<char*>(::operator new(size, std::nothrow));
  if (begin == nullptr) return false;
  const Block block{begin, begin + size};
  try {
    auto at = std::upper_bound(blocks_.begin(), blocks_.end(), begin,
                               [](const char* p, const Block& b) { return BeginsBefore(p, b.begin); });
    blocks_.insert(at, block);
  } catch (const std::bad_alloc&) {
    ::operator delete(begin);
    return false;
  }
  front_ = block.begin;
  back_ = block.end;
  nextBlockSize_ = std::min(kLargestBlockSize, size * 2);
  return true;
}

void Arena::Release() noexcept {
  for (const Block& block : blocks_) ::operator delete(block.begin);
  std::vector<Block>().swap(blocks_);
  nextBlockSize_ = kFirstBlockSize;
  front_ = back_ = nullptr;
}

void Arena::Swap(Arena& other) noexcept {
  blocks_.swap(other.blocks_);
  std::swap(nextBlockSize_, other.nextBlockSize_);
  std::swap(front_, other.front_);
  std::swap(back_, other.back_);
}
