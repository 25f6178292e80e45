/*
 * Counts the heap allocations and releases of each thread by replacing the global operator new and
 * delete with versions built on malloc and free. The flag and the tally are thread_local, so
 * another thread's allocations never reach a test's count. ScopedAllocationCount turns the flag on
 * and subtracts its starting tally.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace zelvane
{

namespace
{
thread_local bool counting = false;
thread_local long long counted = 0;

void count() noexcept
{
    if (counting)
        ++counted;
}

void* allocate (std::size_t size)
{
    count();

    // A zero-size request still asks malloc for one byte, so new returns a usable non-null
    // pointer.
    if (auto* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    throw std::bad_alloc();
}

void release (void* memory) noexcept
{
    // Deleting nullptr counts nothing.
    if (memory != nullptr)
        count();

    std::free (memory);
}
} // namespace

namespace allocationCounter
{
// Switching off keeps the tally; callers take differences.
void setCounting (bool shouldCount) noexcept { counting = shouldCount; }
long long countedOnThisThread() noexcept { return counted; }
} // namespace allocationCounter

} // namespace zelvane

// The replaceable global forms. The aligned ones keep the standard library's own versions, which
// neither this project nor JUCE's audio path uses.
using zelvane::allocate;
using zelvane::release;

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// The nothrow forms turn allocate's bad_alloc into nullptr.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete (void* memory) noexcept { release (memory); }
void operator delete[] (void* memory) noexcept { release (memory); }
void operator delete (void* memory, std::size_t) noexcept { release (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { release (memory); }
void operator delete (void* memory, const std::nothrow_t&) noexcept { release (memory); }
void operator delete[] (void* memory, const std::nothrow_t&) noexcept { release (memory); }
