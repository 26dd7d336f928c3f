#pragma once

#include "support/ScopedEnvironment.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bv3ntest
{
// A small HTTP or HTTPS server on 127.0.0.1, run by python3 for the life of the
// object. Replies are looked up by the request's path and query; every request
// path is logged. The HTTPS server uses a throwaway self-signed certificate.
class LoopbackServer
{
public:
    struct Reply
    {
        int status = 200;
        juce::String body;
        juce::int64 fillBytes = 0;       // this many filler bytes after the body
        bool sendLength = true;
        juce::int64 claimedLength = -1;  // a Content-Length other than the real one
        juce::String claimedLengthText;  // or this text, for lengths no 64-bit number holds
        std::vector<std::string> headerLines; // lines sent byte for byte, each ended by CRLF, in place of the one length
        juce::String location;
        std::string bodyBytes;           // sent as they are, in place of body
        std::string locationBytes;       // sent as they are, in place of location
        double stallSeconds = 0;         // before the reply
        juce::int64 pauseAfterBytes = -1; // stall this far into the body
        double pauseSeconds = 0;
        double trickleSeconds = 0;       // the body in pieces of trickleBytes, this far apart
        juce::int64 trickleBytes = 1;
        double headTrickleSeconds = 0;   // the status line and headers in pieces of headTrickleBytes, this far apart
        juce::int64 headTrickleBytes = 1;
    };

    // The HTTPS server's certificate names the given subjects (openssl's subjectAltName).
    explicit LoopbackServer (bool https = false, const juce::String& subjectAltName = "IP:127.0.0.1");
    ~LoopbackServer();

    bool isRunning() const { return port > 0; }
    juce::String base() const;
    juce::File certificate() const { return folder.getChildFile ("cert.pem"); }

    void reply (const juce::String& pathAndQuery, const Reply& r);
    juce::StringArray requests() const;

    // Waits until at least count requests arrived.
    bool waitForRequests (int count, int timeoutMs = 10000) const;

private:
    void writeRoutes();

    bool secure;
    juce::File folder;
    std::map<juce::String, Reply> routes;
    std::unique_ptr<juce::ChildProcess> process;
    int port = 0;
};

// A folder for a test's files inside the test home, removed afterwards.
juce::File makeTestFolder (const juce::String& prefix);

// Writes a shell script and makes it executable.
juce::File writeScript (const juce::File& file, const juce::String& body);

// Starts a python3 script that prints the port it listens on as its first line, which is
// read into port (left as it was when none came).
std::unique_ptr<juce::ChildProcess> startPythonServer (const juce::File& script, const juce::StringArray& arguments, int& port);

// Ends a server startPythonServer started, if one was, and removes its folder.
void stopPythonServer (std::unique_ptr<juce::ChildProcess>& process, const juce::File& folder);

// The lines of a log file, empty ones left out.
juce::StringArray loggedLines (const juce::File& log);

// Polls the condition every few milliseconds; false when the time ran out first.
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000);
} // namespace bv3ntest
