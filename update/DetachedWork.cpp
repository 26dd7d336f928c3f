#include "update/DetachedWork.h"

#include <dlfcn.h>

#include <system_error>
#include <thread>

namespace fwc::upd
{
void keepImageLoaded (const void* address)
{
    Dl_info where {};

    if (::dladdr (address, &where) != 0 && where.dli_fname != nullptr)
        ::dlopen (where.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE); // never closed
}

bool runDetached (std::function<void()> work)
{
    // The image that holds this code is never unloaded, wherever it is linked from.
    static const bool kept = [] {
        keepImageLoaded (reinterpret_cast<const void*> (&runDetached));
        return true;
    }();
    (void) kept;

    try
    {
        std::thread (std::move (work)).detach();
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}
} // namespace fwc::upd
