#pragma once

#include <functional>

namespace fwc::upd
{
// Runs the work on a thread of its own that nobody waits for: no join, no kill. It may
// outlive whatever started it, even the plug-in's unloading, so the work must own all it
// touches; the code it runs (the library that holds this function) stays loaded for the
// life of the process once any such thread was started. False when no thread could be
// started; the work has then not run.
bool runDetached (std::function<void()> work);

// Keeps the library (or program) that holds the address loaded for the life of the
// process, for threads that may outlive its unloading.
void keepImageLoaded (const void* address);
} // namespace fwc::upd
