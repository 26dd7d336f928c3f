/*
 * Copies one part out of a parsed address into a juce::String and frees libcurl's own copy before
 * returning.
 */
#include "update/CurlUrl.h"

#include "processor/Utf8Text.h"

#include <cstring>

namespace fwc::upd
{
juce::String urlPart (CURLU* url, CURLUPart part, unsigned int flags)
{
    char* text = nullptr;

    if (curl_url_get (url, part, &text, flags) != CURLUE_OK)
        return {};

    auto result = utf8Text (text, std::strlen (text)).value_or (juce::String());
    curl_free (text);
    return result;
}
} // namespace fwc::upd
