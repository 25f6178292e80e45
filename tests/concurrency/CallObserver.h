#pragma once

// Watches C library calls that the audio thread must never make: the test executable defines
// pthread_mutex_lock, pthread_mutex_trylock, rand, malloc, calloc and realloc itself
// (CallObserver.cpp), notes each call made on a thread that is observing, and hands it on to the
// C library. JUCE's CriticalSection and std::mutex both lock through pthread_mutex_lock; glibc's
// rand takes a process-wide lock of its own; JUCE's containers (a MidiBuffer's bytes among them)
// grow through malloc and realloc, which the operator new that AllocationCounter watches never sees.
//
//     const ObservedCalls calls;
//     processor.processBlock (buffer, midi);
//     EXPECT_EQ (calls.randCalls(), 0);
//
// The sanitizers' runtimes define the same functions, so their builds leave them to them and the
// tests that need the observer skip (callObserver::available).

#include <array>
#include <cstddef>

namespace zelvane
{

namespace callObserver
{
/** Mutexes recorded at most per observation; enough for a block of the processor. */
constexpr size_t maxRecordedMutexes = 256;

struct Record
{
    std::array<const void*, maxRecordedMutexes> mutexes {}; // each locked mutex once, in first-lock order
    size_t numMutexes = 0;
    bool overflowed = false;
    long long randCalls = 0;
    long long mallocCalls = 0; // malloc, calloc and realloc
};

/** False in a build whose sanitizer runtime owns these functions. */
bool available() noexcept;

/** Starts (with a cleared record) or stops observing on the calling thread. */
void setObserving (bool shouldObserve) noexcept;

/** The calling thread's record. */
const Record& recordOfThisThread() noexcept;
} // namespace callObserver

/** Observes the calling thread from construction to destruction and keeps what it saw. */
class ObservedCalls
{
public:
    ObservedCalls() noexcept { callObserver::setObserving (true); }
    ~ObservedCalls() { stop(); }

    ObservedCalls (const ObservedCalls&) = delete;
    ObservedCalls& operator= (const ObservedCalls&) = delete;

    /** Ends the observation early; the record stays readable. */
    void stop() noexcept
    {
        if (! observing)
            return;

        record = callObserver::recordOfThisThread();
        callObserver::setObserving (false);
        observing = false;
    }

    const callObserver::Record& seen() noexcept
    {
        stop();
        return record;
    }

    bool locked (const void* mutex) noexcept
    {
        const auto& r = seen();
        for (size_t i = 0; i < r.numMutexes; ++i)
            if (r.mutexes[i] == mutex)
                return true;
        return false;
    }

private:
    callObserver::Record record;
    bool observing = true;
};

} // namespace zelvane
