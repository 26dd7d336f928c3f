#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace bv3ntest
{
inline bool makeFifo (const juce::File& file)
{
    return file.getParentDirectory().createDirectory() && ::mkfifo (file.getFullPathName().toRawUTF8(), 0644) == 0;
}

// A bound Unix socket left in the folder as a file system entry.
inline bool makeSocketFile (const juce::File& file)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = file.getFullPathName().toStdString();
    if (path.size() >= sizeof (address.sun_path))
        return false;
    path.copy (address.sun_path, path.size());

    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind (fd, (const sockaddr*) &address, sizeof (address)) == 0;
    if (fd >= 0)
        ::close (fd);
    return bound;
}

// Some block device of this machine, /dev/loop0 when there is one; an empty File when none is.
inline juce::File anyBlockDevice()
{
    auto isBlockDevice = [] (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISBLK (info.st_mode);
    };

    if (const juce::File loop ("/dev/loop0"); isBlockDevice (loop))
        return loop;

    for (const auto& item : juce::RangedDirectoryIterator (juce::File ("/dev"), false, "*", juce::File::findFilesAndDirectories))
        if (isBlockDevice (item.getFile()))
            return item.getFile();

    return {};
}

inline bool isFifo (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
}

// Runs work on a thread of its own. Should it still be running after a wait no sound
// machine needs, each FIFO is opened for writing once, which releases a reader blocked
// on it, so a regression fails the test instead of hanging it. True when work finished
// without that help.
inline bool finishesWithoutBlocking (const juce::Array<juce::File>& fifos, std::function<void()> work)
{
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread worker ([&work, &done]
                        {
                            work();
                            done.set_value();
                        });

    const bool unaided = finished.wait_for (std::chrono::seconds (30)) == std::future_status::ready;

    while (finished.wait_for (std::chrono::milliseconds (100)) != std::future_status::ready)
        for (const auto& fifo : fifos)
            if (const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close (fd);

    worker.join();
    return unaided;
}
} // namespace bv3ntest
