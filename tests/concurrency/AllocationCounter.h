#pragma once

namespace zelvane
{

// Counts the heap allocations and releases that one thread makes while it says so. The test
// executable replaces the global operator new and delete (AllocationCounter.cpp) with versions
// that count on a thread whose counting is switched on and otherwise do what the standard ones do.
//
//     const ScopedAllocationCount count;
//     processor.processBlock (buffer, midi);
//     EXPECT_EQ (count.heapCalls(), 0);

namespace allocationCounter
{
/** Switches counting on or off for the calling thread; returns the number counted on it so far. */
void setCounting (bool shouldCount) noexcept;
long long countedOnThisThread() noexcept;
} // namespace allocationCounter

/** Counts on the calling thread from construction to destruction. */
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept : start (allocationCounter::countedOnThisThread()) { allocationCounter::setCounting (true); }
    ~ScopedAllocationCount() { allocationCounter::setCounting (false); }

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

    /** Allocations and releases since construction. */
    long long heapCalls() const noexcept { return allocationCounter::countedOnThisThread() - start; }

private:
    long long start;
};

} // namespace zelvane
