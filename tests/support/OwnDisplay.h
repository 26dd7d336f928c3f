#pragma once

namespace bv3ntest
{
// With BV3N_TEST_OWN_DISPLAY set, starts a virtual X server for this test process alone
// and points DISPLAY at it, so window tests run side by side, each with the keyboard
// focus of its own display. The server ends with this object, or with the process.
class OwnDisplay
{
public:
    OwnDisplay();
    ~OwnDisplay();

    OwnDisplay (const OwnDisplay&) = delete;
    OwnDisplay& operator= (const OwnDisplay&) = delete;

    // False when a display was asked for and could not be started (said on stderr).
    bool ok() const { return started; }

    // True when this process runs on a display of its own.
    bool isOwn() const { return serverPid > 0 && started; }

    // True when the process runs on a display an OwnDisplay started: only there may a
    // test move the server's pointer, which elsewhere is a person's.
    static bool active();

private:
    int serverPid = -1;
    bool started = true;
};
} // namespace bv3ntest
