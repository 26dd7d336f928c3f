#pragma once

#include <sys/types.h>

#include <optional>

// The user that owns the socket at the other end of a connected loopback TCP
// socket, found through the system's socket tables; none when it cannot be found.
std::optional<uid_t> loopbackPeerOwner (int socketHandle);
