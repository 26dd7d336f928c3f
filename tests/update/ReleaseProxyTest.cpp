// Proxies the environment names, on both roads of the transport: a libcurl that takes
// CURLOPT_QUICK_EXIT reads the environment itself; where it refuses the option, the
// product reads it by libcurl's rules and looks the proxy's name up itself. Each case
// runs on both roads against a real proxy on loopback, which logs what it was asked.
#include "LoopbackProxy.h"
#include "LoopbackServer.h"

#include "support/QuickExitRefusal.h"
#include "support/UpdateRecord.h"
#include "update/UpdateChecker.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using bv3ntest::LoopbackProxy;
using bv3ntest::LoopbackServer;
using bv3ntest::ScopedEnvironment;
using fwc::upd::UpdateChecker;

const char* const proxyVariables[] = { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY" };

// What one road gives: the proxy's log (empty: the check went straight to the server),
// whether the check was answered, and what the failure's message must name.
struct ProxyOutcome
{
    juce::StringArray via;
    bool answered = true;
    juce::StringArray messageNames;
};

struct ProxyCase
{
    const char* name;
    std::vector<std::pair<const char*, std::string>> environment; // PROXY and SERVER stand for their ports
    bool plainServer;
    ProxyOutcome quickExitTaken, quickExitRefused;
};

std::string withPorts (std::string text, int proxyPort, int serverPort)
{
    for (const auto& [mark, port] : { std::pair<std::string, int> { "PROXY", proxyPort }, { "SERVER", serverPort } })
        for (auto at = text.find (mark); at != std::string::npos; at = text.find (mark))
            text.replace (at, mark.size(), std::to_string (port));

    return text;
}

juce::StringArray withPorts (const juce::StringArray& lines, int proxyPort, int serverPort)
{
    juce::StringArray result;

    for (const auto& line : lines)
        result.add (withPorts (line.toStdString(), proxyPort, serverPort));

    return result;
}
} // namespace

