/*
 * Runs loopback TCP servers that play the plug-in's peer in tests, and looks up which user owns a
 * listening port. In FakeController one background thread accepts and reads, splits the bytes into
 * lines and appends them to shared lists, while test threads wait on those lists through a
 * condition variable. Sends go out directly on the test's thread, but closing a socket is handed
 * to the server thread as a job. Two mutexes divide the work: one guards the lists and flags, the
 * other keeps a send and a close on the same socket apart. OtherUserController instead forks a
 * child that reports back through a pipe.
 */
#include "support/FakeController.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bv3ntest
{
namespace
{
#if defined(MSG_NOSIGNAL)
// With this flag, a send to a peer that has gone fails with EPIPE; without it, SIGPIPE would by
// default end the whole test program.
constexpr int sendFlags = MSG_NOSIGNAL;
#else
constexpr int sendFlags = 0;
#endif

// Descriptors of the fixture are not inherited by programs a test may start.
int closeOnExec (int fd)
{
    if (fd >= 0)
        fcntl (fd, F_SETFD, FD_CLOEXEC);

    return fd;
}

sockaddr_in loopbackAddress (int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    return address;
}

// The port the kernel really assigned, which matters after binding to port 0. Gives 0 when the
// query fails.
int boundPortOf (int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof (address);

    if (getsockname (fd, (sockaddr*) &address, &length) != 0)
        return 0;

    return ntohs (address.sin_port);
}

bool sendAll (int fd, const std::string& bytes)
{
    size_t sent = 0;

    // One send may take only part of the data: if 60 of 100 bytes go out, the next call starts at
    // offset 60 with 40 left.
    while (sent < bytes.size())
    {
        const auto result = ::send (fd, bytes.data() + sent, bytes.size() - sent, sendFlags);

        if (result < 0 && errno == EINTR)
            continue;

        // A send time-out set on the socket also ends here, so false can mean that part of the
        // bytes has already gone out.
        if (result <= 0)
            return false;

        sent += (size_t) result;
    }

    return true;
}

std::string welcomeLine (const std::string& app)
{
    auto welcome = std::make_unique<juce::DynamicObject>();
    welcome->setProperty ("t", "welcome");
    welcome->setProperty ("app", juce::String (app));
    // The var takes over the released object. Single-line output matters because the newline added
    // here is what marks the end of the message.
    return juce::JSON::toString (juce::var (welcome.release()), true).toStdString() + "\n";
}
} // namespace

// Shared ownership lets the server loop or a sender keep using an entry after the mutex is
// released. Entries are never removed from the list, so a connection's number is also its index
// there.
struct FakeController::Connection
{
    // Stays valid after the peer closes, until the test ends the connection or the fixture is
    // destroyed; -1 means there is nothing left to send on or close.
    int fd = -1;
    int number = 0;
    double acceptedMs = 0;
    size_t bytes = 0;
    // Bytes after the last newline, kept until the rest of their line arrives.
    std::string pending;
    bool open = true;
};

FakeController::FakeController() : FakeController (Options {})
{
}

FakeController::FakeController (Options optionsToUse) : options (std::move (optionsToUse))
{
    listenFd = closeOnExec (::socket (AF_INET, SOCK_STREAM, 0));

    const int on = 1;
    // Lets a fixed port be bound again while connections of an earlier test on it are still in
    // TIME_WAIT.
    setsockopt (listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));

    auto address = loopbackAddress (options.port);

    if (listenFd < 0 || bind (listenFd, (sockaddr*) &address, sizeof (address)) != 0 || listen (listenFd, 16) != 0
        || pipe (wakeFds) != 0)
        throw std::runtime_error ("fake controller: cannot listen on loopback");

    listenPort = boundPortOf (listenFd);
    // Started last, because serve() uses the listening socket and the wake pipe at once.
    server = std::thread ([this] { serve(); });
}

