#pragma once

namespace bv3ntest
{
// Names the window-manager atoms the framework expects on the display in DISPLAY, and
// keeps them alive while this object lives. Made before the framework connects. On a
// display of the test's own, parkPointer moves the real pointer to the screen's far
// corner, away from the test windows, so that only the test's own events move the mouse.
class WindowManagerAtoms
{
public:
    explicit WindowManagerAtoms (bool parkPointer);
    ~WindowManagerAtoms();

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

private:
    void movePointerToTheFarCorner();

    using CloseDisplay = int (*) (void*);
    void* x11 = nullptr;
    void* display = nullptr;
    CloseDisplay closeDisplay = nullptr;
};
} // namespace bv3ntest
