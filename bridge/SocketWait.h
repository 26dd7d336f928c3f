#pragma once

#include <juce_core/juce_core.h>

// The outcome of waiting on a connected socket: 1 ready, 0 time-out, -1 failed, with
// the reason the system gave at the moment of the failure.
struct SocketWait
{
    int ready = 0;
    juce::String failure;
};

// Waits up to timeoutMs for the socket to become readable (or writable). A pending
// socket error counts as a failure and is reported (and cleared) here.
SocketWait waitForSocket (int handle, bool forReading, int timeoutMs);

// True when the peer has already ended the connection (its FIN or reset arrived).
bool socketPeerHasClosed (int handle);
