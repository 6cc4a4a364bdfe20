/*
 * Replaces the program's global operator new and delete. Each form of new first reports to an
 * optional hook, then allocates with malloc or aligned_alloc, and each form of delete releases
 * with free. The hook is a plain function pointer kept in an atomic: it is stored with release
 * ordering and read with acquire ordering, so a test can install it from one thread while
 * allocations on any thread report to it. The throwing forms turn a null result into
 * std::bad_alloc, while the nothrow forms return null.
 */
#include "CountedAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Null means no hook is installed, and allocation just proceeds.
std::atomic<tv16::test::AllocationHook> currentHook { nullptr };

void report() noexcept
{
    // The hook runs inside operator new. A hook that itself used operator new would re-enter
    // itself.
    if (const auto hook = currentHook.load (std::memory_order_acquire))
        hook();
}

void* allocate (std::size_t size) noexcept
{
    report();
    // A zero-byte request still gets a real, distinct block, as operator new must return one.
    return std::malloc (size == 0 ? 1 : size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment) noexcept
{
    report();
    // aligned_alloc wants a size that is a multiple of the alignment.
    const auto align = static_cast<std::size_t> (alignment);
    // Rounds up to a whole number of alignments: a size of 10 at alignment 64 becomes 64. A size
    // of 0 rounds to 0 and is then given one alignment's worth.
    const auto rounded = (size + align - 1) / align * align;
    return std::aligned_alloc (align, rounded == 0 ? align : rounded);
}

void* allocateOrThrow (std::size_t size)
{
    // Only the throwing forms turn a null block into bad_alloc; the nothrow forms pass null back.
    if (void* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    if (void* p = allocateAligned (size, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace tv16::test
{
void setAllocationHook (AllocationHook hook) noexcept
{
    // Takes effect for allocations that start after the store; an allocation already past its load
    // keeps the old hook.
    currentHook.store (hook, std::memory_order_release);
}
} // namespace tv16::test

// Every form of new funnels into one of the two helpers above, so each form reports to the hook
// exactly once.
void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned (size, a); }
// free needs neither the size nor the alignment, so every form of delete, including the sized and
// aligned ones, releases with free alone.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
