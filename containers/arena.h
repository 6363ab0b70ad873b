// Memory owned by one selection as a whole.
//
// A selection of a million records would otherwise cost a million node
// allocations, a million info texts and as many view nodes, each with the
// allocator's own overhead. An Arena hands out pieces of large blocks
// instead: fixed-size nodes from the front of the current block, text from
// its back, so neither wastes room on the other's alignment. Pieces are
// never freed one by one; Release() gives every block back at once. Blocks
// grow from kFirstBlockSize to kLargestBlockSize, so a small selection stays
// small and a large one needs few blocks.
//
// Owned by the pooled ring that takes pieces from it (pooled_ring.h); not
// copyable, exchanged in O(1) with its ring.
#ifndef RECDB_CONTAINERS_ARENA_H_
#define RECDB_CONTAINERS_ARENA_H_

#include <cstddef>
#include <vector>

class Arena {
 public:
  static constexpr std::size_t kFirstBlockSize = 64 * 1024;
  static constexpr std::size_t kLargestBlockSize = 4 * 1024 * 1024;
  static constexpr std::size_t kNodeAlignment = alignof(void*);

  Arena() = default;
  ~Arena() { Release(); }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // `size` bytes (a multiple of kNodeAlignment) aligned for a node; null,
  // nothing changed, when no block can be had.
  void* TakeNode(std::size_t size) noexcept {
    if (static_cast<std::size_t>(back_ - front_) < size && !Grow(size)) return nullptr;
    void* piece = front_;
    front_ += size;
    return piece;
  }
  // `size` bytes for text, without alignment; null as above.
  char* TakeText(std::size_t size) noexcept {
    if (static_cast<std::size_t>(back_ - front_) < size && !Grow(size)) return nullptr;
    back_ -= size;
    return back_;
  }

  // Whether `piece` lies in one of the blocks.
  bool Owns(const void* piece) const noexcept;
  bool Empty() const noexcept { return blocks_.empty(); }
  std::size_t BlockCount() const noexcept { return blocks_.size(); }

  void Release() noexcept;
  void Swap(Arena& other) noexcept;

 private:
  struct Block {
    char* begin;
    char* end;
  };

  bool Grow(std::size_t needed) noexcept;

  std::vector<Block> blocks_;  // ordered by address, for Owns
  std::size_t nextBlockSize_ = kFirstBlockSize;
  char* front_ = nullptr;  // the free room of the current block: front_..back_
  char* back_ = nullptr;
};

#endif  // RECDB_CONTAINERS_ARENA_H_
