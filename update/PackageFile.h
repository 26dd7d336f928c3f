#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace fwc::upd
{
// What tells one file on its disk from another, and from itself after its content was
// written: its device, inode, size, modification time and status change time (to the
// nanosecond where the system keeps them). A process can set the modification time back,
// and a new file can get a freed inode number, but the status change time moves with every
// write, time setting or new file and only the system sets it. Read from the file system
// alone, never from the content.
struct FileIdentity
{
    juce::int64 device = 0, inode = 0, size = 0;
    juce::int64 modifiedSeconds = 0, modifiedNanoseconds = 0;
    juce::int64 changedSeconds = 0, changedNanoseconds = 0;

    bool operator== (const FileIdentity& other) const noexcept;
    bool operator!= (const FileIdentity& other) const noexcept { return ! operator== (other); }
};

// The identity of the file the path names when that is a regular file; none for
// anything else, and for a link even to a regular file (the link is not followed).
std::optional<FileIdentity> identityOfRegularFileNotLink (const juce::File& file);

struct FileHash
{
    juce::String sha256; // 64 lower-case hexadecimal digits
    FileIdentity identity;
};

// Size of one read of hashFileNotLink.
constexpr size_t fileHashReadBytes = 1 << 20;

// Reads the regular file the path names (never through a link) on one descriptor in
// reads of fileHashReadBytes and returns its SHA-256 with the identity it kept while
// it was read. None when it cannot be opened or read, is not a regular file, changed
// while it was read, is no longer what the path names at the end, or when shouldStop
// (asked before each read) says so.
std::optional<FileHash> hashFileNotLink (const juce::File& file, const std::function<bool()>& shouldStop = {});

// Removes the path's name at once. The blocks of a large file are freed only when the
// last descriptor to it is closed, which takes a second or more for a gigabyte: that
// happens on a thread of its own (runDetached), so the caller, and whoever waits for the
// caller, does not wait for it. True when the name is gone (or was never there).
bool removeWithoutWaiting (const juce::File& file);
} // namespace fwc::upd
