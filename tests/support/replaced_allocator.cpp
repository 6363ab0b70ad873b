/*
 * Replaces every global operator new and delete. Each allocation first asks the gate held in one
 * atomic pointer, then all forms end in malloc and free, so any delete form can release any new
 * form's block.
 */
#include "tests/support/replaced_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so allocations made before main find it ready.
std::atomic<replaced_allocator::Gate> g_gate{nullptr};

void* Allocate(std::size_t size) {
  // Relaxed loads suffice because the only shared value is the pointer itself.
  const replaced_allocator::Gate gate = g_gate.load(std::memory_order_relaxed);
  // The gate sees the size as requested, before zero is rounded up.
  if (gate != nullptr && !gate(size)) return nullptr;
  // A zero-byte request still gets a distinct non-null block, as operator new must give.
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
  void* block = Allocate(size);
  // Only the throwing forms come here; the nothrow forms return Allocate's null directly.
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

namespace replaced_allocator {

void SetGate(Gate gate) { g_gate.store(gate, std::memory_order_relaxed); }

}  // namespace replaced_allocator

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// free accepts null, and the sized forms ignore the size.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
