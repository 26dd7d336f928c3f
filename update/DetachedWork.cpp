#include "update/DetachedWork.h"

#include <dlfcn.h>

#include <system_error>
#include <thread>

namespace fwc::upd
{
namespace
{
// The image that holds this code is never unloaded, wherever it is linked from.
void keepThisCodeLoaded()
{
    static const bool done = [] {
        Dl_info where {};

        if (::dladdr (reinterpret_cast<const void*> (&runDetached), &where) != 0 && where.dli_fname != nullptr)
            ::dlopen (where.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE); // never closed

        return true;
    }();
    (void) done;
}
} // namespace

bool runDetached (std::function<void()> work)
{
    keepThisCodeLoaded();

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
