// Test windows run on a bare X server (Xvfb) with no window manager. The framework only
// looks up, and never creates, some window-manager atoms; on a bare server they are
// missing and it sends them as None, which the server rejects with a fatal error.
// Naming them before the framework connects makes them exist; this connection stays open
// until the test run ends, as a bare server forgets its atoms when its last client leaves.
#include "support/WindowAtoms.h"

#if defined(__linux__)
#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>

namespace bv3ntest
{
WindowManagerAtoms::WindowManagerAtoms (bool parkPointer)
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;

    x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return;

    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));

    if (openDisplay != nullptr && internAtom != nullptr && closeDisplay != nullptr)
        if ((display = openDisplay (nullptr)) != nullptr)
        {
            for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                                "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                                "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                                "_WIN_HINTS", "KWM_WIN_DECORATION", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE" })
                internAtom (display, name, 0);

            if (parkPointer)
                movePointerToTheFarCorner();
        }
}

void WindowManagerAtoms::movePointerToTheFarCorner()
{
    using RootWindow = unsigned long (*) (void*);
    using DefaultScreen = int (*) (void*);
    using DisplaySize = int (*) (void*, int);
    using WarpPointer = int (*) (void*, unsigned long, unsigned long, int, int, unsigned, unsigned, int, int);
    using Sync = int (*) (void*, int);
    auto rootWindow = reinterpret_cast<RootWindow> (dlsym (x11, "XDefaultRootWindow"));
    auto defaultScreen = reinterpret_cast<DefaultScreen> (dlsym (x11, "XDefaultScreen"));
    auto displayWidth = reinterpret_cast<DisplaySize> (dlsym (x11, "XDisplayWidth"));
    auto displayHeight = reinterpret_cast<DisplaySize> (dlsym (x11, "XDisplayHeight"));
    auto warpPointer = reinterpret_cast<WarpPointer> (dlsym (x11, "XWarpPointer"));
    auto sync = reinterpret_cast<Sync> (dlsym (x11, "XSync"));

    if (rootWindow == nullptr || defaultScreen == nullptr || displayWidth == nullptr || displayHeight == nullptr
        || warpPointer == nullptr || sync == nullptr)
        return;

    const int screen = defaultScreen (display);
    warpPointer (display, 0, rootWindow (display), 0, 0, 0, 0, displayWidth (display, screen) - 1,
                 displayHeight (display, screen) - 1);
    sync (display, 0);
}

// The library stays loaded: it keeps process-wide caches, which the leak checker at
// exit would report as lost once the library's own memory is unmapped.
WindowManagerAtoms::~WindowManagerAtoms()
{
    if (display != nullptr)
        closeDisplay (display);
}
} // namespace bv3ntest
#else
namespace bv3ntest
{
WindowManagerAtoms::WindowManagerAtoms (bool) {}
WindowManagerAtoms::~WindowManagerAtoms() = default;
} // namespace bv3ntest
#endif
