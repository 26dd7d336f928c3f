/*
 * Hashes a file while making sure the path still names the same unchanged file, and removes files
 * without making the caller wait for the disk. An identity is taken from the file system before
 * and after the read, and a difference discards the hash. Both jobs open the file through
 * ReadDescriptor, which closes it on every return unless release has handed the descriptor on.
 */
#include "update/PackageFile.h"

#include "update/DetachedWork.h"
#include "update/Sha256.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fwc::upd
{
namespace
{
FileIdentity identityOf (const struct stat& info)
{
    FileIdentity identity;
    identity.device = (juce::int64) info.st_dev;
    identity.inode = (juce::int64) info.st_ino;
    identity.size = (juce::int64) info.st_size;
#if defined(__APPLE__)
    identity.modifiedSeconds = (juce::int64) info.st_mtimespec.tv_sec;
    identity.modifiedNanoseconds = (juce::int64) info.st_mtimespec.tv_nsec;
    identity.changedSeconds = (juce::int64) info.st_ctimespec.tv_sec;
    identity.changedNanoseconds = (juce::int64) info.st_ctimespec.tv_nsec;
#else
    identity.modifiedSeconds = (juce::int64) info.st_mtim.tv_sec;
    identity.modifiedNanoseconds = (juce::int64) info.st_mtim.tv_nsec;
    identity.changedSeconds = (juce::int64) info.st_ctim.tv_sec;
    identity.changedNanoseconds = (juce::int64) info.st_ctim.tv_nsec;
#endif
    return identity;
}

// Opened for reading without following a link and without waiting for a writer (a
// FIFO in the file's place would otherwise hold the open); closed with the object.
class ReadDescriptor
{
public:
    // A link makes the open fail, which leaves fd negative. O_CLOEXEC keeps a program started
    // meanwhile from inheriting the descriptor and so holding a removed file's blocks.
    explicit ReadDescriptor (const juce::File& file)
        : fd (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC))
    {
    }

    ~ReadDescriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    // A copy would close the same descriptor number twice, perhaps after it had been given to
    // another file.
    ReadDescriptor (const ReadDescriptor&) = delete;
    ReadDescriptor& operator= (const ReadDescriptor&) = delete;

    // Ownership passes to the caller.
    int release() noexcept
    {
        const auto taken = fd;
        fd = -1;
        return taken;
    }

    int fd;
};
} // namespace

bool FileIdentity::operator== (const FileIdentity& other) const noexcept
{
    return device == other.device && inode == other.inode && size == other.size
           && modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds
           && changedSeconds == other.changedSeconds && changedNanoseconds == other.changedNanoseconds;
}

std::optional<FileIdentity> identityOfRegularFileNotLink (const juce::File& file)
{
    struct stat info {};

    // lstat describes a link itself, so S_ISREG rejects it; stat would describe its target.
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return std::nullopt;

    return identityOf (info);
}

std::optional<FileHash> hashFileNotLink (const juce::File& file, const std::function<bool()>& shouldStop)
{
    ReadDescriptor input (file);
    struct stat before {};

    // fstat asks about the file already opened, so replacing the path after the open cannot change
    // what is checked here.
    if (input.fd < 0 || ::fstat (input.fd, &before) != 0 || ! S_ISREG (before.st_mode))
        return std::nullopt;

    juce::HeapBlock<char> buffer (fileHashReadBytes);
    Sha256 hash;

    for (;;)
    {
        if (shouldStop != nullptr && shouldStop())
            return std::nullopt;

        const auto n = ::read (input.fd, buffer.get(), fileHashReadBytes);

        if (n == 0)
            break;

        if (n < 0)
        {
            if (errno == EINTR)
                continue;

            return std::nullopt;
        }

        // A read may return less than the buffer holds, so just the n bytes it delivered are
        // hashed.
        hash.update (buffer.get(), (size_t) n);
    }

    struct stat after {};

    if (::fstat (input.fd, &after) != 0)
        return std::nullopt;

    // Written to while it was read, or another file now in its place.
    const auto identity = identityOf (before);

    // The descriptor shows whether the file read was changed, the path whether it still names that
    // file. A path that now gives no identity also differs, since an empty optional is unequal to
    // any value.
    if (identityOf (after) != identity || identityOfRegularFileNotLink (file) != identity)
        return std::nullopt;

    return FileHash { Sha256::toHex (hash.finish()), identity };
}

bool removeWithoutWaiting (const juce::File& file)
{
    const auto path = file.getFullPathName();

    // Held open across the unlink, the file keeps its blocks until this descriptor closes.
    ReadDescriptor held (file);

    // A missing name counts as removed. A failed open does not stop the unlink, so a link is
    // removed itself and its target stays.
    if (::unlink (path.toRawUTF8()) != 0 && errno != ENOENT)
        return false;

    if (held.fd >= 0)
    {
        // Taken out of held, whose destructor would otherwise close it here and make the caller
        // wait. If no thread can be started, the close happens here after all, so the descriptor
        // does not leak.
        const auto fd = held.release();

        if (! runDetached ([fd] { ::close (fd); }))
            ::close (fd);
    }

    return true;
}
} // namespace fwc::upd