FakeController::~FakeController()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }

    const char wake = 1;
    // The byte makes poll return now instead of at its next time-out. The descriptors are closed
    // only after the join, when the server thread can no longer use them.
    [[maybe_unused]] const auto written = ::write (wakeFds[1], &wake, 1);
    server.join();

    for (auto& connection : connections)
        if (connection->fd >= 0)
            ::close (connection->fd);

    ::close (listenFd);
    ::close (wakeFds[0]);
    ::close (wakeFds[1]);
}

juce::String FakeController::bridgeJson() const
{
    return "{\"enabled\": true, \"port\": " + juce::String (listenPort) + "}";
}

double FakeController::nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

void FakeController::serve()
{
    for (;;)
    {
        // Slots 0 and 1 are fixed, so the connection at reading[i] is always polled[i + 2].
        std::vector<pollfd> polled { { wakeFds[0], POLLIN, 0 }, { listenFd, POLLIN, 0 } };
        std::vector<std::shared_ptr<Connection>> reading;
        {
            const std::lock_guard<std::mutex> lock (mutex);

            if (stopping)
                return;

            // With readLines off no connection is polled, so besides stalling the peer's writes,
            // its closes and byte counts go unrecorded too.
            if (options.readLines)
                for (auto& connection : connections)
                    if (connection->open)
                        reading.push_back (connection);
        }

        for (auto& connection : reading)
            polled.push_back ({ connection->fd, POLLIN, 0 });

        if (poll (polled.data(), (nfds_t) polled.size(), 50) < 0 && errno != EINTR)
            return;

        if ((polled[0].revents & POLLIN) != 0)
        {
            // Several wake-ups may have piled up. Bytes beyond 16 stay in the pipe and only make
            // the next poll return at once.
            char drained[16];
            [[maybe_unused]] const auto n = ::read (wakeFds[0], drained, sizeof (drained));
        }

        std::vector<std::function<void()>> toRun;
        {
            // The jobs are moved out so that they run without the mutex; they lock it themselves,
            // and it is not recursive.
            const std::lock_guard<std::mutex> lock (mutex);
            toRun.swap (jobs);
        }

        for (auto& job : toRun)
            job();

        // A connection accepted here is not in reading, so the indices below still match; it is
        // polled from the next pass on.
        if ((polled[1].revents & POLLIN) != 0)
            acceptOne();

        for (size_t i = 0; i < reading.size(); ++i)
            if ((polled[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                readFrom (*reading[i]);
    }
}

void FakeController::acceptOne()
{
    const int fd = closeOnExec (::accept (listenFd, nullptr, nullptr));

    if (fd < 0)
        return;

    // Taken before the greeting, so a slow send does not shift the recorded time.
    const auto acceptedMs = nowMs();

    if (options.dropOnAccept)
    {
        ::close (fd);
        const std::lock_guard<std::mutex> lock (mutex);
        // A dropped connection is still listed, so it counts in waitForAccepts and takes a number,
        // but its fd of -1 makes every send to it return false.
        auto dropped = std::make_shared<Connection>();
        dropped->number = (int) connections.size();
        dropped->acceptedMs = acceptedMs;
        dropped->open = false;
        connections.push_back (dropped);
        changed.notify_all();
        return;
    }

    // A test must never hang on a plug-in that stopped reading.
    timeval limit { 10, 0 };
    // Each blocked send gives up after this limit, and sendAll then returns false.
    setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof (limit));

    // Greeted before a test can see the connection, so the welcome comes first.
    if (options.welcomeApp.has_value())
        sendAll (fd, welcomeLine (*options.welcomeApp) + options.afterWelcome);

    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    connection->acceptedMs = acceptedMs;

    const std::lock_guard<std::mutex> lock (mutex);
    connection->number = (int) connections.size();
    connections.push_back (connection);
    changed.notify_all();
}

void FakeController::readFrom (Connection& connection)
{
    char chunk[65536];
    // Does not block, since a stuck read would hold up every other connection and job on this
    // thread. The mutex is taken only after the call.
    const auto count = ::recv (connection.fd, chunk, sizeof (chunk), MSG_DONTWAIT);

    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;

    const std::lock_guard<std::mutex> lock (mutex);

    // Zero is an orderly close and any other error, such as a reset, counts as a close too. An
    // unfinished line left in pending is never delivered.
    if (count <= 0)
    {
        connection.open = false;
        closeTimes.push_back (nowMs());
        changed.notify_all();
        return;
    }

    connection.bytes += (size_t) count;
    connection.pending.append (chunk, (size_t) count);
    const auto receivedMs = nowMs();

    // One read may hold several lines or part of one: "A\nB\nC" yields A and B, and C waits in
    // pending. Lines completed by the same read share one receive time.
    for (auto end = connection.pending.find ('\n'); end != std::string::npos; end = connection.pending.find ('\n'))
    {
        auto text = connection.pending.substr (0, end);
        connection.pending.erase (0, end + 1);

        if (! text.empty() && text.back() == '\r')
            text.pop_back();

        received.push_back ({ juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size())),
                              text, receivedMs, connection.number });
        // Runs parallel to received, one flag per line; both grow under the same lock, and waitFor
        // uses one index for the two.
        taken.push_back (false);
    }

    changed.notify_all();
}

