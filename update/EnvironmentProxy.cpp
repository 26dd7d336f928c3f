/*
 * Turns the proxy settings in the process environment into one of three answers for a request: go
 * direct, go through a proxy, or refuse. forRequest picks the proxy variable first, then lets the
 * exception list send the host direct, and only then has the proxy's value parsed, so a malformed
 * proxy does not stop a request to an excepted host. No state is kept between calls; the
 * environment is read anew for each request.
 */
#include "update/EnvironmentProxy.h"

#include "processor/Utf8Text.h"
#include "update/CurlUrl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace fwc::upd
{
namespace
{
// An environment variable as libcurl reads it: unset when missing or empty.
struct Variable
{
    std::string name;
    // Points into the environment rather than at a copy, so it must be used before anything
    // changes that variable.
    const char* bytes = nullptr;

    bool isSet() const { return bytes != nullptr; }
    // Call only when isSet() holds: strlen of a null pointer is undefined.
    std::optional<juce::String> text() const { return utf8Text (bytes, std::strlen (bytes)); }
};

Variable variable (const std::string& name)
{
    const char* bytes = std::getenv (name.c_str());
    return { name, bytes != nullptr && bytes[0] != 0 ? bytes : nullptr };
}

Variable proxyVariable (const juce::String& scheme)
{
    const auto name = (scheme.toLowerCase() + "_proxy").toStdString();
    auto found = variable (name);

    // HTTP_PROXY may be set by a web server from a request's "Proxy:" header, so libcurl
    // never reads it.
    if (! found.isSet() && name != "http_proxy")
        found = variable (juce::String (name).toUpperCase().toStdString());

    if (! found.isSet())
        found = variable ("all_proxy");

    if (! found.isSet())
        found = variable ("ALL_PROXY");

    return found;
}

// The first bits of two addresses of the same family agree; all of them when bits is 0.
bool sameNetwork (int family, const juce::String& address, const juce::String& network, int bits)
{
    unsigned char a[sizeof (in6_addr)] {}, b[sizeof (in6_addr)] {};
    const int size = family == AF_INET ? 4 : 16;

    // bits may be 0 to 32 for IPv4 and 0 to 128 for IPv6. An entry of the other family fails to
    // parse and so does not match.
    if (bits < 0 || bits > size * 8 || ::inet_pton (family, address.toRawUTF8(), a) != 1
        || ::inet_pton (family, network.toRawUTF8(), b) != 1)
        return false;

    if (bits == 0)
        bits = size * 8;

    const auto whole = bits / 8;
    const auto rest = bits % 8;

    if (std::memcmp (a, b, (size_t) whole) != 0)
        return false;

    // With /20, whole is 2 and rest is 4, so the mask is 0xf0: third bytes 16 and 31 differ only
    // in the low four bits and match. When rest is 0 the test ends before a[whole], which for a
    // full IPv6 length would lie past the array.
    const auto mask = (unsigned char) (0xff << (8 - rest));
    return rest == 0 || ((a[whole] ^ b[whole]) & mask) == 0;
}

bool noProxyNames (const juce::String& list, juce::String host)
{
    // Only a list that is nothing but the star counts here; a star among other entries is compared
    // as a name.
    if (list == "*")
        return true;

    int family = 0;
    unsigned char scratch[sizeof (in6_addr)];

    // inet_pton takes no brackets, so they come off before the comparison.
    if (host.startsWithChar ('[') && host.endsWithChar (']'))
    {
        host = host.substring (1, host.length() - 1);
        family = AF_INET6;
    }
    else if (::inet_pton (AF_INET, host.toRawUTF8(), scratch) == 1)
    {
        family = AF_INET;
    }
    else if (host.endsWithChar ('.'))
    {
        host = host.dropLastCharacters (1);
    }

    for (auto entry : juce::StringArray::fromTokens (list, ", \t", {}))
    {
        if (entry.isEmpty())
            continue;

        if (family != 0)
        {
            // Without a slash the count is 0, which sameNetwork takes as the whole address.
            const auto bits = entry.containsChar ('/') ? entry.fromFirstOccurrenceOf ("/", false, false).getIntValue() : 0;

            if (sameNetwork (family, host, entry.upToFirstOccurrenceOf ("/", false, false), bits))
                return true;

            continue;
        }

        if (entry.endsWithChar ('.'))
            entry = entry.dropLastCharacters (1);

        if (entry.startsWithChar ('.'))
            entry = entry.substring (1);

        if (entry.isNotEmpty() && (host.equalsIgnoreCase (entry) || host.endsWithIgnoreCase ("." + entry)))
            return true;
    }

    return false;
}

EnvironmentProxy refuse (const juce::String& why)
{
    EnvironmentProxy proxy;
    proxy.use = EnvironmentProxy::refused;
    proxy.refusal = why;
    return proxy;
}

EnvironmentProxy proxyFrom (const Variable& variable)
{
    const auto from = " (" + juce::String (variable.name) + ")";
    const auto text = variable.text();

    if (! text.has_value())
        return refuse ("the proxy in " + juce::String (variable.name) + " is not well-formed UTF-8");

    // These stay empty when the handle or the parse fails, which the check below turns into a
    // refusal.
    juce::String scheme, host, port, user, password;

    if (auto* url = curl_url())
    {
        const auto spelt = text->contains ("://") ? *text : "http://" + *text;

        // The flag lets through schemes that libcurl does not fetch from, such as socks5h, so the
        // kind can be judged below.
        if (curl_url_set (url, CURLUPART_URL, spelt.toRawUTF8(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK)
        {
            scheme = urlPart (url, CURLUPART_SCHEME).toLowerCase();
            host = urlPart (url, CURLUPART_HOST);
            port = urlPart (url, CURLUPART_PORT);
            user = urlPart (url, CURLUPART_USER);
            password = urlPart (url, CURLUPART_PASSWORD);
        }

        curl_url_cleanup (url);
    }

    if (scheme.isEmpty() || host.isEmpty())
        return refuse ("the proxy in " + juce::String (variable.name) + " is not an address");

    if (port.isEmpty())
        port = scheme == "https" ? "443" : "1080";

    const auto shown = scheme + "://" + host + ":" + port;

    if (scheme == "socks" || scheme == "socks4" || scheme == "socks5")
        return refuse ("the proxy " + shown + from + " leaves the server's name to be looked up here, which this "
                       "system's libcurl cannot do safely; a proxy of the kind http, https, socks4a or socks5h can be used");

    if (scheme != "http" && scheme != "https" && scheme != "socks4a" && scheme != "socks5h")
        return refuse ("the proxy " + shown + from + " is of a kind libcurl does not know");

    EnvironmentProxy proxy;
    proxy.use = EnvironmentProxy::through;
    proxy.host = host;
    proxy.port = port;

    // urlPart is called without a decoding flag, so percent-encoded credentials go back into the
    // address as they were spelt. A password without a user is dropped.
    const auto credentials = user.isEmpty() ? juce::String() : user + (password.isEmpty() ? "" : ":" + password) + "@";
    proxy.address = scheme + "://" + credentials + host + ":" + port;
    return proxy;
}
} // namespace

EnvironmentProxy EnvironmentProxy::forRequest (const juce::String& scheme, const juce::String& host)
{
    const auto proxyValue = proxyVariable (scheme);

    if (! proxyValue.isSet())
        return {};

    auto exceptions = variable ("no_proxy");

    if (! exceptions.isSet())
        exceptions = variable ("NO_PROXY");

    if (exceptions.isSet())
    {
        const auto list = exceptions.text();

        if (! list.has_value())
            return refuse (juce::String (exceptions.name) + " is not well-formed UTF-8");

        if (noProxyNames (*list, host))
            return {};
    }

    return proxyFrom (proxyValue);
}
} // namespace fwc::upd
