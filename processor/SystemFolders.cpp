/*
 * Turns paths the system supplies as raw bytes into File objects, giving up on each one that fails
 * a check. Bytes from the environment, getcwd or the password database pass a null and UTF-8
 * check, then a test for a leading slash, before a File is built from them. Outside macOS the home
 * folder is found first, and the documents and config folders are then looked up in a file beneath
 * it. On macOS the folder functions ask the framework instead. Nothing is cached, so each call
 * reads the system afresh.
 */
#include "processor/SystemFolders.h"

#include "processor/RegularFiles.h"
#include "processor/Utf8Text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace
{
std::optional<juce::String> checkedText (const char* bytes)
{
    if (bytes == nullptr)
        return std::nullopt;

    return utf8Text (bytes, std::strlen (bytes));
}

std::optional<juce::File> absoluteFolder (const std::optional<juce::String>& text)
{
    if (! text.has_value() || ! text->startsWithChar ('/'))
        return std::nullopt;

    return juce::File (*text);
}

// The working directory's bytes; none when it cannot be read.
std::optional<std::string> workingDirectoryBytes()
{
    std::vector<char> buffer (4096);

    while (::getcwd (buffer.data(), buffer.size()) == nullptr)
    {
        // Only a buffer that is too short is worth another try. It doubles from 4096 bytes up to 1
        // MiB, and a path that does not fit even then counts as unreadable.
        if (errno != ERANGE || buffer.size() >= ((size_t) 1 << 20))
            return std::nullopt;

        buffer.resize (buffer.size() * 2);
    }

    return std::string (buffer.data());
}

#if ! JUCE_MAC
// The line "type=value" of the user's user-dirs.dirs, as the framework resolves it.
juce::File xdgFolder (const char* type, const char* fallbackName)
{
    const auto home = systemHomeFolder();
    if (home == juce::File())
        return {};

    juce::MemoryBlock bytes;
    const auto config = home.getChildFile (".config").getChildFile ("user-dirs.dirs");

    if (readRegularFile (config, 65536, bytes))
    {
        const auto text = utf8Text (bytes.getData(), bytes.getSize());

        // Ill-formed text becomes an empty string here, which yields no line to match and so leads
        // to the fallback.
        for (const auto& entry : juce::StringArray::fromLines (text.value_or (juce::String())))
        {
            const auto line = entry.trimStart();
            if (! line.startsWith (type))
                continue;

            // For a home of /home/me, XDG_DOCUMENTS_DIR="$HOME/Docs" becomes /home/me/Docs. The
            // quotes come off last, after trim has removed the blanks outside them.
            const auto path = line.replace ("$HOME", home.getFullPathName())
                                  .fromFirstOccurrenceOf ("=", false, false)
                                  .trim()
                                  .unquoted();

            // A match that is not an existing folder does not end the search; a later line of the
            // same type may still serve.
            if (path.startsWithChar ('/') && juce::File (path).isDirectory())
                return juce::File (path);
        }
    }

    return home.getChildFile (fallbackName);
}
#endif
} // namespace

std::optional<juce::String> environmentText (const char* name)
{
    return checkedText (std::getenv (name));
}

juce::File workingFolder()
{
    const auto bytes = workingDirectoryBytes();
    return bytes.has_value() ? absoluteFolder (checkedText (bytes->data())).value_or (juce::File()) : juce::File();
}

// The reentrant lookup: the plain one shares a static buffer between threads.
juce::String passwordDatabaseHomeText()
{
    const long suggested = sysconf (_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer ((size_t) (suggested > 0 ? suggested : 16384));

    for (;;)
    {
        passwd entry {};
        passwd* found = nullptr;
        const int error = getpwuid_r (getuid(), &entry, buffer.data(), buffer.size(), &found);

        if (error == ERANGE && buffer.size() < (size_t) 1 << 20)
        {
            buffer.resize (buffer.size() * 2);
            continue;
        }

        // No error with a null result means the user has no entry.
        if (error != 0 || found == nullptr)
            return {};

        // pw_dir points into buffer, so the text is made while the buffer still exists.
        return checkedText (found->pw_dir).value_or (juce::String());
    }
}

#if JUCE_MAC
// The system's own answers: they are not environment bytes.
juce::File systemHomeFolder() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }
juce::File userDocumentsFolder() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }
juce::File userConfigFolder() { return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory); }
juce::File temporaryFolder() { return juce::File::getSpecialLocation (juce::File::tempDirectory); }
#else
juce::File systemHomeFolder()
{
    if (const auto home = absoluteFolder (environmentText ("HOME")))
        return *home;

    return absoluteFolder (passwordDatabaseHomeText()).value_or (juce::File());
}

juce::File userDocumentsFolder() { return xdgFolder ("XDG_DOCUMENTS_DIR", "Documents"); }
juce::File userConfigFolder() { return xdgFolder ("XDG_CONFIG_HOME", ".config"); }
juce::File temporaryFolder() { return absoluteFolder (environmentText ("TMPDIR")).value_or (juce::File ("/tmp")); }
#endif
