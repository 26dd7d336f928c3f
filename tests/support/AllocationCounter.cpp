// Replaces the global allocation functions of the test program so tests can prove that
// code paths allocate nothing.
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Per thread, so allocations on other threads do not disturb a count and no locking is needed.
thread_local bool countingAllocations = false;
thread_local std::size_t allocations = 0;

void* allocate (std::size_t size)
{
    if (countingAllocations)
        ++allocations;

    // malloc may return null for size 0, which would look like a failure here, while operator new
    // must return a pointer. Hence at least one byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countingAllocations)
        ++allocations;

    const auto a = static_cast<std::size_t> (alignment);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc traditionally
    // requires: 20 bytes at alignment 16 become 32.
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // This form reports failure as null. An exception leaving a noexcept function would end the
    // program.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Plain free suits every form below, since it accepts memory from both malloc and aligned_alloc.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace bv3ntest
{
// The running total is never reset; the scope remembers where it stood. Opened at 7 and read at
// 10, it counts 3.
CountAllocations::CountAllocations() : start (allocations) { countingAllocations = true; }
CountAllocations::~CountAllocations() { countingAllocations = false; }
std::size_t CountAllocations::count() const { return allocations - start; }
} // namespace bv3ntest