// Blocks the caller until the server thread has run the job. Calling it on the server thread, or
// while holding a mutex the job needs, would deadlock.
void FakeController::runOnServer (std::function<void()> job)
{
    auto done = std::make_shared<bool> (false);
    {
        const std::lock_guard<std::mutex> lock (mutex);
        jobs.push_back ([this, job = std::move (job), done] {
            // Runs before the lock below because the job may lock the same mutex itself.
            job();
            const std::lock_guard<std::mutex> jobLock (mutex);
            *done = true;
            changed.notify_all();
        });
    }

    const char wake = 1;
    [[maybe_unused]] const auto written = ::write (wakeFds[1], &wake, 1);

    std::unique_lock<std::mutex> lock (mutex);
    changed.wait (lock, [&] { return *done; });
}

// Counts all accepts since the fixture started, not new ones: after one connection, a second wait
// for 1 returns at once. Dropped connections count as well.
bool FakeController::waitForAccepts (int count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock (mutex);
    return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                             [&] { return (int) connections.size() >= count; });
}

bool FakeController::waitForPeerCloses (int count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock (mutex);
    return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                             [&] { return (int) closeTimes.size() >= count; });
}

std::vector<double> FakeController::acceptTimes() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    std::vector<double> times;

    for (auto& connection : connections)
        times.push_back (connection->acceptedMs);

    return times;
}

std::vector<double> FakeController::peerCloseTimes() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return closeTimes;
}

std::vector<size_t> FakeController::bytesReceived() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    std::vector<size_t> bytes;

    for (auto& connection : connections)
        bytes.push_back (connection->bytes);

    return bytes;
}

std::optional<FakeController::Line> FakeController::waitFor (const juce::String& type, int timeoutMs,
                                                             const std::function<bool (const juce::var&)>& predicate)
{
    // One deadline for the whole call, as accepts, closes and lines of other types also wake the
    // wait and would otherwise restart the time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    std::unique_lock<std::mutex> lock (mutex);
    // Kept across wake-ups, so each call looks at a line once; a new call starts from 0 and finds
    // lines that earlier calls passed over.
    size_t searched = 0;

    for (;;)
    {
        for (; searched < received.size(); ++searched)
        {
            const auto& line = received[searched];

            // A line that is not a JSON object has no "t" and reads as empty text, so it can match
            // only when type is empty.
            if (taken[searched] || (type.isNotEmpty() && line.message["t"].toString() != type))
                continue;

            // Runs with the mutex held, so a predicate must not call fixture methods that lock it,
            // such as lines().
            if (predicate && ! predicate (line.message))
                continue;

            taken[searched] = true;
            return line;
        }

        // A line may arrive just as the time runs out, so the search goes round once more if some
        // are still unseen.
        if (changed.wait_until (lock, deadline) == std::cv_status::timeout && searched == received.size())
            return std::nullopt;
    }
}

