#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fwc::upd
{
class OwnNameLookup;

struct TransportOptions
{
    // Each of these fails a request (every hop of it alike):
    // - connecting, the name lookup included, takes longer than timeoutMs;
    // - the reply's head (the wait for it, interim 1xx replies and every head line, up to
    //   the empty line that ends it) is not whole within timeoutMs of the connection;
    // - its body brings no byte for timeoutMs;
    // - with a progress window, its body brings fewer than progressMinBytes in a window of
    //   progressWindowMs, counted from the end of the head;
    // - with a deadline, the whole request is not done within deadlineMs of connect().
    // Time in which the reader held the transfer back (its buffer full) counts for no rule
    // of the body.
    int timeoutMs = 8000;
    int deadlineMs = 0;              // 0: none
    int progressWindowMs = 0;        // 0: no such rule
    juce::int64 progressMinBytes = 0;
    int maxRedirects = 0;
    juce::int64 maxBytes = 65536;    // more body than this is an error
    juce::String plainHttpOrigin;    // "http://host:port" also accepted; empty: https only
    juce::File caFile;               // extra trust anchor; empty: the system's store
    juce::String userAgent;
};

// "http://host:port" of a loopback base such as http://127.0.0.1:8080, else empty.
juce::String loopbackHttpOrigin (const juce::String& base);

// True when the address is https, or http on exactly the given origin.
bool isAllowedAddress (const juce::String& address, const juce::String& plainHttpOrigin);

// A GET over libcurl that is read like a stream. Redirects are followed by us, so
// every hop passes isAllowedAddress. cancel() may be called from any thread while
// another one is inside connect() or read(); both then return at once. No call waits
// for a name lookup that hangs: libcurl leaves one to end on its own (CURLOPT_QUICK_EXIT),
// or, where it refuses that option, the name (the server's, or that of the proxy the
// environment names for it) is looked up on a thread nobody waits for and libcurl is
// handed the addresses and allowed no lookup of its own (OwnNameLookup).
class HttpsStream
{
public:
    HttpsStream (const juce::String& address, TransportOptions options);
    ~HttpsStream();

    // Until the headers of the final reply arrive. False on a refused address,
    // too many redirects, a connection failure, a time-out, a cancel, a 101, or a
    // reply whose Content-Length is not one number or whose Content-Length values
    // differ, or with a folded header line, white space before a colon or a line
    // that begins with CR but is not the empty line that ends the headers.
    bool connect();

    int getStatusCode() const noexcept { return status; }
    juce::int64 getTotalLength() const noexcept { return totalLength; } // -1 when not sent

    // Up to maxBytes of the body; 0 at the end or after an error.
    int read (void* dest, int maxBytes);

    bool isExhausted() const;
    bool isError() const;

    // Why connect() refused the request before making it, for the user: a proxy the
    // environment names that cannot be used where libcurl refuses CURLOPT_QUICK_EXIT.
    // Empty for every other failure.
    const juce::String& getRefusal() const noexcept { return refusal; }

    void cancel();

private:
    bool startRequest (const juce::String& address);
    void stopRequest();
    template <typename Done>
    void pumpUntil (Done done);
    bool brokeATimeRule();
    size_t onHeader (const char* data, size_t size);
    bool endHead (bool emptyLine); // false when the reply fails there
    size_t onBody (const char* data, size_t size);
    size_t available() const noexcept { return buffer.size() - readPos; }

    static size_t headerCallback (char*, size_t, size_t, void*);
    static size_t bodyCallback (char*, size_t, size_t, void*);

    juce::String firstAddress;
    TransportOptions options;

    void* multi = nullptr;
    void* easy = nullptr;
    std::atomic<bool> cancelled { false };
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::chrono::steady_clock::time_point requestStart;
    std::optional<std::chrono::steady_clock::time_point> connectedAt; // the head's time counts from here
    std::chrono::steady_clock::time_point windowStart;
    std::chrono::steady_clock::time_point lastBodyAt; // the end of the head, or the last body bytes since
    juce::int64 windowStartBytes = 0;
    std::unique_ptr<OwnNameLookup> ownLookup; // where libcurl refuses CURLOPT_QUICK_EXIT
    juce::String refusal;

    juce::String currentAddress;
    std::string location;
    bool headersDone = false;
    bool finished = false;
    bool failed = false;
    bool paused = false;
    bool lengthRefused = false; // a Content-Length that is not one number, or two that differ
    bool atStatusLine = true;   // the next header line is the first of a reply
    int result = 0;
    int status = 0;
    juce::int64 headerLength = -1;
    juce::String headerDigits; // the Content-Length read so far, to compare with another one
    juce::int64 totalLength = -1;
    juce::int64 received = 0;   // of the body

    std::vector<char> buffer;
    size_t readPos = 0;

    JUCE_DECLARE_NON_COPYABLE (HttpsStream)
};
} // namespace fwc::upd
