#include "update/ProgramRun.h"

#include "processor/Utf8Text.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#if JUCE_MAC
 #include <crt_externs.h>
#else
extern char** environ;
#endif

namespace fwc::upd
{
namespace
{
constexpr int stepMs = 20;
constexpr int killedReapMs = 1000;
constexpr size_t readBudgetWhileRunning = 65536;

char** currentEnvironment()
{
#if JUCE_MAC
    // A plug-in bundle has no direct access to environ.
    return *_NSGetEnviron();
#else
    return environ;
#endif
}

void addDescriptorFlag (int fd, int getCommand, int setCommand, int flag)
{
    const auto flags = ::fcntl (fd, getCommand);

    if (flags >= 0)
        ::fcntl (fd, setCommand, flags | flag);
}

enum class Drained
{
    Empty,
    More,
    Ended
};

// Reads what the pipe holds now, up to the budget; the first keepBytes are kept.
Drained drain (int fd, juce::MemoryBlock& kept, size_t keepBytes, size_t budget)
{
    char chunk[4096];
    size_t taken = 0;

    while (taken < budget)
    {
        const auto n = ::read (fd, chunk, sizeof (chunk));

        if (n > 0)
        {
            if (kept.getSize() < keepBytes)
                kept.append (chunk, juce::jmin ((size_t) n, keepBytes - kept.getSize()));

            taken += (size_t) n;
            continue;
        }

        if (n < 0 && errno == EINTR)
            continue;

        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Drained::Empty : Drained::Ended;
    }

    return Drained::More;
}

ProgramResult::Ending endingOf (int status)
{
    if (WIFEXITED (status))
        return ProgramResult::Exited;

    return WIFSIGNALED (status) ? ProgramResult::Signalled : ProgramResult::NotReaped;
}

// The child keeps only what the file actions set up as its standard streams: a
// descriptor of the host (a controller connection, another program's pipe) must not
// live on in it or in whatever it starts.
void closeInheritedDescriptors (posix_spawn_file_actions_t& actions, short& flags)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    juce::ignoreUnused (flags);
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);
#elif defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
    juce::ignoreUnused (actions);
    flags |= (short) POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
    // Descriptors opened by other threads after this scan are not closed.
    juce::ignoreUnused (flags);
    const auto limit = juce::jlimit (256L, 65536L, ::sysconf (_SC_OPEN_MAX));

    for (int fd = STDERR_FILENO + 1; fd < (int) limit; ++fd)
        if (::fcntl (fd, F_GETFD) != -1)
            posix_spawn_file_actions_addclose (&actions, fd);
#endif
}

// Both ends close-on-exec from the start, so no program another thread starts
// meanwhile inherits them.
bool makeOutputPipe (int ends[2])
{
#if JUCE_MAC
    // No pipe2 here; our own spawns close the ends anyway.
    if (::pipe (ends) != 0)
        return false;

    addDescriptorFlag (ends[0], F_GETFD, F_SETFD, FD_CLOEXEC);
    addDescriptorFlag (ends[1], F_GETFD, F_SETFD, FD_CLOEXEC);
    return true;
#else
    return ::pipe2 (ends, O_CLOEXEC) == 0;
#endif
}

pid_t spawn (const juce::StringArray& command, bool ownGroup, int outputEnd)
{
    std::vector<std::string> texts;

    for (const auto& text : command)
        texts.push_back (text.toStdString());

    std::vector<char*> argv;

    for (auto& text : texts)
        argv.push_back (text.data());

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attributes);

    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    if (outputEnd >= 0)
    {
        posix_spawn_file_actions_adddup2 (&actions, outputEnd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, outputEnd, STDERR_FILENO);
    }
    else
    {
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }

    short flags = 0;
    closeInheritedDescriptors (actions, flags);

    // Its own process group, so a kill reaches whatever it started too.
    if (ownGroup)
    {
        flags |= (short) POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup (&attributes, 0);
    }

    posix_spawnattr_setflags (&attributes, flags);

    pid_t pid = -1;
    const auto error = ::posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), currentEnvironment());

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    return error == 0 ? pid : -1;
}

