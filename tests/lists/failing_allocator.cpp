#include "failing_allocator.h"

#include <cstdlib>
#include <new>

namespace {

long g_left = -1;  // successes before the refusal; -1: none armed
bool g_refused = false;
long g_allocations = 0;

void* Allocate(std::size_t size) {
  ++g_allocations;
  if (g_left == 0) {
    g_left = -1;
    g_refused = true;
    return nullptr;
  }
  if (g_left > 0) --g_left;
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

namespace failing_allocator {

void FailAfter(long allowed) {
  g_left = allowed;
  g_refused = false;
}
void Disarm() { g_left = -1; }
bool Refused() { return g_refused; }
long Allocations() { return g_allocations; }

}  // namespace failing_allocator

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
