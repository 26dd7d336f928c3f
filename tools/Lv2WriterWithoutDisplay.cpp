// Compiled into the framework's LV2 description writer, which every build of the LV2 runs
// on the new library. The writer makes the plug-in's editor, and the framework then opens
// the X display named by DISPLAY, or ":0.0" when that is unset: a build step would
// connect to whatever server answers there and die when it goes. Xlib tries no
// connection for a name without a ':', so the writer runs as on a machine without a
// display, whatever the environment of the build.
#include <cstdlib>

namespace
{
// Before main, so before the writer loads the plug-in.
[[maybe_unused]] const bool displayCleared = ::setenv ("DISPLAY", "no-display-for-build-steps", 1) == 0;
} // namespace