bool FakeController::nothingArrivesWithin (int windowMs)
{
    std::unique_lock<std::mutex> lock (mutex);
    // Compares the number of lines only, so accepts and closes in the window do not count as an
    // arrival.
    const auto before = received.size();
    return ! changed.wait_for (lock, std::chrono::milliseconds (windowMs), [&] { return received.size() != before; });
}

std::vector<FakeController::Line> FakeController::lines() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return received;
}

std::shared_ptr<FakeController::Connection> FakeController::newestConnection() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return connections.empty() ? nullptr : connections.back();
}

bool FakeController::sendWelcome (const std::string& app)
{
    return sendRaw (welcomeLine (app));
}

bool FakeController::send (const juce::var& message)
{
    return sendRaw (juce::JSON::toString (message, true).toStdString() + "\n");
}

bool FakeController::sendRaw (const std::string& bytes)
{
    const auto connection = newestConnection();

    if (connection == nullptr)
        return false;

    // Held for the whole write, so messages from two threads do not mix and the socket cannot be
    // closed halfway. Being separate from the main mutex, it lets the server keep reading while a
    // send is stalled. The fd is checked under it because a close may have just set it to -1.
    const std::lock_guard<std::mutex> lock (sendMutex);
    return connection->fd >= 0 && sendAll (connection->fd, bytes);
}

void FakeController::closeConnection()
{
    endNewestConnection (false);
}

void FakeController::resetConnection()
{
    endNewestConnection (true);
}

void FakeController::endNewestConnection (bool reset)
{
    const auto connection = newestConnection();

    if (connection == nullptr || connection->fd < 0)
        return;

    // On the server thread, so the socket is never closed while it is polled.
    runOnServer ([this, connection, reset] {
        const std::lock_guard<std::mutex> sendLock (sendMutex);

        if (reset)
        {
            // Lingering switched on with a time of zero makes close drop unsent data and send RST
            // instead of FIN.
            const linger abort { 1, 0 };
            setsockopt (connection->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof (abort));
        }

        ::close (connection->fd);
        // Cleared before sendMutex is released, so a later send fails instead of writing to an
        // unrelated descriptor that reuses the number.
        connection->fd = -1;

        const std::lock_guard<std::mutex> lock (mutex);
        connection->open = false;
    });
}

// Text that is not Base64 gives ok false with zero sizes, and so do bytes that no image format
// recognises.
FakeController::DecodedImage FakeController::decodeImage (const juce::String& base64)
{
    DecodedImage result;
    juce::MemoryOutputStream bytes;

    if (! juce::Base64::convertFromBase64 (bytes, base64))
        return result;

    result.image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getDataSize());
    result.ok = result.image.isValid();
    result.width = result.image.getWidth();
    result.height = result.image.getHeight();
    return result;
}

ClosedLoopbackPort::ClosedLoopbackPort()
{
    // The descriptor is held until destruction, which keeps the port reserved; the kernel picks
    // the number, so it is read back after the bind.
    fd = closeOnExec (::socket (AF_INET, SOCK_STREAM, 0));
    auto address = loopbackAddress (0);

    if (fd < 0 || bind (fd, (sockaddr*) &address, sizeof (address)) != 0)
        throw std::runtime_error ("cannot bind a loopback port");

    boundPort = boundPortOf (fd);
}

ClosedLoopbackPort::~ClosedLoopbackPort()
{
    ::close (fd);
}

