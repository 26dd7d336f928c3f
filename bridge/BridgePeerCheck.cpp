#include "bridge/BridgePeerCheck.h"

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#if JUCE_LINUX
 #include <fstream>
 #include <sstream>
#elif JUCE_MAC
 #include <libproc.h>
 #include <sys/proc_info.h>
 #include <vector>
#endif

namespace
{
struct Endpoint
{
    std::array<unsigned char, 16> address {}; // IPv6, IPv4 addresses mapped (::ffff:a.b.c.d)
    int port = 0;
};

std::optional<Endpoint> endpointOf (const sockaddr_storage& storage)
{
    Endpoint endpoint;

    if (storage.ss_family == AF_INET)
    {
        const auto& v4 = reinterpret_cast<const sockaddr_in&> (storage);
        endpoint.address[10] = 0xff;
        endpoint.address[11] = 0xff;
        std::memcpy (endpoint.address.data() + 12, &v4.sin_addr, 4);
        endpoint.port = ntohs (v4.sin_port);
        return endpoint;
    }

    if (storage.ss_family == AF_INET6)
    {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&> (storage);
        std::memcpy (endpoint.address.data(), &v6.sin6_addr, 16);
        endpoint.port = ntohs (v6.sin6_port);
        return endpoint;
    }

    return std::nullopt;
}

bool ends (int handle, Endpoint& local, Endpoint& remote)
{
    sockaddr_storage localAddress {}, remoteAddress {};
    socklen_t localLength = sizeof (localAddress), remoteLength = sizeof (remoteAddress);

    if (getsockname (handle, (sockaddr*) &localAddress, &localLength) != 0
        || getpeername (handle, (sockaddr*) &remoteAddress, &remoteLength) != 0)
        return false;

    const auto l = endpointOf (localAddress);
    const auto r = endpointOf (remoteAddress);

    if (! l || ! r)
        return false;

    local = *l;
    remote = *r;
    return true;
}

#if JUCE_LINUX
bool isMappedV4 (const Endpoint& endpoint)
{
    static constexpr unsigned char prefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };
    return std::memcmp (endpoint.address.data(), prefix, 12) == 0;
}

// The kernel prints each 32-bit word of an address as it lies in memory, in hex,
// and the port as a hex number.
std::string tableText (const Endpoint& endpoint, bool v6)
{
    std::string text;
    char word[16];

    for (size_t offset = v6 ? 0 : 12; offset < 16; offset += 4)
    {
        uint32_t value = 0;
        std::memcpy (&value, endpoint.address.data() + offset, 4);
        std::snprintf (word, sizeof (word), "%08X", value);
        text += word;
    }

    std::snprintf (word, sizeof (word), ":%04X", endpoint.port);
    return text + word;
}

std::optional<uid_t> ownerInTable (const char* path, const std::string& peerLocal, const std::string& peerRemote)
{
    std::ifstream file (path);
    std::string line;
    std::getline (file, line); // column titles

    // Columns: slot, local address, remote address, state, queues, timer, retransmits, uid.
    while (std::getline (file, line))
    {
        std::istringstream fields (line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned long uid = 0;

        if (! (fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;

        // 01 established, 03 the listener's half not yet complete (it carries the
        // listener's owner); a peer that already closed is no controller to trust.
        if ((state == "01" || state == "03") && local == peerLocal && remote == peerRemote)
            return (uid_t) uid;
    }

    return std::nullopt;
}
#endif
} // namespace

std::optional<uid_t> loopbackPeerOwner (int socketHandle)
{
    Endpoint local, remote;

    if (! ends (socketHandle, local, remote))
        return std::nullopt;

#if JUCE_LINUX
    // The peer's own entry has our remote end as its local end. Right after connect
    // the peer's half may not be listed yet, so look again briefly.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        if (attempt > 0)
            juce::Thread::sleep (5);

        if (isMappedV4 (local) && isMappedV4 (remote))
            if (auto owner = ownerInTable ("/proc/net/tcp", tableText (remote, false), tableText (local, false)))
                return owner;

        if (auto owner = ownerInTable ("/proc/net/tcp6", tableText (remote, true), tableText (local, true)))
            return owner;
    }

    return std::nullopt;
#elif JUCE_MAC
    // Only the processes this user may inspect are listed, so another user's
    // listener is never found and the caller refuses it.
    const int count = proc_listallpids (nullptr, 0);

    if (count <= 0)
        return std::nullopt;

    std::vector<pid_t> pids ((size_t) count + 64);
    const int listed = proc_listallpids (pids.data(), (int) (pids.size() * sizeof (pid_t)));

    for (int p = 0; p < listed && p < (int) pids.size(); ++p)
    {
        const auto pid = pids[(size_t) p];
        const int bytes = proc_pidinfo (pid, PROC_PIDLISTFDS, 0, nullptr, 0);

        if (bytes <= 0)
            continue;

        std::vector<proc_fdinfo> fds ((size_t) bytes / sizeof (proc_fdinfo) + 16);
        const int filled = proc_pidinfo (pid, PROC_PIDLISTFDS, 0, fds.data(), (int) (fds.size() * sizeof (proc_fdinfo)));

        for (int f = 0; f < filled / (int) sizeof (proc_fdinfo); ++f)
        {
            if (fds[(size_t) f].proc_fdtype != PROX_FDTYPE_SOCKET)
                continue;

            socket_fdinfo info {};

            if (proc_pidfdinfo (pid, fds[(size_t) f].proc_fd, PROC_PIDFDSOCKETINFO, &info, sizeof (info)) != (int) sizeof (info)
                || info.psi.soi_kind != SOCKINFO_TCP)
                continue;

            const auto& tcpEnds = info.psi.soi_proto.pri_tcp.tcpsi_ini;

            if (ntohs ((uint16_t) tcpEnds.insi_lport) != remote.port || ntohs ((uint16_t) tcpEnds.insi_fport) != local.port)
                continue;

            proc_bsdinfo process {};

            if (proc_pidinfo (pid, PROC_PIDTBSDINFO, 0, &process, sizeof (process)) == (int) sizeof (process))
                return (uid_t) process.pbi_uid;
        }
    }

    return std::nullopt;
#else
    return std::nullopt;
#endif
}
