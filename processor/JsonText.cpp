#include "processor/JsonText.h"

#include "processor/NamePool.h"
#include "processor/RegularFiles.h"
#include "processor/Utf8Text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Calls visit (position, index, character, inString) for each character of a JSON text,
// read as the parser reads it: strings in either quote character, with backslash
// escapes; the quotes count as the string's.
template <typename Visit>
void visitJsonText (const juce::String& text, Visit&& visit)
{
    int index = 0;
    juce::juce_wchar quote = 0;
    bool escaped = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p, ++index)
    {
        const auto c = *p;
        const bool inString = quote != 0;

        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }

        visit (p, index, c, inString || quote != 0);
    }
}

bool withinJsonLimits (const JsonShape& shape)
{
    return shape.deepest <= maxJsonNesting && shape.names <= maxJsonNames;
}

bool holdsHighSurrogate (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (isHighSurrogate (*p))
            return true;

    return false;
}

// The parser reads each half of a "\ud83d\ude00" escape, as the writer emits a
// character beyond the 16-bit range, as a character of its own.
juce::String joinedSurrogates (const juce::String& text)
{
    juce::MemoryOutputStream joined (text.getNumBytesAsUTF8() + 1);

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        if (isHighSurrogate (c) && isLowSurrogate (*p))
            c = 0x10000 + ((c - 0xd800) << 10) + (p.getAndAdvance() - 0xdc00);
        joined.appendUTF8Char (c);
    }

    return joined.toUTF8();
}

// Joins the halves in every string and name; false when half a pair is left over, which
// is no character and has no UTF-8 form. An object is built again only when one of its
// names changes.
bool joinSurrogatesIn (juce::var& value)
{
    if (value.isString())
    {
        auto text = value.toString();
        if (holdsHighSurrogate (text))
            value = text = joinedSurrogates (text);

        return isWellFormedUtf8 (text);
    }

    if (auto* list = value.getArray())
    {
        for (auto& element : *list)
            if (! joinSurrogatesIn (element))
                return false;
    }
    else if (auto* object = value.getDynamicObject())
    {
        auto& properties = object->getProperties();
        const bool renaming = std::any_of (properties.begin(), properties.end(), [] (const auto& property)
                                           { return holdsHighSurrogate (property.name.toString()); });
        juce::NamedValueSet renamed;

        for (int i = 0; i < properties.size(); ++i)
        {
            auto name = properties.getName (i).toString();
            if (renaming && holdsHighSurrogate (name))
                name = joinedSurrogates (name);

            auto& member = *properties.getVarPointerAt (i);
            if (! isWellFormedUtf8 (name) || ! joinSurrogatesIn (member))
                return false;

            if (renaming)
                renamed.set (name, member);
        }

        if (renaming)
            properties = std::move (renamed);
    }

    return true;
}

bool isNumberCharacter (juce::juce_wchar c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Digits without a sign, leading zeros allowed, beyond what an int64 holds with that sign.
bool beyond64Bits (const std::string& digits, bool negative)
{
    const auto first = std::min (digits.find_first_not_of ('0'), digits.size());
    const auto significant = digits.substr (first);
    const std::string limit (negative ? "9223372036854775808" : "9223372036854775807");
    return significant.size() > limit.size() || (significant.size() == limit.size() && significant > limit);
}

// The parser wraps a whole number beyond 64 bits into another number without a word. Such
// a number is handed to it as one beyond a double's range, which it reads as an infinity
// of the same sign, as it reads every double too large for it. The parser allows white
// space between a minus and its digits.
juce::String wideWholeNumbersAsInfinity (const juce::String& text)
{
    const auto* const start = text.getCharPointer().getAddress();
    std::vector<std::pair<size_t, size_t>> wide; // the digits to replace, as byte offsets
    std::string run;
    size_t runStart = 0;
    juce::juce_wchar beforeRun = 0, lastSignificant = 0;

    const auto endRun = [&]
    {
        const bool signedRun = run[0] == '-';
        const auto digits = run.substr (signedRun ? 1 : 0);

        if (! digits.empty() && digits.find_first_not_of ("0123456789") == std::string::npos
            && beyond64Bits (digits, signedRun || beforeRun == '-'))
            wide.emplace_back (runStart + (signedRun ? 1 : 0), runStart + run.size());

        run.clear();
    };

    visitJsonText (text, [&] (juce::String::CharPointerType at, int, juce::juce_wchar c, bool inString)
    {
        if (! inString && isNumberCharacter (c))
        {
            if (run.empty())
            {
                runStart = (size_t) (at.getAddress() - start);
                beforeRun = lastSignificant;
            }
            run += (char) c;
        }
        else if (! run.empty())
        {
            endRun();
        }

        if (inString)
            lastSignificant = '"';
        else if (! juce::CharacterFunctions::isWhitespace (c))
            lastSignificant = c;
    });

    if (! run.empty())
        endRun();

    if (wide.empty())
        return text;

    // Number characters are single bytes, so the offsets cut no character apart.
    const auto size = text.getNumBytesAsUTF8();
    juce::MemoryOutputStream result (size + 5 * wide.size() + 1);
    size_t kept = 0;

    for (const auto& [digitsStart, digitsEnd] : wide)
    {
        result.write (start + kept, digitsStart - kept);
        result.write ("1e400", 5);
        kept = digitsEnd;
    }

    result.write (start + kept, size - kept);
    return result.toUTF8();
}
} // namespace

JsonShape scanJsonShape (const juce::String& text)
{
    JsonShape shape;
    int depth = 0;

    visitJsonText (text, [&] (juce::String::CharPointerType, int index, juce::juce_wchar c, bool inString)
    {
        if (inString)
            return;

        if (c == '[' || c == '{')
        {
            shape.deepest = std::max (shape.deepest, ++depth);
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            if (--depth == 0 && shape.firstValueEnd < 0)
                shape.firstValueEnd = index + 1;
        }
        else if (c == ':')
        {
            ++shape.names;
        }
    });

    return shape;
}

juce::var readJsonFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! readRegularFile (file, maxJsonFileBytes, bytes))
        return {};

    // UTF-8 only, as these files are written; a byte-order mark is passed over.
    const auto* data = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();
    if (size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0)
        data += 3, size -= 3;

    const auto decoded = utf8Text (data, size);
    if (! decoded.has_value())
        return {};

    return parseJsonText (wideWholeNumbersAsInfinity (*decoded));
}

juce::var parseJsonText (const juce::String& text)
{
    const auto shape = scanJsonShape (text);
    if (! withinJsonLimits (shape))
        return {};

    noteNamesRead (shape.names);

    auto parsed = juce::JSON::parse (text);
    return joinSurrogatesIn (parsed) ? parsed : juce::var();
}
