// Wraps the pthread lock functions of the test program so tests can prove that code
// paths take no lock. The program's own definitions win over the C library's; each
// forwards to the next definition in load order (the library's, or a sanitizer's).
#include "support/LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>

namespace
{
thread_local bool countingLocks = false;
thread_local std::size_t locks = 0;

template <typename Function>
Function next (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

using MutexFunction = int (*) (pthread_mutex_t*);
using RwLockFunction = int (*) (pthread_rwlock_t*);

void note()
{
    if (countingLocks)
        ++locks;
}
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    static const auto real = next<MutexFunction> ("pthread_mutex_lock");
    note();
    return real (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    static const auto real = next<MutexFunction> ("pthread_mutex_trylock");
    note();
    return real (mutex);
}

extern "C" int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    static const auto real = next<RwLockFunction> ("pthread_rwlock_rdlock");
    note();
    return real (lock);
}

extern "C" int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    static const auto real = next<RwLockFunction> ("pthread_rwlock_wrlock");
    note();
    return real (lock);
}

namespace bv3ntest
{
CountLocks::CountLocks() : start (locks) { countingLocks = true; }
CountLocks::~CountLocks() { countingLocks = false; }
std::size_t CountLocks::count() const { return locks - start; }
} // namespace bv3ntest
