#include "processor/Utf8Text.h"

#include <cstring>

namespace
{
// The length of the well-formed sequence at p, or 0 when none starts there.
size_t wellFormedSequenceAt (const unsigned char* p, const unsigned char* end)
{
    const auto left = (size_t) (end - p);
    const auto lead = p[0];

    if (lead < 0x80)
        return 1;

    // The allowed range of the second byte narrows for the leads that could otherwise
    // spell an overlong form, a surrogate or a value past U+10FFFF.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;

    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead == 0xe0)
        length = 3, low = 0xa0;
    else if ((lead >= 0xe1 && lead <= 0xec) || lead == 0xee || lead == 0xef)
        length = 3;
    else if (lead == 0xed)
        length = 3, high = 0x9f;
    else if (lead == 0xf0)
        length = 4, low = 0x90;
    else if (lead >= 0xf1 && lead <= 0xf3)
        length = 4;
    else if (lead == 0xf4)
        length = 4, high = 0x8f;
    else
        return 0;

    if (left < length || p[1] < low || p[1] > high)
        return 0;

    for (size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xbf)
            return 0;

    return length;
}
} // namespace

bool isWellFormedUtf8 (const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*> (data);
    const auto* end = p + size;

    while (p < end)
    {
        const auto length = wellFormedSequenceAt (p, end);
        if (length == 0)
            return false;
        p += length;
    }

    return true;
}

bool isWellFormedUtf8 (const juce::String& text)
{
    // Its bytes up to the terminator: getNumBytesAsUTF8() counts decoded characters, which
    // end at a stray 0x80 or an overlong zero before the String does.
    const auto* bytes = text.toRawUTF8();
    return isWellFormedUtf8 (bytes, std::strlen (bytes));
}

std::optional<juce::String> utf8Text (const void* data, size_t size)
{
    if (! isWellFormedUtf8 (data, size))
        return std::nullopt;

    if (size == 0)
        return juce::String();

    return juce::String::fromUTF8 (static_cast<const char*> (data), (int) size);
}

RepairedUtf8 repairedUtf8 (const void* data, size_t size)
{
    RepairedUtf8 result;
    const auto* p = static_cast<const unsigned char*> (data);
    const auto* end = p + size;
    static const unsigned char replacement[] = { 0xef, 0xbf, 0xbd };

    // Well-formed runs are copied whole into a stream that grows by halves: a block grown
    // a sequence at a time is copied again for each one wherever the allocator cannot grow
    // it in place, so a state's load took time by the square of its size.
    juce::MemoryOutputStream bytes (size + 1);
    const auto* run = p;
    const auto keepRun = [&bytes, &run, &p]
    {
        if (p > run)
            bytes.write (run, (size_t) (p - run));
    };

    while (p < end)
    {
        if (const auto length = wellFormedSequenceAt (p, end))
        {
            p += length;
            continue;
        }

        // One replacement for the lead and the continuation bytes that follow it.
        keepRun();
        bytes.write (replacement, sizeof (replacement));
        result.repaired = true;
        ++p;
        while (p < end && *p >= 0x80 && *p <= 0xbf)
            ++p;
        run = p;
    }

    keepRun();
    result.text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getDataSize());
    return result;
}
