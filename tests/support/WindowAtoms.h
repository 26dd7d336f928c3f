#pragma once

namespace bv3ntest
{
// Names the window-manager atoms the framework expects on the display in DISPLAY, and
// keeps them alive while this object lives. Made before the framework connects.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

private:
    using CloseDisplay = int (*) (void*);
    void* x11 = nullptr;
    void* display = nullptr;
    CloseDisplay closeDisplay = nullptr;
};
} // namespace bv3ntest
