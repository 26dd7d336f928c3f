#include "processor/RegularFiles.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool isFolder (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode);
}

// Reads at most limit + 8 KiB of a regular file: its last read may pass the limit by a
// whole buffer. A FIFO, socket or device would block or never end, so the type is
// checked before the open and again on the open handle (the name may be swapped in
// between); the open itself never waits.
bool readRegularFile (const juce::File& file, juce::int64 limit, juce::MemoryBlock& bytes)
{
    if (! isRegularFile (file))
        return false;

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;

    struct stat info {};
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (juce::int64) info.st_size <= limit;

    // One byte over the limit tells a file that is too large, even one still growing.
    char buffer[8192];
    while (ok && (juce::int64) bytes.getSize() <= limit)
    {
        const auto got = ::read (fd, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            ok = got == 0;
            break;
        }
        bytes.append (buffer, (size_t) got);
    }

    ::close (fd);
    return ok && (juce::int64) bytes.getSize() <= limit;
}
