#include "processor/StateBlockChecks.h"

#include <string_view>
#include <unordered_set>

namespace
{
// First word of the framework's binary XML container ("VC2!").
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

// The framework's reader copies a value's text so far at each reference in it: the bytes
// it may copy so for a whole state.
constexpr size_t maxReferenceCopyBytes = 64 << 20;

bool isSpace (juce::juce_wchar c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameChar (juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || c == '_' || c == '-' || c == ':' || c == '.';
}

using TextPointer = juce::String::CharPointerType;

void skipSpace (TextPointer& p)
{
    while (isSpace (*p))
        ++p;
}

bool startsWith (TextPointer p, const char* prefix)
{
    for (; *prefix != 0; ++prefix, ++p)
        if (*p != (juce::juce_wchar) (unsigned char) *prefix)
            return false;

    return true;
}

bool skipName (TextPointer& p)
{
    const auto first = *p;
    if (! ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_' || first == ':'))
        return false;

    while (isNameChar (*p))
        ++p;

    return true;
}

// Names are ASCII, so their bytes are their text.
struct NameSet
{
    std::unordered_set<std::string_view> names;

    // False for no name, or one past the bound.
    bool skipAndAdd (TextPointer& p)
    {
        const auto* start = p.getAddress();
        if (! skipName (p))
            return false;

        names.emplace (start, (size_t) (p.getAddress() - start));
        return names.size() <= (size_t) maxStateNames;
    }

    std::vector<std::string> list() const { return { names.begin(), names.end() }; }
};

// The value of the numeric character reference at p ("&#...;" as the framework's parser
// reads it: up to 8 hex or 12 decimal digits), with p moved past it; none, with p left
// anywhere, when it is not one.
std::optional<juce::int64> readCharacterReference (TextPointer& p)
{
    if (*p != '&' || p[1] != '#')
        return std::nullopt;

    p += 2;
    const bool hex = *p == 'x' || *p == 'X';
    if (hex)
        ++p;

    juce::int64 value = 0;
    int digits = 0;
    for (; *p != ';'; ++p, ++digits)
    {
        const int digit = hex ? juce::CharacterFunctions::getHexDigitValue (*p)
                              : (*p >= '0' && *p <= '9' ? (int) (*p - '0') : -1);
        if (digit < 0 || digits >= (hex ? 8 : 12))
            return std::nullopt;

        value = value * (hex ? 16 : 10) + digit;
    }

    ++p;
    return digits > 0 ? std::optional<juce::int64> (value) : std::nullopt;
}

// The entities the framework's parser reads without a document type.
bool skipEntity (TextPointer& p)
{
    for (auto* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        if (startsWith (p + 1, named))
        {
            p += 1 + (int) std::strlen (named);
            return true;
        }

    return readCharacterReference (p).has_value();
}

// Adds to copyBytes what the framework's reader copies for the value's references.
bool skipQuoted (TextPointer& p, size_t& copyBytes)
{
    const auto quote = *p;
    if (quote != '"' && quote != '\'')
        return false;

    const auto* valueStart = (++p).getAddress();

    while (*p != quote)
    {
        if (*p == 0 || *p == '<')
            return false;

        if (*p == '&')
        {
            copyBytes += (size_t) (p.getAddress() - valueStart);
            if (copyBytes > maxReferenceCopyBytes || ! skipEntity (p))
                return false;
        }
        else
        {
            ++p;
        }
    }

    ++p;
    return true;
}

} // namespace

// XML shaped as the framework writes a value tree: an optional header, then elements
// with quoted attributes and only white space between them. The framework's parser
// recurses once per nesting level and expands entities of a document type, so a hostile
// state could exhaust the stack; no state ever holds those constructs.
std::optional<std::vector<std::string>> plainTreeXmlNames (const juce::String& text)
{
    auto p = text.getCharPointer();
    skipSpace (p);

    if (startsWith (p, "<?xml"))
    {
        const auto headerEnd = p.indexOf (juce::CharPointer_ASCII ("?>"));
        if (headerEnd < 0)
            return std::nullopt;

        p += headerEnd + 2;
        skipSpace (p);
    }

    int depth = 0, elements = 0, attributes = 0;
    size_t referenceCopyBytes = 0;
    NameSet names;

    for (;;)
    {
        if (*p != '<')
            return std::nullopt;

        ++p;

        if (*p == '/')
        {
            ++p;
            if (depth == 0 || ! skipName (p))
                return std::nullopt;

            skipSpace (p);
            if (*p != '>')
                return std::nullopt;

            ++p;
            if (--depth == 0)
                return names.list(); // what follows the root is never read
        }
        else
        {
            if (++elements > maxStateElements || ! names.skipAndAdd (p))
                return std::nullopt;

            for (int elementAttributes = 0;; ++elementAttributes)
            {
                skipSpace (p);

                if (*p == '/' && p[1] == '>')
                {
                    p += 2;
                    if (depth == 0)
                        return names.list();
                    break;
                }

                if (*p == '>')
                {
                    ++p;
                    if (++depth > maxStateDepth)
                        return std::nullopt;
                    break;
                }

                if (elementAttributes >= maxStateAttributesPerElement || ++attributes > maxStateAttributes
                    || ! names.skipAndAdd (p))
                    return std::nullopt;

                skipSpace (p);
                if (*p != '=')
                    return std::nullopt;

                ++p;
                skipSpace (p);
                if (! skipQuoted (p, referenceCopyBytes))
                    return std::nullopt;
            }
        }

        skipSpace (p);
    }
}

namespace
{
// Decimal number text as the framework writes values, within the range of a float.
bool isFloatNumberText (const juce::String& text)
{
    auto p = text.getCharPointer();
    skipSpace (p);

    if (*p == '-' || *p == '+')
        ++p;

    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        ++digits;

    if (*p == '.')
        for (++p; *p >= '0' && *p <= '9'; ++p)
            ++digits;

    if (digits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '-' || *p == '+')
            ++p;

        // The framework's reader overflows an int on very long exponents.
        int exponentDigits = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            ++exponentDigits;

        if (exponentDigits == 0 || exponentDigits > 4)
            return false;
    }

    skipSpace (p);
    return *p == 0 && std::abs (text.getDoubleValue()) <= (double) std::numeric_limits<float>::max();
}
} // namespace

// Every number the loader takes from the state must be readable, or the whole state is
// refused: an unreadable or non-finite value would reach the audio thread.
bool hasReadableNumbers (const juce::XmlElement& root, const juce::AudioProcessor& processor)
{
    for (auto* name : { "editorScale", "mixerScale" })
        if (root.hasAttribute (name) && ! isFloatNumberText (root.getStringAttribute (name)))
            return false;

    // Written as "0" or "1"; the framework's reading of longer integers can overflow.
    if (root.hasAttribute ("fetLegacyLevel"))
        if (const auto flag = root.getStringAttribute ("fetLegacyLevel"); flag != "0" && flag != "1")
            return false;

    std::unordered_set<juce::String> knownIds;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            knownIds.insert (ranged->getParameterID());

    // The parameter tree reads a parameter from any child that carries its ID.
    for (auto* child : root.getChildIterator())
        if (knownIds.count (child->getStringAttribute ("id")) != 0
            && ! isFloatNumberText (child->getStringAttribute ("value")))
            return false;

    return true;
}

namespace
{
// The parser drops a reference to zero without a trace (so does a decimal one that wraps
// to zero in 32 bits) and writes one to a surrogate or past U+10FFFF into its text as
// bytes that are not UTF-8. Each such reference reads as U+FFFD instead, so its field is
// dropped like one that held ill-formed bytes.
void replaceNonCharacterReferences (RepairedUtf8& state)
{
    static const char replacement[] = "\xef\xbf\xbd";
    // Each reference is longer than its replacement, so the text fits in its own size.
    juce::MemoryOutputStream kept (state.text.getNumBytesAsUTF8());
    auto p = state.text.getCharPointer();
    auto copiedTo = p;

    while (! p.isEmpty())
    {
        auto end = p;
        const auto value = readCharacterReference (end);

        if (value.has_value() && ! isScalarValue (*value))
        {
            // Whole runs into one stream: a String grown piece by piece is copied again
            // at each piece.
            kept.write (copiedTo.getAddress(), (size_t) (p.getAddress() - copiedTo.getAddress()));
            kept.write (replacement, 3);
            p = copiedTo = end;
        }
        else
        {
            ++p;
        }
    }

    if (copiedTo == state.text.getCharPointer())
        return;

    kept << copiedTo.getAddress();
    state.text = juce::String::fromUTF8 (static_cast<const char*> (kept.getData()), (int) kept.getDataSize());
    state.repaired = true;
}
} // namespace

// The XML text of the framework's binary container, read as getXmlFromBinary reads it.
RepairedUtf8 binaryXmlText (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto textLength = (size_t) juce::jmin (sizeInBytes - 8, length);
    auto state = repairedUtf8 (text, textLength);
    replaceNonCharacterReferences (state);
    return state;
}

void dropRepairedFields (juce::XmlElement& root)
{
    const auto replacement = juce::String::charToString (0xfffd);

    // Attributes are reached by position only, each reach walking the list; the
    // pre-check bounds how many one element holds.
    for (int i = root.getNumAttributes(); --i >= 0;)
        if (root.getAttributeValue (i).contains (replacement))
            root.removeAttribute (root.getAttributeName (i));

    // Without its id an element names nothing, yet every later save would write it again.
    // Removing a child searches from the first, so all are taken off the front and the
    // kept ones put back in order, front first.
    std::vector<juce::XmlElement*> kept;
    while (auto* child = root.getFirstChildElement())
    {
        root.removeChildElement (child, false);

        if (child->getStringAttribute ("id").contains (replacement))
        {
            delete child;
        }
        else
        {
            dropRepairedFields (*child);
            kept.push_back (child);
        }
    }

    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        root.prependChildElement (*it);
}
