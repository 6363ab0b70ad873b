#include "tests/lists/failing_allocator.h"

#include <cstddef>

#include "tests/support/replaced_allocator.h"

namespace {

long g_left = -1;  // successes before the refusal; -1: none armed
bool g_refused = false;
long g_allocations = 0;

bool CountAndRefuseWhenDue(std::size_t) {
  ++g_allocations;
  if (g_left == 0) {
    g_left = -1;
    g_refused = true;
    return false;
  }
  if (g_left > 0) --g_left;
  return true;
}

// Counts from the start of the program.
const bool g_installed = (replaced_allocator::SetGate(CountAndRefuseWhenDue), true);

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
