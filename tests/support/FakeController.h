#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bv3ntest
{
// A controller application as the plug-in meets it: listens on 127.0.0.1, greets
// each connection, reads newline-ended JSON lines and sends whatever a test asks.
// Plain POSIX sockets, so nothing of the plug-in's own transport is shared.
class FakeController
{
public:
    struct Options
    {
        int port = 0;                                                  // 0: a free port
        std::optional<std::string> welcomeApp = std::string (BV3N_CONTROLLER_APP); // none: silent after accept
        std::string afterWelcome;                                      // bytes sent in the welcome's own write
        bool readLines = true;                                         // false: never read, so the peer's writes stall
        bool dropOnAccept = false;                                     // close every connection as soon as it is accepted
    };

    struct Line
    {
        juce::var message; // void when the line is not JSON
        std::string text;
        double receivedMs = 0;
        int connection = 0;
    };

    FakeController();
    explicit FakeController (Options options);
    ~FakeController();

    FakeController (const FakeController&) = delete;
    FakeController& operator= (const FakeController&) = delete;

    int port() const { return listenPort; }

    // bridge.json text that points an instance at this controller.
    juce::String bridgeJson() const;

    // Connections, numbered from 0 in accept order.
    bool waitForAccepts (int count, int timeoutMs);
    bool waitForPeerCloses (int count, int timeoutMs);
    std::vector<double> acceptTimes() const;
    std::vector<double> peerCloseTimes() const; // when the plug-in closed each connection, in close order
    std::vector<size_t> bytesReceived() const;  // per connection

    // The next line not yet taken whose "t" equals type (any line when empty) and that
    // satisfies the predicate; lines passed over stay for later waits.
    std::optional<Line> waitFor (const juce::String& type, int timeoutMs,
                                 const std::function<bool (const juce::var&)>& predicate = {});

    // True when no line at all arrives within the window.
    bool nothingArrivesWithin (int windowMs);
    std::vector<Line> lines() const;

    // To the newest connection. False when it is gone or the write failed.
    bool sendWelcome (const std::string& app);
    bool send (const juce::var& message);
    bool sendRaw (const std::string& bytes);

    // Closes the newest connection in order (FIN), or resets it (RST).
    void closeConnection();
    void resetConnection();

    struct DecodedImage
    {
        bool ok = false;
        int width = 0;
        int height = 0;
        juce::Image image;
    };

    // Base64 text of a PNG or JPEG file, as image replies carry it.
    static DecodedImage decodeImage (const juce::String& base64);

    static double nowMs();

private:
    struct Connection;

    void serve();
    void acceptOne();
    void readFrom (Connection& connection);
    void runOnServer (std::function<void()> job);
    void endNewestConnection (bool reset);
    std::shared_ptr<Connection> newestConnection() const;

    Options options;
    int listenFd = -1;
    int listenPort = 0;
    int wakeFds[2] { -1, -1 };

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Connection>> connections;
    std::vector<double> closeTimes;
    std::vector<Line> received;
    std::vector<bool> taken;
    std::vector<std::function<void()>> jobs;
    bool stopping = false;

    std::mutex sendMutex;
    std::thread server;
};

// A port on 127.0.0.1 that is bound but not listening: connecting is refused at once,
// and no other process can take it while this object lives.
class ClosedLoopbackPort
{
public:
    ClosedLoopbackPort();
    ~ClosedLoopbackPort();

    ClosedLoopbackPort (const ClosedLoopbackPort&) = delete;
    ClosedLoopbackPort& operator= (const ClosedLoopbackPort&) = delete;

    int port() const { return boundPort; }

private:
    int fd = -1;
    int boundPort = 0;
};

// A controller run by another user: a child process that drops to the "nobody"
// account before it listens. It greets each connection with a valid welcome and
// reports, when the connection ends, how many bytes the plug-in sent on it.
class OtherUserController
{
public:
    // None unless this process runs as root and the account exists.
    static std::unique_ptr<OtherUserController> start();
    ~OtherUserController();

    int port() const { return listenPort; }
    uid_t uid() const { return childUid; }

    // Bytes received on the next connection that ends within the time-out.
    std::optional<long> waitForConnectionEnd (int timeoutMs);

private:
    OtherUserController() = default;

    pid_t child = -1;
    int reportFd = -1;
    int listenPort = 0;
    uid_t childUid = 0;
};

// Owner uid of the listening TCP socket on 127.0.0.1:port, from /proc/net/tcp.
std::optional<uid_t> listeningSocketOwner (int port);
} // namespace bv3ntest
