#pragma once

namespace bv3ntest
{
// While one exists, libcurl refuses CURLOPT_QUICK_EXIT in this program, as a libcurl older
// than 7.87 does, so the product takes the road it takes there. The test program is linked
// with --wrap=curl_easy_setopt (tests/CMakeLists.txt): every call of it, the product's
// archive included, passes QuickExitRefusal.cpp first.
class QuickExitRefusal
{
public:
    explicit QuickExitRefusal (bool active = true);
    ~QuickExitRefusal();

    QuickExitRefusal (const QuickExitRefusal&) = delete;
    QuickExitRefusal& operator= (const QuickExitRefusal&) = delete;

    // Refusals given since the program started; a test sees the wrap is in place.
    static int given();

private:
    bool active;
};
} // namespace bv3ntest
