#pragma once

#include <juce_core/juce_core.h>

namespace fwc::upd
{
// The proxy libcurl would take from the environment for a request, found by its rules,
// for the road where libcurl may look up no name itself (OwnNameLookup):
// - <scheme>_proxy, then the same in upper case (never HTTP_PROXY), then all_proxy, then
//   ALL_PROXY; an empty value counts as unset;
// - none for a host that no_proxy (else NO_PROXY) names: "*" names every host; a name
//   names itself and the names under it (a leading or trailing dot aside), case ignored;
//   an address names itself, or a range with "/bits"; entries part at commas and blanks;
// - a proxy without a scheme is an http proxy, one without a port listens on 1080 (443
//   for https).
// Only a proxy that looks the server's name up itself can be used without a lookup here:
// http and https (CONNECT), socks4a and socks5h. A value that is not well-formed UTF-8 is
// not guessed at: the request is refused, as for a proxy that cannot be used.
struct EnvironmentProxy
{
    enum Use
    {
        none,    // straight to the server
        through, // through the proxy at address
        refused  // the request is not made; refusal says why
    };

    Use use = none;
    juce::String address;    // for CURLOPT_PROXY: kind, credentials, host and port spelt out
    juce::String host, port; // the proxy's, as libcurl reads them from address (IPv6 in brackets)
    juce::String refusal;    // for the user: names the proxy or the variable, never credentials

    // The request's scheme and host as libcurl reads them from its address.
    static EnvironmentProxy forRequest (const juce::String& scheme, const juce::String& host);
};
} // namespace fwc::upd
