#include "support/QuickExitRefusal.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdarg>

namespace
{
std::atomic<int> refusals { 0 };     // QuickExitRefusal objects alive
std::atomic<int> refusalsGiven { 0 };

// CURLOPT_QUICK_EXIT's number; the headers of an older libcurl have no name for it.
constexpr long quickExitOption = CURLOPTTYPE_LONG + 322;
} // namespace

extern "C" CURLcode __real_curl_easy_setopt (CURL* handle, CURLoption option, ...);

// The value is passed on as the option's number says libcurl reads it.
extern "C" CURLcode __wrap_curl_easy_setopt (CURL* handle, CURLoption option, ...)
{
    const auto number = (long) option;

    if (number == quickExitOption && refusals.load() > 0)
    {
        ++refusalsGiven;
        return CURLE_UNKNOWN_OPTION;
    }

    va_list value;
    va_start (value, option);
    CURLcode result;

    if (number < CURLOPTTYPE_OBJECTPOINT)
        result = __real_curl_easy_setopt (handle, option, va_arg (value, long));
    else if (number < CURLOPTTYPE_FUNCTIONPOINT)
        result = __real_curl_easy_setopt (handle, option, va_arg (value, void*));
    else if (number < CURLOPTTYPE_OFF_T)
        result = __real_curl_easy_setopt (handle, option, va_arg (value, void (*)()));
    else if (number < CURLOPTTYPE_BLOB)
        result = __real_curl_easy_setopt (handle, option, va_arg (value, curl_off_t));
    else
        result = __real_curl_easy_setopt (handle, option, va_arg (value, void*));

    va_end (value);
    return result;
}

namespace bv3ntest
{
QuickExitRefusal::QuickExitRefusal (bool shouldRefuse) : active (shouldRefuse)
{
    if (active)
        ++refusals;
}

QuickExitRefusal::~QuickExitRefusal()
{
    if (active)
        --refusals;
}

int QuickExitRefusal::given()
{
    return refusalsGiven.load();
}
} // namespace bv3ntest
