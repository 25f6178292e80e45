/*
 * Replaces pthread_mutex_lock, pthread_mutex_trylock, malloc, calloc, realloc and rand with
 * definitions in the executable. Each one notes the call in a thread-local Record while that
 * thread is observing, then hands the call to the C library's own function. setObserving starts
 * observing with a cleared record, and recordOfThisThread reads the record back on the same
 * thread. The mutex and rand replacements find the next definition through dlsym(RTLD_NEXT) and
 * cache it, while the allocator ones call glibc's __libc_ entry points directly. Sanitizer builds
 * compile none of the replacements, and available() reports false there.
 */
#include "CallObserver.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>

#include <atomic>

namespace zelvane
{

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// Sanitizer runtimes define these same functions, so observation is switched off in their builds.
#define ZELVANE_OBSERVE_CALLS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define ZELVANE_OBSERVE_CALLS 0
#endif
#endif

#ifndef ZELVANE_OBSERVE_CALLS
#define ZELVANE_OBSERVE_CALLS 1
#endif

namespace
{
// Both are thread-local, so calls made on one thread never reach another thread's record.
thread_local bool observing = false;
thread_local callObserver::Record record;

[[maybe_unused]] void noteMutex (const void* mutex) noexcept
{
    if (! observing)
        return;

    // A linear search keeps each mutex once. After the array's 256 slots fill, a new mutex only
    // sets overflowed.
    for (size_t i = 0; i < record.numMutexes; ++i)
        if (record.mutexes[i] == mutex)
            return;

    if (record.numMutexes == record.mutexes.size())
        record.overflowed = true;
    else
        record.mutexes[record.numMutexes++] = mutex;
}

/** The C library's own definition of a function this file replaces, looked up on first use
    (without a guarded static, whose guard could lock). */
template <typename Function>
Function next (std::atomic<Function>& cached, const char* name) noexcept
{
    auto function = cached.load (std::memory_order_acquire);

    if (function == nullptr)
    {
        function = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        cached.store (function, std::memory_order_release);
    }

    return function;
}

using MutexFunction = int (*) (pthread_mutex_t*);
using RandFunction = int (*)();
std::atomic<MutexFunction> realLock { nullptr }, realTryLock { nullptr };
std::atomic<RandFunction> realRand { nullptr };
} // namespace

namespace callObserver
{
bool available() noexcept { return ZELVANE_OBSERVE_CALLS != 0; }

void setObserving (bool shouldObserve) noexcept
{
    // The record is cleared only when observing starts, so a stopped record stays readable.
    if (shouldObserve)
        record = {};

    observing = shouldObserve;
}

const Record& recordOfThisThread() noexcept { return record; }
} // namespace callObserver

#if ZELVANE_OBSERVE_CALLS
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    noteMutex (mutex);
    return next (realLock, "pthread_mutex_lock") (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
{
    noteMutex (mutex);
    return next (realTryLock, "pthread_mutex_trylock") (mutex);
}

// glibc's own allocator under its exported second names, so that no lookup is needed.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);

extern "C" void* malloc (size_t size) noexcept
{
    if (observing)
        ++record.mallocCalls;

    return __libc_malloc (size);
}

extern "C" void* calloc (size_t count, size_t size) noexcept
{
    if (observing)
        ++record.mallocCalls;

    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* memory, size_t size) noexcept
{
    if (observing)
        ++record.mallocCalls;

    return __libc_realloc (memory, size);
}

extern "C" int rand() noexcept
{
    if (observing)
        ++record.randCalls;

    return next (realRand, "rand")();
}
#endif

} // namespace zelvane
