#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace bv3ntest
{
// A proxy on 127.0.0.1, run by python3 for the life of the object, that speaks HTTP
// (CONNECT, and requests in absolute form), SOCKS5 and SOCKS4/4a on the same port. Each
// request is logged as one line: its kind (CONNECT, GET, SOCKS5 or SOCKS4), the target as
// the client named it (a name when the proxy was left to look it up, else an address) and
// the credentials it brought, if any:
//     CONNECT localhost:4433
//     SOCKS5 127.0.0.1:4433 user:secret
class LoopbackProxy
{
public:
    LoopbackProxy();
    ~LoopbackProxy();

    bool isRunning() const { return port > 0; }
    int getPort() const { return port; }
    juce::StringArray requests() const;

private:
    juce::File folder;
    std::unique_ptr<juce::ChildProcess> process;
    int port = 0;
};
} // namespace bv3ntest
