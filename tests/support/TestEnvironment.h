#pragma once

#include <string>

namespace bv3ntest
{
// Points HOME at a fresh temporary folder for the life of the test run, so no
// test reads or writes the real user's home, and removes it afterwards. TMPDIR points
// into it too, so what the product or a test puts in the temporary folder goes with it. The
// user-folder lookups point there too, and a bridge.json there disables the
// bridge of every instance that a test does not configure otherwise.
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();

    TestEnvironment (const TestEnvironment&) = delete;
    TestEnvironment& operator= (const TestEnvironment&) = delete;

    static const std::string& home();

    // Points the password-database home, the system's home folder and the user's
    // application data folder into home(); tests that change them call this after.
    static void useTestHomeFolders();

private:
    // An environment value as it was before the run, put back after it.
    struct Saved
    {
        const char* name;
        std::string value;
        bool had = false;
    };
    Saved savedHome { "HOME", {}, false }, savedTemporary { "TMPDIR", {}, false };
};
} // namespace bv3ntest
