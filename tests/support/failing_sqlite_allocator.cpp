/*
 * Wraps SQLite's default malloc and realloc so every call is counted and one chosen call returns
 * null. Install reads the default methods, copies them with the two wrappers put in, and restarts
 * SQLite with the copy; FailAt arms a count relative to the calls so far, and g_fired allows only
 * one failure per arming.
 */
#include "tests/support/failing_sqlite_allocator.h"

#include <sqlite3.h>

namespace {

sqlite3_mem_methods g_default{};
long g_allocations = 0;
long g_failAt = 0;
bool g_fired = false;

// g_allocations is at least 1 after the increment, so a g_failAt of 0 never matches; with
// FailAt(2) after 10 calls, the 12th call is refused.
bool Refuse() {
  ++g_allocations;
  if (g_fired || g_allocations != g_failAt) return false;
  g_fired = true;
  return true;
}

void* Malloc(int size) { return Refuse() ? nullptr : g_default.xMalloc(size); }
void* Realloc(void* block, int size) { return Refuse() ? nullptr : g_default.xRealloc(block, size); }

}  // namespace

namespace failing_sqlite_allocator {

bool Install() {
  if (sqlite3_shutdown() != SQLITE_OK) return false;
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_default) != SQLITE_OK) return false;
  sqlite3_mem_methods counting = g_default;
  counting.xMalloc = Malloc;
  counting.xRealloc = Realloc;
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &counting) == SQLITE_OK && sqlite3_initialize() == SQLITE_OK;
}

void Reset() {
  g_allocations = 0;
  g_failAt = 0;
  g_fired = false;
}

void FailAt(long n) {
  g_failAt = g_allocations + n;
  g_fired = false;
}

bool Fired() { return g_fired; }
long Allocations() { return g_allocations; }

}  // namespace failing_sqlite_allocator
