#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>

namespace fwc::upd
{
// The name lookup of a request where libcurl refuses CURLOPT_QUICK_EXIT (older than
// 7.87): closing a request during libcurl's own lookup would wait for it. The name is
// looked up on a thread nobody waits for, and libcurl is handed the addresses and allowed
// no lookup of its own. The name is the server's, or that of the proxy the environment
// names for it (EnvironmentProxy). One per request; it must outlive the request's handle.
class OwnNameLookup
{
public:
    OwnNameLookup() = default;
    ~OwnNameLookup();

    // Looks up the name for the address and hands the addresses to the handle (a CURL*).
    // Waits until the lookup ends, a cancel or `until`, whichever comes first, and leaves
    // the lookup to its thread then. False unless the addresses were handed over.
    bool prepare (void* handle, const juce::String& address,
                  std::chrono::steady_clock::time_point until, const std::atomic<bool>& cancelled);

    // After prepare failed: why the request may not be made, for the user (a proxy of the
    // environment that cannot be used); empty for a lookup that failed or took too long.
    const juce::String& refusal() const noexcept { return refusalText; }

private:
    static int resolverStartCallback (void*, void*, void*);

    void* resolveList = nullptr;  // the addresses handed to libcurl
    bool ipv6Host = false;        // the name libcurl looks up is an IPv6 address, which it may look up itself
    juce::String refusalText;

    JUCE_DECLARE_NON_COPYABLE (OwnNameLookup)
};
} // namespace fwc::upd