// True once the program is reaped, or is not ours to reap, within the time given.
bool reapWithin (pid_t pid, int& status, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

    for (;;)
    {
        const auto reaped = ::waitpid (pid, &status, WNOHANG);

        if (reaped == pid || (reaped < 0 && errno != EINTR))
            return true;

        if (std::chrono::steady_clock::now() >= end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

// Reaps the programs startProgram left running, on a thread that exists only while
// there are any, so none stays a zombie and no caller waits for one.
class ChildReaper
{
public:
    using WhenEnded = std::function<void (const ProgramResult&)>;

    static ChildReaper& instance()
    {
        static ChildReaper reaper;
        return reaper;
    }

    ~ChildReaper()
    {
        {
            const std::lock_guard<std::mutex> sl (mutex);
            stopping = true;
        }

        wake.notify_all();

        if (thread.joinable())
            thread.join();
    }

    void watch (pid_t pid, WhenEnded whenEnded)
    {
        const std::lock_guard<std::mutex> sl (mutex);
        children.push_back ({ pid, std::move (whenEnded) });

        if (running || stopping)
            return;

        // A thread that found nothing left to watch has ended or is ending.
        if (thread.joinable())
            thread.join();

        running = true;
        thread = std::thread ([this] { run(); });
    }

private:
    static constexpr int pollMs = 100;

    struct Child
    {
        pid_t pid;
        WhenEnded whenEnded;
    };

    void run()
    {
        std::unique_lock<std::mutex> sl (mutex);

        while (! stopping && ! children.empty())
        {
            std::vector<std::pair<Child, ProgramResult>> ended;

            for (auto it = children.begin(); it != children.end();)
            {
                int status = 0;
                const auto reaped = ::waitpid (it->pid, &status, WNOHANG);

                if (reaped == 0 || (reaped < 0 && errno == EINTR))
                {
                    ++it;
                    continue;
                }

                // Not ours to reap any more (the host ignores SIGCHLD): how it ended is unknown.
                ProgramResult result;
                result.ending = reaped == it->pid ? endingOf (status) : ProgramResult::NotReaped;

                if (result.ending == ProgramResult::Exited)
                    result.exitCode = WEXITSTATUS (status);

                ended.emplace_back (std::move (*it), result);
                it = children.erase (it);
            }

            if (! ended.empty())
            {
                sl.unlock();

                for (const auto& [child, result] : ended)
                    if (child.whenEnded)
                        child.whenEnded (result);

                sl.lock();
                continue;
            }

            wake.wait_for (sl, std::chrono::milliseconds (pollMs), [this] { return stopping; });
        }

        running = false;
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Child> children;
    std::thread thread;
    bool running = false;
    bool stopping = false;
};
} // namespace

ProgramResult runProgram (const juce::StringArray& command, const ProgramOptions& options)
{
    ProgramResult result;

    if (command.isEmpty() || command[0].isEmpty())
        return result;

    int pipeEnds[2] = { -1, -1 };

    if (options.collectOutput && ! makeOutputPipe (pipeEnds))
        return result;

    const auto pid = spawn (command, options.killGroup, pipeEnds[1]);
    auto readEnd = pipeEnds[0];

    if (pipeEnds[1] >= 0)
        ::close (pipeEnds[1]);

    if (pid <= 0)
    {
        if (readEnd >= 0)
            ::close (readEnd);

        return result;
    }

    if (readEnd >= 0)
        addDescriptorFlag (readEnd, F_GETFL, F_SETFL, O_NONBLOCK);

    const auto started = std::chrono::steady_clock::now();
    juce::MemoryBlock kept;
    int status = 0;

    for (;;)
    {
        const auto reaped = ::waitpid (pid, &status, WNOHANG);

        if (reaped == pid)
        {
            result.ending = endingOf (status);
            break;
        }

        if (reaped < 0 && errno != EINTR)
        {
            // Reaped by someone else, or the host ignores SIGCHLD: how it ended is unknown.
            result.ending = ProgramResult::NotReaped;
            break;
        }

        const auto elapsed = std::chrono::steady_clock::now() - started;
        auto cutShort = ProgramResult::NotStarted;

        if (options.shouldStop && options.shouldStop())
            cutShort = ProgramResult::Stopped;
        else if (elapsed >= std::chrono::milliseconds (options.timeoutMs))
            cutShort = ProgramResult::TimedOut;

        if (cutShort != ProgramResult::NotStarted)
        {
            ::kill (options.killGroup ? -pid : pid, SIGKILL);

            // Gone at once as a rule; one the system still holds (a hung disk) is left to
            // the reaper, so neither a stop nor a time-out waits on it.
            if (! reapWithin (pid, status, killedReapMs))
                ChildReaper::instance().watch (pid, {});

            result.ending = cutShort;
            break;
        }

        if (readEnd < 0)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (stepMs));
            continue;
        }

        pollfd entry { readEnd, POLLIN, 0 };

        if (::poll (&entry, 1, stepMs) > 0
            && drain (readEnd, kept, options.keepBytes, readBudgetWhileRunning) == Drained::Ended)
        {
            ::close (readEnd);
            readEnd = -1;
        }
    }

    // What it wrote before it ended is in the pipe now; a leftover child holding the
    // pipe open is not waited for.
    if (readEnd >= 0)
    {
        drain (readEnd, kept, options.keepBytes, options.keepBytes + readBudgetWhileRunning);
        ::close (readEnd);
    }

    if (result.ending == ProgramResult::Exited)
        result.exitCode = WEXITSTATUS (status);

    // Output that is not well-formed UTF-8 reads as none, so a check of it fails.
    result.output = utf8Text (kept.getData(), kept.getSize()).value_or (juce::String());
    return result;
}

bool startProgram (const juce::StringArray& command, std::function<void (const ProgramResult&)> whenEnded)
{
    if (command.isEmpty() || command[0].isEmpty())
        return false;

    const auto pid = spawn (command, true, -1);

    if (pid <= 0)
        return false;

    ChildReaper::instance().watch (pid, std::move (whenEnded));
    return true;
}
} // namespace fwc::upd
