#include "support/HeldLookup.h"

#include <dlfcn.h>
#include <netdb.h>
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct LookupGate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    int waited = 0;              // lookups that waited since the hold began
    std::vector<long> threads;   // the threads they waited on
};

// Never destroyed: a lookup may still leave it while the program ends.
LookupGate& gate()
{
    static auto* shared = new LookupGate();
    return *shared;
}

using Lookup = int (*) (const char*, const char*, const addrinfo*, addrinfo**);

// The next getaddrinfo after the program's own: the system's, or a sanitizer's in front of it.
int systemLookup (const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    static const auto next = reinterpret_cast<Lookup> (::dlsym (RTLD_NEXT, "getaddrinfo"));
    return next != nullptr ? next (node, service, hints, result) : EAI_SYSTEM;
}

bool threadHasEnded (long thread)
{
    return ::access (("/proc/self/task/" + std::to_string (thread)).c_str(), F_OK) != 0;
}
} // namespace

// Every library of the test program looks names up through this one.
extern "C" int getaddrinfo (const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    if (node == nullptr || ::strcasecmp (node, bv3ntest::HeldLookup::name) != 0)
        return systemLookup (node, service, hints, result);

    auto& g = gate();
    std::unique_lock<std::mutex> lock (g.mutex);

    if (g.holding)
    {
        g.threads.push_back (::syscall (SYS_gettid));
        ++g.waited;
        g.changed.notify_all();
        g.changed.wait (lock, [&g] { return ! g.holding; });
    }

    return EAI_NONAME;
}

namespace bv3ntest
{
HeldLookup::HeldLookup()
{
    auto& g = gate();
    const std::lock_guard<std::mutex> lock (g.mutex);
    g.holding = true;
    g.waited = 0;
    g.threads.clear();
}

HeldLookup::~HeldLookup()
{
    release();
}

bool HeldLookup::waitForLookups (int count, int timeoutMs) const
{
    auto& g = gate();
    std::unique_lock<std::mutex> lock (g.mutex);
    return g.changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&g, count] { return g.waited >= count; });
}

bool HeldLookup::release (int timeoutMs)
{
    auto& g = gate();
    std::vector<long> threads;
    {
        const std::lock_guard<std::mutex> lock (g.mutex);
        g.holding = false;
        threads = g.threads;
    }
    g.changed.notify_all();

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (const auto thread : threads)
        while (! threadHasEnded (thread))
        {
            if (std::chrono::steady_clock::now() >= end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

    return true;
}
} // namespace bv3ntest
