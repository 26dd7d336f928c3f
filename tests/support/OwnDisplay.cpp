#include "support/OwnDisplay.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__linux__)
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace bv3ntest
{
namespace
{
bool onOwnDisplay = false;
} // namespace

bool OwnDisplay::active()
{
    return onOwnDisplay;
}

#if defined(__linux__)
namespace
{
// The server writes its display number and a newline to this descriptor once it listens.
constexpr int displayNumberFd = 3;

[[noreturn]] void runServer (int writeEnd)
{
    // Killed with this process even when it aborts, so no server outlives its test.
    prctl (PR_SET_PDEATHSIG, SIGKILL);

    // Its output would hold the test runner's pipes open after the test has ended.
    const int devNull = open ("/dev/null", O_RDWR);
    dup2 (devNull, STDIN_FILENO);
    dup2 (devNull, STDOUT_FILENO);
    dup2 (devNull, STDERR_FILENO);

    if (writeEnd == displayNumberFd)
        fcntl (writeEnd, F_SETFD, 0);
    else
        dup2 (writeEnd, displayNumberFd);

    execlp ("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
            static_cast<char*> (nullptr));
    _exit (127);
}

std::string readDisplayNumber (int readEnd)
{
    std::string number;
    pollfd waiting { readEnd, POLLIN, 0 };

    while (poll (&waiting, 1, 30000) > 0)
    {
        char c = 0;
        if (read (readEnd, &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    return number;
}
} // namespace

OwnDisplay::OwnDisplay()
{
    const char* wanted = std::getenv ("BV3N_TEST_OWN_DISPLAY");
    if (wanted == nullptr || *wanted == '\0')
        return;

    started = false;
    int ends[2];
    if (pipe2 (ends, O_CLOEXEC) != 0)
    {
        std::perror ("own display: pipe");
        return;
    }

    serverPid = fork();
    if (serverPid == 0)
        runServer (ends[1]);

    close (ends[1]);
    const auto number = serverPid > 0 ? readDisplayNumber (ends[0]) : std::string();
    close (ends[0]);

    if (number.empty())
    {
        std::fprintf (stderr, "own display: Xvfb did not start (is it installed?)\n");
        return;
    }

    setenv ("DISPLAY", (":" + number).c_str(), 1);
    started = true;
    onOwnDisplay = true;
}

OwnDisplay::~OwnDisplay()
{
    if (serverPid <= 0)
        return;

    onOwnDisplay = false;
    kill (serverPid, SIGTERM);
    while (waitpid (serverPid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}
#else
OwnDisplay::OwnDisplay() = default;
OwnDisplay::~OwnDisplay() = default;
#endif
} // namespace bv3ntest
