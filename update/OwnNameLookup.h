#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>

namespace fwc::upd
{
// The name lookup of a request where libcurl refuses CURLOPT_QUICK_EXIT (older than
// 7.87): closing a request during libcurl's own lookup would wait for it. The name is
// looked up on a thread nobody waits for, and libcurl is handed the addresses and allowed
// no lookup of its own. One per request; it must outlive the request's handle.
class OwnNameLookup
{
public:
    OwnNameLookup() = default;
    ~OwnNameLookup();

    // Looks up the address's host and hands the addresses to the handle (a CURL*). Waits
    // until the lookup ends, a cancel or `until`, whichever comes first, and leaves the
    // lookup to its thread then. False unless the addresses were handed over.
    bool prepare (void* handle, const juce::String& address,
                  std::chrono::steady_clock::time_point until, const std::atomic<bool>& cancelled);

private:
    static int resolverStartCallback (void*, void*, void*);

    void* resolveList = nullptr;  // the addresses handed to libcurl
    bool ipv6Host = false;        // the request's host is an IPv6 address, which libcurl may look up itself

    JUCE_DECLARE_NON_COPYABLE (OwnNameLookup)
};
} // namespace fwc::upd
