#include "bridge/SocketWait.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace
{
juce::String errorText (int error)
{
    return juce::String (std::strerror (error)) + " (errno " + juce::String (error) + ")";
}
} // namespace

SocketWait waitForSocket (int handle, bool forReading, int timeoutMs)
{
    if (handle < 0)
        return { -1, "the socket is closed" };

    const short events = forReading ? POLLIN : POLLOUT;
    pollfd entry { handle, events, 0 };
    int result = 0;

    do
        result = poll (&entry, 1, timeoutMs);
    while (result < 0 && errno == EINTR);

    if (result < 0)
        return { -1, "poll failed: " + errorText (errno) };

    // Read once: the system clears the pending error as it reports it.
    int pending = 0;
    socklen_t length = sizeof (pending);

    if (getsockopt (handle, SOL_SOCKET, SO_ERROR, &pending, &length) != 0)
        return { -1, "the socket's state could not be read: " + errorText (errno) };

    if (pending != 0)
        return { -1, errorText (pending) };

    if ((entry.revents & POLLNVAL) != 0)
        return { -1, "the socket is not open" };

    return { (entry.revents & (events | POLLHUP | POLLERR)) != 0 ? 1 : 0, {} };
}

bool socketPeerHasClosed (int handle)
{
#if defined(__linux__) && defined(TCP_INFO)
    tcp_info info {};
    socklen_t length = sizeof (info);

    // Established until the peer's FIN (close-wait) or reset (closed) arrives.
    if (getsockopt (handle, IPPROTO_TCP, TCP_INFO, &info, &length) == 0)
        return info.tcpi_state != TCP_ESTABLISHED;
#endif

    sockaddr_storage peer {};
    socklen_t peerLength = sizeof (peer);

    if (getpeername (handle, (sockaddr*) &peer, &peerLength) != 0)
        return true;

    // Elsewhere an end of stream tells, when nothing of the peer's still waits to be read.
    char byte = 0;
    return recv (handle, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}
