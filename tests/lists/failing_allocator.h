// A gate on the replaced allocator of one test program: it counts
// allocations and can refuse one chosen allocation, as a machine out of
// memory would.
#ifndef RECDB_TESTS_LISTS_FAILING_ALLOCATOR_H_
#define RECDB_TESTS_LISTS_FAILING_ALLOCATOR_H_

namespace failing_allocator {

// Refuses the allocation that comes after `allowed` more succeed; the
// refusal happens once, then allocation works again.
void FailAfter(long allowed);
// Cancels a refusal that has not happened yet.
void Disarm();
// True when the armed refusal has happened since the last FailAfter.
bool Refused();
// Allocations made since the program started.
long Allocations();

}  // namespace failing_allocator

#endif  // RECDB_TESTS_LISTS_FAILING_ALLOCATOR_H_
