/*
 * Moves and clicks the X server's pointer through the XTEST extension, looking up the X functions
 * at run time so the program need not link to them. The constructor opens a connection and notes
 * where the pointer stands; moveTo() and click() send events over it, and the destructor puts the
 * pointer back before closing it. On other platforms than Linux, both calls just return false.
 */
#include "support/ServerPointer.h"

#if defined(__linux__)
#include <dlfcn.h>

namespace bv3ntest
{
namespace
{
template <typename Function>
Function symbol (void* library, const char* name)
{
    // A library that did not load gives null here, so callers test only the function pointer.
    return library != nullptr ? reinterpret_cast<Function> (dlsym (library, name)) : nullptr;
}

using CloseDisplay = int (*) (void*);
} // namespace

ServerPointer::ServerPointer()
{
    x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    xtst = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);

    using OpenDisplay = void* (*) (const char*);
    using QueryExtension = int (*) (void*, int*, int*, int*, int*);
    const auto openDisplay = symbol<OpenDisplay> (x11, "XOpenDisplay");
    const auto queryExtension = symbol<QueryExtension> (xtst, "XTestQueryExtension");

    if (openDisplay == nullptr || queryExtension == nullptr)
        return;

    // A null name means the display in DISPLAY, read at this moment, so the variable must be set
    // before construction.
    display = openDisplay (nullptr);

    int event = 0, error = 0, major = 0, minor = 0;
    // A server without XTEST cannot take the events. Clearing display makes moveTo(), click() and
    // the destructor do nothing.
    if (display != nullptr && ! queryExtension (display, &event, &error, &major, &minor))
    {
        symbol<CloseDisplay> (x11, "XCloseDisplay") (display);
        display = nullptr;
        return;
    }

    using DefaultRoot = unsigned long (*) (void*);
    using QueryPointer = int (*) (void*, unsigned long, unsigned long*, unsigned long*, int*, int*, int*, int*,
                                  unsigned int*);
    const auto defaultRoot = symbol<DefaultRoot> (x11, "XDefaultRootWindow");
    const auto queryPointer = symbol<QueryPointer> (x11, "XQueryPointer");
    unsigned long root = 0, child = 0;
    int x = 0, y = 0, windowX = 0, windowY = 0;
    unsigned int buttons = 0;

    // XQueryPointer returns 0 when the pointer is on another screen than this root window; no
    // position is noted then, and the destructor moves nothing.
    if (display != nullptr && defaultRoot != nullptr && queryPointer != nullptr
        && queryPointer (display, defaultRoot (display), &root, &child, &x, &y, &windowX, &windowY, &buttons) != 0)
        startedAt = juce::Point<int> (x, y);
}

// The libraries stay loaded, as in WindowManagerAtoms: they keep process-wide caches.
ServerPointer::~ServerPointer()
{
    if (display == nullptr)
        return;

    if (startedAt.has_value())
        moveTo (*startedAt);

    symbol<CloseDisplay> (x11, "XCloseDisplay") (display);
}

bool ServerPointer::moveTo (juce::Point<int> screen)
{
    using FakeMotion = int (*) (void*, int, int, int, unsigned long);
    using Sync = int (*) (void*, int);
    const auto fakeMotion = symbol<FakeMotion> (xtst, "XTestFakeMotionEvent");
    // Xlib buffers requests; XSync sends them and waits until the server has processed them.
    const auto sync = symbol<Sync> (x11, "XSync");

    // Screen -1 is the one the pointer is on; a delay of 0 sends the event at once.
    return display != nullptr && fakeMotion != nullptr && sync != nullptr
           && fakeMotion (display, -1, screen.x, screen.y, 0) != 0 && sync (display, 0) != 0;
}

bool ServerPointer::click (juce::Point<int> screen)
{
    using FakeButton = int (*) (void*, unsigned int, int, unsigned long);
    using Sync = int (*) (void*, int);
    const auto fakeButton = symbol<FakeButton> (xtst, "XTestFakeButtonEvent");
    const auto sync = symbol<Sync> (x11, "XSync");

    // Both functions are checked before the move, so a click that cannot be sent leaves the
    // pointer where it was.
    if (fakeButton == nullptr || sync == nullptr || ! moveTo (screen))
        return false;

    constexpr unsigned int leftButton = 1;
    // Press (1), then release (0), both at the position just reached.
    return fakeButton (display, leftButton, 1, 0) != 0 && fakeButton (display, leftButton, 0, 0) != 0
           && sync (display, 0) != 0;
}
} // namespace bv3ntest
#else
namespace bv3ntest
{
ServerPointer::ServerPointer() = default;
ServerPointer::~ServerPointer() = default;
bool ServerPointer::click (juce::Point<int>) { return false; }
bool ServerPointer::moveTo (juce::Point<int>) { return false; }
} // namespace bv3ntest
#endif
