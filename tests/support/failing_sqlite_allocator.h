// SQLite's memory allocator, replaced in a test so that one chosen
// allocation fails, as on a machine out of memory.
//
// Install swaps the allocator in while no connection is open; from then on
// every allocation SQLite makes is counted, and FailAt arms one of them to
// fail once. For one thread's use at a time.
#ifndef RECDB_TESTS_SUPPORT_FAILING_SQLITE_ALLOCATOR_H_
#define RECDB_TESTS_SUPPORT_FAILING_SQLITE_ALLOCATOR_H_

namespace failing_sqlite_allocator {

// False when SQLite refused the replacement (a connection was open).
bool Install();
// Counts from zero again with nothing armed.
void Reset();
// The `n`-th allocation from now (1 = the next) fails once.
void FailAt(long n);
bool Fired();
long Allocations();

}  // namespace failing_sqlite_allocator

#endif  // RECDB_TESTS_SUPPORT_FAILING_SQLITE_ALLOCATOR_H_
