// The global allocation functions of a test program, replaced so that a
// test can watch every allocation or refuse one, as a machine out of memory
// would. A test program gets them by linking the `replaced_allocator`
// object library; every form of operator new then asks the gate first.
#ifndef RECDB_TESTS_SUPPORT_REPLACED_ALLOCATOR_H_
#define RECDB_TESTS_SUPPORT_REPLACED_ALLOCATOR_H_

#include <cstddef>

namespace replaced_allocator {

// Sees each allocation of `size` bytes before it is made; false refuses it:
// the throwing forms of operator new then throw std::bad_alloc, the nothrow
// forms give null.
using Gate = bool (*)(std::size_t size);

// Installs `gate`; null lets every allocation through (the start).
void SetGate(Gate gate);

}  // namespace replaced_allocator

#endif  // RECDB_TESTS_SUPPORT_REPLACED_ALLOCATOR_H_
