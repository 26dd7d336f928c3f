#include "processor/UserFolders.h"

#include "bridge/ControllerBridge.h"
#include "processor/SystemFolders.h"
#include "processor/Utf8Text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String passwordDatabaseHome (const HomeFolderSources& sources)
{
    return sources.passwordDatabaseHome ? sources.passwordDatabaseHome() : passwordDatabaseHomeText();
}

juce::File frameworkHome (const HomeFolderSources& sources)
{
    return sources.frameworkHome ? sources.frameworkHome() : systemHomeFolder();
}

juce::File frameworkAppData (const HomeFolderSources& sources)
{
    return sources.frameworkAppData ? sources.frameworkAppData() : userConfigFolder();
}

struct FolderState
{
    std::mutex mutex;
    HomeFolderSources sources;
    juce::File home;
    bool homeKnown = false;
};

FolderState& folderState()
{
    static FolderState state;
    return state;
}

// Only absolute texts become files: the framework asserts on relative paths.
bool isAbsoluteHomeText (const juce::String& text)
{
    return text.startsWithChar ('/');
}

// Caller holds the state's mutex.
void computeHomeFolder (FolderState& state)
{
    const auto framework = frameworkHome (state.sources);
    const auto text = passwordDatabaseHome (state.sources);
    state.home = framework;

    if (isAbsoluteHomeText (text))
    {
        const juce::File real (text);

        if (! real.getFullPathName().equalsIgnoreCase (framework.getFullPathName())
            && real.getChildFile ("Library").getChildFile ("Application Support").isDirectory())
            state.home = real;
    }

    state.homeKnown = true;
}

} // namespace

namespace
{
// Calls visit (index, character, inString) for each character of a JSON text, read as the
// parser reads it: strings in either quote character, with backslash escapes; the quotes
// count as the string's.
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

        visit (index, c, inString || quote != 0);
    }
}
} // namespace

JsonBrackets scanJsonBrackets (const juce::String& text)
{
    JsonBrackets brackets;
    int depth = 0;

    visitJsonText (text, [&] (int index, juce::juce_wchar c, bool inString)
    {
        if (inString)
            return;

        if (c == '[' || c == '{')
        {
            brackets.deepest = std::max (brackets.deepest, ++depth);
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            if (--depth == 0 && brackets.firstValueEnd < 0)
                brackets.firstValueEnd = index + 1;
        }
    });

    return brackets;
}

// Stops before the parser could recurse past maxJsonNesting levels.
bool nestingWithinLimit (const juce::String& text)
{
    return scanJsonBrackets (text).deepest <= maxJsonNesting;
}

namespace
{
// A conversion of the raw number first would overflow for large values.
int clampedPort (const juce::var& value)
{
    constexpr int lowest = 1024;
    constexpr int highest = 65535;

    if (value.isDouble())
        return (int) juce::jlimit ((double) lowest, (double) highest, std::trunc ((double) value));

    if (value.isInt64())
        return (int) juce::jlimit ((juce::int64) lowest, (juce::int64) highest, (juce::int64) value);

    if (value.isString())
        return (int) juce::jlimit ((juce::int64) lowest, (juce::int64) highest, value.toString().getLargeIntValue());

    return juce::jlimit (lowest, highest, (int) value);
}

juce::File bridgeFileUnder (const juce::File& folder)
{
    return folder.getChildFile ("Application Support").getChildFile ("Brevok").getChildFile ("bridge.json");
}

juce::Array<juce::File> bridgeFileCandidates (const HomeFolderSources& sources)
{
    juce::Array<juce::File> candidates;
    const auto home = passwordDatabaseHome (sources);

    if (isAbsoluteHomeText (home))
        candidates.add (bridgeFileUnder (juce::File (home).getChildFile ("Library")));

    const auto appData = frameworkAppData (sources);

    if (appData.getFullPathName().isEmpty())
        return candidates;

    const auto fromFramework = bridgeFileUnder (appData);

    bool alreadyListed = false;
    for (const auto& candidate : candidates)
        alreadyListed = alreadyListed || candidate.getFullPathName().equalsIgnoreCase (fromFramework.getFullPathName());

    if (! alreadyListed)
        candidates.add (fromFramework);

    return candidates;
}
} // namespace

void setHomeFolderSourcesForTesting (HomeFolderSources sources)
{
    auto& state = folderState();
    const std::lock_guard<std::mutex> guard (state.mutex);
    state.sources = std::move (sources);
    state.home = juce::File();
    state.homeKnown = false;
}

void realUserHomeFolder()
{
    auto& state = folderState();
    const std::lock_guard<std::mutex> guard (state.mutex);
    computeHomeFolder (state);
}

juce::File appSupportFolder()
{
    auto& state = folderState();
    const std::lock_guard<std::mutex> guard (state.mutex);

    if (! state.homeKnown)
        computeHomeFolder (state);

    return state.home.getChildFile ("Library")
        .getChildFile ("Application Support")
        .getChildFile ("Brevok")
        .getChildFile ("BV-3N");
}

juce::File entryNamed (const juce::File& folder, const juce::String& name)
{
    return folder.getChildFile ("./" + name);
}

