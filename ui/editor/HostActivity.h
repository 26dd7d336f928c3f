#pragma once

#include <functional>

// Whether the host application is the active one, so the editor's floating windows can
// step aside while the user works elsewhere. Tests replace the answer (an empty function
// restores the platform's), since a display without a window manager may never report
// the process as active.
bool hostIsActive();
void setHostIsActiveOverride (std::function<bool()> answer);

// True when the plug-in runs inside a sandboxed app extension, whose host never counts as
// active; worked out once per process.
bool runsInAppExtension();