TEST (ReleaseProxy, EnvironmentProxyIsTakenOnBothRoadsOrTheCheckSaysWhyNot)
{
    LoopbackProxy proxy;
    LoopbackServer secure (true, "IP:127.0.0.1,DNS:localhost");
    LoopbackServer plain;
    ASSERT_TRUE (proxy.isRunning() && secure.isRunning() && plain.isRunning());

    for (auto* server : { &secure, &plain })
        server->reply ("/releases/bv3n/mac?v=" + juce::String (fwc::upd::kPluginVersion), [] { LoopbackServer::Reply r; r.body = "{\"version\": \"9.0\"}"; return r; }());

    const auto both = [] (ProxyOutcome o) { return std::make_pair (o, o); };
    const ProxyOutcome direct;
    const auto through = [] (const char* line) { return ProxyOutcome { { line }, true, {} }; };
    const auto refusal = [] (juce::StringArray names) { return ProxyOutcome { {}, false, std::move (names) }; };

    const auto make = [] (const char* name, std::vector<std::pair<const char*, std::string>> environment,
                          bool plainServer, std::pair<ProxyOutcome, ProxyOutcome> outcomes)
    { return ProxyCase { name, std::move (environment), plainServer, outcomes.first, outcomes.second }; };

    const ProxyCase cases[] = {
        make ("https_proxy by address", { { "https_proxy", "http://127.0.0.1:PROXY" } }, false,
              both (through ("CONNECT localhost:SERVER"))),
        make ("HTTPS_PROXY by name, without a scheme", { { "HTTPS_PROXY", "localhost:PROXY" } }, false,
              both (through ("CONNECT localhost:SERVER"))),
        make ("all_proxy with credentials", { { "all_proxy", "http://user:secret@localhost:PROXY" } }, false,
              both (through ("CONNECT localhost:SERVER user:secret"))),
        make ("ALL_PROXY, a SOCKS5 proxy that looks names up", { { "ALL_PROXY", "socks5h://localhost:PROXY" } }, false,
              both (through ("SOCKS5 localhost:SERVER"))),
        make ("a SOCKS4a proxy", { { "https_proxy", "socks4a://127.0.0.1:PROXY" } }, false,
              both (through ("SOCKS4 localhost:SERVER"))),
        make ("https_proxy before HTTPS_PROXY before all_proxy",
              { { "https_proxy", "127.0.0.1:PROXY" }, { "HTTPS_PROXY", "127.0.0.1:1" }, { "all_proxy", "127.0.0.1:1" } }, false,
              both (through ("CONNECT localhost:SERVER"))),
        make ("an empty value counts as unset", { { "https_proxy", "" }, { "all_proxy", "http://127.0.0.1:PROXY" } }, false,
              both (through ("CONNECT localhost:SERVER"))),
        make ("http_proxy is not for https", { { "http_proxy", "http://127.0.0.1:PROXY" } }, false, both (direct)),
        make ("no_proxy names the host", { { "https_proxy", "127.0.0.1:PROXY" }, { "no_proxy", "localhost" } }, false,
              both (direct)),
        make ("NO_PROXY names its domain among others", { { "https_proxy", "127.0.0.1:PROXY" }, { "NO_PROXY", "example.com, .localhost" } },
              false, both (direct)),
        make ("no_proxy is a star", { { "all_proxy", "127.0.0.1:PROXY" }, { "no_proxy", "*" } }, false, both (direct)),
        make ("no_proxy holds only the end of the name", { { "https_proxy", "127.0.0.1:PROXY" }, { "no_proxy", "calhost" } },
              false, both (through ("CONNECT localhost:SERVER"))),
        make ("http_proxy for plain http", { { "http_proxy", "http://localhost:PROXY" } }, true,
              both (through ("GET 127.0.0.1:SERVER"))),
        make ("HTTP_PROXY is never read", { { "HTTP_PROXY", "http://127.0.0.1:PROXY" } }, true, both (direct)),
        make ("no_proxy names the address's range", { { "http_proxy", "127.0.0.1:PROXY" }, { "no_proxy", "127.0.0.0/8" } },
              true, both (direct)),
        // The server's name is looked up on this side of these.
        make ("a SOCKS5 proxy that leaves names to the client", { { "https_proxy", "socks5://user:secret@127.0.0.1:PROXY" } }, false,
              { through ("SOCKS5 127.0.0.1:SERVER user:secret"), refusal ({ "socks5://127.0.0.1:PROXY", "https_proxy" }) }),
        make ("a SOCKS4 proxy", { { "all_proxy", "socks4://127.0.0.1:PROXY" } }, false,
              { through ("SOCKS4 127.0.0.1:SERVER"), refusal ({ "socks4://127.0.0.1:PROXY", "all_proxy" }) }),
        make ("a scheme that is no proxy", { { "https_proxy", "ftp://127.0.0.1:PROXY" } }, false,
              { ProxyOutcome { {}, false, {} }, refusal ({ "ftp://127.0.0.1:PROXY", "https_proxy" }) }),
        make ("a proxy that is no address", { { "https_proxy", "http://[::1" } }, false,
              { ProxyOutcome { {}, false, {} }, refusal ({ "https_proxy" }) }),
        make ("a proxy that is not UTF-8", { { "https_proxy", "http://127.0.0.1:PROXY/\xC0\x80" } }, false,
              { through ("CONNECT localhost:SERVER"), refusal ({ "https_proxy" }) }),
        make ("no_proxy is not UTF-8", { { "https_proxy", "127.0.0.1:PROXY" }, { "no_proxy", "\x80" } }, false,
              { through ("CONNECT localhost:SERVER"), refusal ({ "no_proxy" }) }),
    };

    for (const bool quickExitRefused : { false, true })
    {
        SCOPED_TRACE (quickExitRefused ? "libcurl refuses CURLOPT_QUICK_EXIT" : "libcurl takes CURLOPT_QUICK_EXIT");
        const bv3ntest::QuickExitRefusal refusal (quickExitRefused);
        const auto refusedBefore = bv3ntest::QuickExitRefusal::given();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto& server = c.plainServer ? plain : secure;
            const auto serverPort = server.base().fromLastOccurrenceOf (":", false, false).getIntValue();
            const auto& expected = quickExitRefused ? c.quickExitRefused : c.quickExitTaken;

            // Every proxy variable set, to an empty value (unset, for libcurl) unless the case gives one.
            std::vector<std::unique_ptr<ScopedEnvironment>> environment;

            for (const std::string name : proxyVariables)
            {
                std::string value;

                for (const auto& [given, text] : c.environment)
                    if (name == given)
                        value = withPorts (text, proxy.getPort(), serverPort);

                environment.push_back (std::make_unique<ScopedEnvironment> (name.c_str(), value));
            }

            const auto base = (c.plainServer ? server.base() : "https://localhost:" + juce::String (serverPort));
            std::unique_ptr<UpdateChecker> checker;
            {
                const ScopedEnvironment release ("BV3N_RELEASE_BASE", base.toStdString());
                checker = std::make_unique<UpdateChecker>();
            }
            checker->settings.caFile = secure.certificate();

            const auto proxied = proxy.requests().size();
            const auto served = server.requests().size();
            checker->startCheck (true);
            ASSERT_TRUE (checker->waitForThreadToExit (20000));
            checker->handleUpdateNowIfNeeded();

            auto via = proxy.requests();
            via.removeRange (0, proxied);
            EXPECT_EQ (via.joinIntoString (" | "), withPorts (expected.via, proxy.getPort(), serverPort).joinIntoString (" | "));
            EXPECT_EQ (checker->state.load(), expected.answered ? UpdateChecker::UpdateAvailable : UpdateChecker::CheckFailed);
            EXPECT_EQ (server.requests().size() - served, expected.answered ? 1 : 0);

            juce::String message;
            {
                const juce::ScopedLock sl (checker->lock);
                message = checker->message;
            }

            if (! expected.answered)
            {
                EXPECT_TRUE (message.startsWith (UpdateChecker::cannotReachMessage)) << message;
                EXPECT_FALSE (message.contains ("secret")) << message;
            }

            for (const auto& name : withPorts (expected.messageNames, proxy.getPort(), serverPort))
                EXPECT_TRUE (message.contains (name)) << message;
        }

        EXPECT_EQ (bv3ntest::QuickExitRefusal::given() - refusedBefore, quickExitRefused ? (int) std::size (cases) : 0);
    }

    bv3ntest::recordFile().deleteFile();
}
