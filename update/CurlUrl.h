#pragma once

#include <juce_core/juce_core.h>

#include <curl/curl.h>

namespace fwc::upd
{
// A part of an address libcurl parsed, as text; empty when missing or not well-formed
// UTF-8 (an address may come from a server's redirect or from the environment).
juce::String urlPart (CURLU* url, CURLUPart part, unsigned int flags = 0);
} // namespace fwc::upd
