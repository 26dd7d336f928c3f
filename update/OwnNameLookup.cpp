#include "update/OwnNameLookup.h"

#include "update/CurlUrl.h"
#include "update/DetachedWork.h"
#include "update/EnvironmentProxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fwc::upd
{
namespace
{
// A host given as an IPv6 address, in brackets as the URL parser returns it.
bool isIpv6Host (const juce::String& host)
{
    unsigned char address[sizeof (in6_addr)];
    return host.startsWithChar ('[') && host.endsWithChar (']')
           && ::inet_pton (AF_INET6, host.substring (1, host.length() - 1).toRawUTF8(), address) == 1;
}

// One name looked up on a thread of its own that nobody waits for (runDetached): a name
// server that never answers holds that thread alone, which owns what it touches through
// this shared state and ends whenever the lookup does.
struct NameLookup
{
    static constexpr size_t maxAddresses = 16;

    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::vector<std::string> addresses; // as CURLOPT_RESOLVE takes them: IPv6 in brackets

    static std::shared_ptr<NameLookup> start (const std::string& host, const std::string& port)
    {
        auto lookup = std::make_shared<NameLookup>();

        const auto started = runDetached ([lookup, host, port]
        {
            addrinfo hints {};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* list = nullptr;
            std::vector<std::string> found;

            if (::getaddrinfo (host.c_str(), port.c_str(), &hints, &list) == 0)
            {
                for (auto* entry = list; entry != nullptr && found.size() < maxAddresses; entry = entry->ai_next)
                {
                    char text[INET6_ADDRSTRLEN] {};

                    if (entry->ai_family == AF_INET
                        && ::inet_ntop (AF_INET, &reinterpret_cast<sockaddr_in*> (entry->ai_addr)->sin_addr, text, sizeof (text)) != nullptr)
                        found.emplace_back (text);
                    else if (entry->ai_family == AF_INET6
                             && ::inet_ntop (AF_INET6, &reinterpret_cast<sockaddr_in6*> (entry->ai_addr)->sin6_addr, text, sizeof (text)) != nullptr)
                        found.push_back ("[" + std::string (text) + "]");
                }

                ::freeaddrinfo (list);
            }

            {
                const std::lock_guard<std::mutex> hold (lookup->mutex);
                lookup->addresses = std::move (found);
                lookup->finished = true;
            }

            lookup->done.notify_all();
        });

        return started ? lookup : nullptr;
    }
};
} // namespace

OwnNameLookup::~OwnNameLookup()
{
    curl_slist_free_all (static_cast<curl_slist*> (resolveList));
}

bool OwnNameLookup::prepare (void* handle, const juce::String& address,
                             std::chrono::steady_clock::time_point until, const std::atomic<bool>& cancelled)
{
    auto* easyHandle = static_cast<CURL*> (handle);

    // The host as libcurl will read it from the same address, so the addresses handed over
    // are found under the name it looks for; the name itself stays in the address, so TLS
    // still checks the certificate against it.
    juce::String scheme, host, port;

    if (auto* url = curl_url())
    {
        if (curl_url_set (url, CURLUPART_URL, address.toRawUTF8(), 0) == CURLUE_OK)
        {
            scheme = urlPart (url, CURLUPART_SCHEME).toLowerCase();
            host = urlPart (url, CURLUPART_HOST);
            port = urlPart (url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
        }

        curl_url_cleanup (url);
    }

    if (scheme.isEmpty() || host.isEmpty() || port.isEmpty())
        return false;

    // libcurl looks up one name: the server's, or the proxy's when the environment names
    // one for it (the proxy then looks the server's up). It is told the proxy found here,
    // and that no host is exempt from it, so it goes where we looked.
    const auto proxy = EnvironmentProxy::forRequest (scheme, host);

    if (proxy.use == EnvironmentProxy::refused)
    {
        refusalText = proxy.refusal;
        return false;
    }

    if (proxy.use == EnvironmentProxy::through)
    {
        host = proxy.host;
        port = proxy.port;
        curl_easy_setopt (easyHandle, CURLOPT_PROXY, proxy.address.toRawUTF8());
        curl_easy_setopt (easyHandle, CURLOPT_NOPROXY, "");
    }
    else
    {
        curl_easy_setopt (easyHandle, CURLOPT_PROXY, "");
    }

    // Any lookup libcurl would start now is refused, not waited for: a name it spells
    // otherwise than the one handed over. Only an IPv6 address passes: libcurl's lookup of
    // it asks no name server, and an older libcurl's list of addresses cannot hold such a
    // host. An IPv4 address is looked up here like a name (on macOS that lookup may ask
    // the network for an IPv6 form of it).
    ipv6Host = isIpv6Host (host);
    curl_easy_setopt (easyHandle, CURLOPT_RESOLVER_START_FUNCTION, resolverStartCallback);
    curl_easy_setopt (easyHandle, CURLOPT_RESOLVER_START_DATA, this);

    if (ipv6Host)
        return true;

    const auto lookup = NameLookup::start (host.toStdString(), port.toStdString());

    if (lookup == nullptr)
        return false;

    // Waited for in short steps, so a cancel or the time ends the wait at once and leaves
    // the lookup to its thread.
    std::vector<std::string> addresses;
    {
        std::unique_lock<std::mutex> hold (lookup->mutex);

        while (! lookup->finished)
        {
            if (cancelled.load() || std::chrono::steady_clock::now() >= until)
                return false;

            lookup->done.wait_for (hold, std::chrono::milliseconds (20));
        }

        addresses = lookup->addresses;
    }

    if (addresses.empty())
        return false;

    auto entry = host.toStdString() + ":" + port.toStdString() + ":";

    for (size_t i = 0; i < addresses.size(); ++i)
        entry += (i > 0 ? "," : "") + addresses[i];

    resolveList = curl_slist_append (nullptr, entry.c_str());

    return resolveList != nullptr && curl_easy_setopt (easyHandle, CURLOPT_RESOLVE, resolveList) == CURLE_OK;
}

int OwnNameLookup::resolverStartCallback (void*, void*, void* user)
{
    return static_cast<OwnNameLookup*> (user)->ipv6Host ? 0 : 1;
}
} // namespace fwc::upd
