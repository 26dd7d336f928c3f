#pragma once

namespace bv3ntest
{
// A name server that never answers, for one name. The test program has its own
// getaddrinfo (HeldLookup.cpp), which hands every other name to the system's. While a
// HeldLookup exists, a lookup of HeldLookup::name waits until release() or the object's
// end and then fails; without one, it fails at once. The object's end waits until each
// thread that waited in such a lookup has ended, so a test leaves none running.
class HeldLookup
{
public:
    static constexpr const char* name = "held-lookup.invalid";

    HeldLookup();
    ~HeldLookup();

    HeldLookup (const HeldLookup&) = delete;
    HeldLookup& operator= (const HeldLookup&) = delete;

    // Until that many lookups have started waiting (false when the time ran out first).
    bool waitForLookups (int count, int timeoutMs) const;

    // Ends the waits; true once every thread that waited has ended within the time.
    bool release (int timeoutMs = 10000);
};
} // namespace bv3ntest