std::unique_ptr<OtherUserController> OtherUserController::start()
{
    if (geteuid() != 0)
        return nullptr;

    const auto* account = getpwnam ("nobody");

    if (account == nullptr)
        return nullptr;

    const uid_t uid = account->pw_uid;
    const gid_t gid = account->pw_gid;
    // Built before the fork: another thread may hold the allocator's lock at that moment, and in
    // the child nobody would ever release it.
    const auto welcome = welcomeLine (BV3N_CONTROLLER_APP);

    // The child first writes its port as 4 bytes, then one 8-byte total for each connection that
    // ends.
    int report[2];

    if (pipe (report) != 0)
        return nullptr;

    closeOnExec (report[0]);
    closeOnExec (report[1]);

    const pid_t pid = fork();

    if (pid < 0)
        return nullptr;

    if (pid == 0)
    {
        // Child: system calls only from here on.
        ::close (report[0]);

        // Groups and gid must change before the uid, because after setuid the process no longer
        // has the right to change them.
        if (setgroups (0, nullptr) != 0 || setgid (gid) != 0 || setuid (uid) != 0)
            _exit (1);

        const int listener = ::socket (AF_INET, SOCK_STREAM, 0);
        auto address = loopbackAddress (0);

        if (listener < 0 || bind (listener, (sockaddr*) &address, sizeof (address)) != 0 || listen (listener, 8) != 0)
            _exit (2);

        const int32_t port = boundPortOf (listener);

        if (::write (report[1], &port, sizeof (port)) != (ssize_t) sizeof (port))
            _exit (3);

        for (;;)
        {
            const int fd = ::accept (listener, nullptr, nullptr);

            if (fd < 0)
                continue;

            // Four seconds without data make recv fail, so a connection the peer leaves open but
            // idle also ends and is reported.
            const timeval limit { 4, 0 };
            setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));
            sendAll (fd, welcome);

            int64_t total = 0;
            char chunk[4096];

            for (;;)
            {
                const auto count = ::recv (fd, chunk, sizeof (chunk), 0);

                if (count <= 0)
                    break;

                total += count;
            }

            ::close (fd);

            if (::write (report[1], &total, sizeof (total)) != (ssize_t) sizeof (total))
                _exit (4);
        }
    }

    ::close (report[1]);

    // From here the object owns the child and the pipe's read end, so an early return kills and
    // reaps the child. The constructor is private, which rules out make_unique.
    std::unique_ptr<OtherUserController> controller (new OtherUserController());
    controller->child = pid;
    controller->reportFd = report[0];
    controller->childUid = uid;

    int32_t port = 0;
    pollfd ready { report[0], POLLIN, 0 };

    // A child that exits before reporting closes the last write end, so the read returns 0 instead
    // of 4 bytes and start() gives null without waiting out the 5 seconds.
    if (poll (&ready, 1, 5000) != 1 || ::read (report[0], &port, sizeof (port)) != (ssize_t) sizeof (port))
        return nullptr;

    controller->listenPort = port;
    return controller;
}

OtherUserController::~OtherUserController()
{
    if (child > 0)
    {
        ::kill (child, SIGKILL);
        // Collects the killed child, which would otherwise remain as a zombie until the test
        // program ends.
        waitpid (child, nullptr, 0);
    }

    if (reportFd >= 0)
        ::close (reportFd);
}

// Takes one report per call, in the order the connections ended; those that ended earlier wait in
// the pipe. Gives none on a time-out or when the child is gone.
std::optional<long> OtherUserController::waitForConnectionEnd (int timeoutMs)
{
    pollfd ready { reportFd, POLLIN, 0 };
    int64_t total = 0;

    if (poll (&ready, 1, timeoutMs) != 1 || ::read (reportFd, &total, sizeof (total)) != (ssize_t) sizeof (total))
        return std::nullopt;

    return (long) total;
}

std::optional<uid_t> listeningSocketOwner (int port)
{
    // Columns: sl, local address, remote address, state (0A listening), queues, timer, retransmits, uid.
    for (const char* table : { "/proc/net/tcp", "/proc/net/tcp6" })
    {
        std::ifstream file (table);
        std::string line;
        // Skips the row of column titles.
        std::getline (file, line);

        while (std::getline (file, line))
        {
            std::istringstream fields (line);
            std::string slot, local, remote, state, queues, timer, retransmits;
            unsigned long uid = 0;

            if (! (fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
                continue;

            // The port is the hexadecimal part after the last colon: 0100007F:1F90 gives 1F90,
            // which is 8080.
            const auto colon = local.rfind (':');

            if (state == "0A" && colon != std::string::npos && std::stoi (local.substr (colon + 1), nullptr, 16) == port)
                return (uid_t) uid;
        }
    }

    return std::nullopt;
}
} // namespace bv3ntest