JsonFileListing jsonFilesIn (const juce::File& folder)
{
    JsonFileListing listing;

    // The framework's iterator makes a text of every name before we could check it.
    auto* dir = ::opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return listing;

    while (const auto* item = ::readdir (dir))
    {
        const auto length = std::strlen (item->d_name);
        if (length < 5 || strncasecmp (item->d_name + length - 5, ".json", 5) != 0)
            continue;

        if (const auto name = utf8Text (item->d_name, length))
        {
            listing.files.add (entryNamed (folder, *name));
        }
        else
        {
            listing.illFormedNames.add (repairedUtf8 (item->d_name, length).text);
        }
    }

    ::closedir (dir);
    return listing;
}

namespace
{
// The parser reads each half of a "\ud83d\ude00" escape, as the writer emits a
// character beyond the 16-bit range, as a character of its own.
juce::String joinedSurrogates (const juce::String& text)
{
    bool anyHalf = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty() && ! anyHalf; ++p)
        anyHalf = isHighSurrogate (*p);

    if (! anyHalf)
        return text;

    juce::String joined;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        if (isHighSurrogate (c) && isLowSurrogate (*p))
            c = 0x10000 + ((c - 0xd800) << 10) + (p.getAndAdvance() - 0xdc00);
        joined += juce::String::charToString (c);
    }
    return joined;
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
    juce::Array<juce::Range<int>> wide; // the digits to replace, as character indices
    std::string run;
    int runStart = 0;
    juce::juce_wchar beforeRun = 0, lastSignificant = 0;

    const auto endRun = [&]
    {
        const bool signedRun = run[0] == '-';
        const auto digits = run.substr (signedRun ? 1 : 0);

        if (! digits.empty() && digits.find_first_not_of ("0123456789") == std::string::npos
            && beyond64Bits (digits, signedRun || beforeRun == '-'))
            wide.add ({ runStart + (signedRun ? 1 : 0), runStart + (int) run.size() });

        run.clear();
    };

    visitJsonText (text, [&] (int index, juce::juce_wchar c, bool inString)
    {
        if (! inString && isNumberCharacter (c))
        {
            if (run.empty())
            {
                runStart = index;
                beforeRun = lastSignificant;
            }
            run += (char) c;
        }
        else if (! run.empty())
        {
            endRun();
        }

        if (! juce::CharacterFunctions::isWhitespace (c))
            lastSignificant = inString ? '"' : c;
    });

    if (! run.empty())
        endRun();

    if (wide.isEmpty())
        return text;

    juce::String result;
    auto p = text.getCharPointer();
    int index = 0;

    for (const auto& digits : wide)
    {
        const auto kept = p;
        for (; index < digits.getStart(); ++index)
            ++p;

        result << juce::String (kept, p) << "1e400";

        for (; index < digits.getEnd(); ++index)
            ++p;
    }

    return result + juce::String (p);
}

// Joins the halves in every string and name; false when half a pair is left over, which
// is no character and has no UTF-8 form.
bool joinSurrogatesIn (juce::var& value)
{
    if (value.isString())
    {
        value = joinedSurrogates (value.toString());
        return isWellFormedUtf8 (value.toString());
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
        juce::NamedValueSet renamed;
        bool anyRenamed = false;

        for (int i = 0; i < properties.size(); ++i)
        {
            const auto given = properties.getName (i).toString();
            const auto name = joinedSurrogates (given);

            if (! isWellFormedUtf8 (name) || ! joinSurrogatesIn (*properties.getVarPointerAt (i)))
                return false;

            anyRenamed = anyRenamed || name != given;
            renamed.set (name, *properties.getVarPointerAt (i));
        }

        if (anyRenamed)
            properties = renamed;
    }

    return true;
}
} // namespace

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

    const auto& text = *decoded;

    if (! nestingWithinLimit (text))
        return {};

    return parseJsonText (wideWholeNumbersAsInfinity (text));
}

juce::var parseJsonText (const juce::String& text)
{
    auto parsed = juce::JSON::parse (text);
    return joinSurrogatesIn (parsed) ? parsed : juce::var();
}

BridgeSettings readBridgeSettings()
{
    juce::Array<juce::File> candidates;
    {
        auto& state = folderState();
        const std::lock_guard<std::mutex> guard (state.mutex);
        candidates = bridgeFileCandidates (state.sources);
    }

    BridgeSettings settings;

    for (const auto& candidate : candidates)
    {
        if (! candidate.existsAsFile())
            continue;

        const auto parsed = readJsonFile (candidate);

        if (auto* object = parsed.getDynamicObject())
        {
            if (object->hasProperty ("enabled"))
                settings.enabled = (bool) object->getProperty ("enabled");

            if (object->hasProperty ("port"))
                settings.port = clampedPort (object->getProperty ("port"));
        }

        break;
    }

    return settings;
}

void readBridgeConfiguration (ControllerBridge& bridge)
{
    const auto settings = readBridgeSettings();
    bridge.enabled = settings.enabled;
    bridge.port = settings.port;
}
