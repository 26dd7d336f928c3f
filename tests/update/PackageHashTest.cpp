// The SHA-256 the checker reads a package back with, and the file identity and removal
// the hand-over rests on.
#include "UpdateToolsFixture.h"

#include "update/PackageFile.h"
#include "update/Sha256.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace
{
using fwc::upd::Sha256;

juce::String sha256Of (const std::string& bytes)
{
    Sha256 sha;
    sha.update (bytes.data(), bytes.size());
    return Sha256::toHex (sha.finish());
}

std::string pseudoRandomBytes (size_t count, juce::int64 seed)
{
    std::string bytes (count, '\0');
    juce::Random random (seed);
    random.fillBitsRandomly (bytes.data(), bytes.size());
    return bytes;
}

juce::File writePackageFile (const juce::File& folder, const char* name, const std::string& bytes)
{
    const auto file = folder.getChildFile (name);
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

class PackageFileTest : public ::testing::Test
{
protected:
    void TearDown() override { folder.deleteRecursively(); }

    const juce::File folder = bv3ntest::makeTestFolder ("package");
};
} // namespace

// FIPS 180-4 examples and the NIST test vectors.
TEST (Sha256, KnownVectors)
{
    EXPECT_EQ (sha256Of (""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ (sha256Of ("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ (sha256Of ("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ (sha256Of ("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"),
               "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    EXPECT_EQ (sha256Of (std::string (1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Every length around the block and padding edges, fed whole and in uneven pieces, gives
// what the framework's SHA256 gives for the whole block.
TEST (Sha256, AnyPiecesGiveTheHashOfTheWhole)
{
    const auto bytes = pseudoRandomBytes (1000, 7);

    for (size_t length = 0; length <= 300; ++length)
    {
        SCOPED_TRACE (length);
        const auto expected = juce::SHA256 (bytes.data(), length).toHexString();
        EXPECT_EQ (sha256Of (bytes.substr (0, length)), expected);

        for (const size_t piece : { (size_t) 1, (size_t) 7, (size_t) 63, (size_t) 64, (size_t) 65, (size_t) 129 })
        {
            Sha256 sha;

            for (size_t at = 0; at < length; at += piece)
                sha.update (bytes.data() + at, std::min (piece, length - at));

            EXPECT_EQ (Sha256::toHex (sha.finish()), expected) << "in pieces of " << piece;
        }
    }

    // finish() starts afresh.
    Sha256 sha;
    sha.update ("abc", 3);
    sha.finish();
    EXPECT_EQ (Sha256::toHex (sha.finish()), sha256Of (""));
}

TEST_F (PackageFileTest, FileHashIsWhatSha256sumWrites)
{
    // Not a whole number of reads or blocks.
    const auto file = writePackageFile (folder, "package.pkg", pseudoRandomBytes (3 * fwc::upd::fileHashReadBytes + 4097, 3));

    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray { "sha256sum", file.getFullPathName() }));
    const auto expected = tool.readAllProcessOutput().upToFirstOccurrenceOf (" ", false, false);
    ASSERT_EQ (expected.length(), 64);

    const auto hashed = fwc::upd::hashFileNotLink (file);
    ASSERT_TRUE (hashed.has_value());
    EXPECT_EQ (hashed->sha256, expected);
    EXPECT_EQ (hashed->identity, fwc::upd::identityOfRegularFileNotLink (file));
    EXPECT_EQ (hashed->identity.size, file.getSize());
}

TEST_F (PackageFileTest, OnlyARegularFileNotALinkIsHashed)
{
    const auto file = writePackageFile (folder, "package.pkg", "contents");
    const auto link = folder.getChildFile ("link.pkg");
    ASSERT_EQ (::symlink (file.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    const auto fifo = folder.getChildFile ("fifo.pkg");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    EXPECT_TRUE (fwc::upd::hashFileNotLink (file).has_value());
    EXPECT_TRUE (fwc::upd::identityOfRegularFileNotLink (file).has_value());

    // A FIFO nobody writes to is refused at once, not waited on.
    for (const auto& other : { link, fifo, folder, folder.getChildFile ("missing.pkg") })
    {
        SCOPED_TRACE (other.getFileName());
        EXPECT_FALSE (fwc::upd::hashFileNotLink (other).has_value());
        EXPECT_FALSE (fwc::upd::identityOfRegularFileNotLink (other).has_value());
    }
}

TEST_F (PackageFileTest, StopEndsTheHashBetweenReads)
{
    const auto file = writePackageFile (folder, "package.pkg", pseudoRandomBytes (8 * fwc::upd::fileHashReadBytes, 5));
    int asked = 0;

    EXPECT_FALSE (fwc::upd::hashFileNotLink (file, [&] { return ++asked > 2; }).has_value());
    EXPECT_EQ (asked, 3);
}

// Any write moves the modification time, and another file in the same place has another
// inode, even where the size and time are put back as they were.
TEST_F (PackageFileTest, IdentityTellsAWrittenOrReplacedFile)
{
    const auto bytes = pseudoRandomBytes (100000, 11);
    const auto file = writePackageFile (folder, "package.pkg", bytes);
    const auto original = fwc::upd::identityOfRegularFileNotLink (file);
    ASSERT_TRUE (original.has_value());
    EXPECT_EQ (fwc::upd::identityOfRegularFileNotLink (file), original);

    // Rewritten in place, same size, after a pause longer than any clock step.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    {
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::pwrite (fd, "X", 1, 5000), 1);
        ::close (fd);
    }
    EXPECT_NE (fwc::upd::identityOfRegularFileNotLink (file), original);

    // Replaced by a copy of the original whose time is set to the original's.
    const auto copy = writePackageFile (folder, "copy.pkg", bytes);
    const timespec times[2] = { { (time_t) original->modifiedSeconds, (long) original->modifiedNanoseconds },
                                { (time_t) original->modifiedSeconds, (long) original->modifiedNanoseconds } };
    ASSERT_EQ (::utimensat (AT_FDCWD, copy.getFullPathName().toRawUTF8(), times, 0), 0);
    ASSERT_EQ (::rename (copy.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
    const auto replaced = fwc::upd::identityOfRegularFileNotLink (file);
    ASSERT_TRUE (replaced.has_value());
    EXPECT_EQ (replaced->size, original->size);
    EXPECT_EQ (replaced->modifiedNanoseconds, original->modifiedNanoseconds);
    EXPECT_NE (replaced, original);
}

// A write into what was already read, with the modification time put back: the size,
// inode and time are as they were, and the hash is of the bytes before the write. Only
// the status change time tells.
TEST_F (PackageFileTest, WriteBehindTheReadIsToldWithItsTimePutBack)
{
    const auto file = writePackageFile (folder, "package.pkg", pseudoRandomBytes (4 * fwc::upd::fileHashReadBytes, 17));
    const auto original = fwc::upd::identityOfRegularFileNotLink (file);
    ASSERT_TRUE (original.has_value());
    std::this_thread::sleep_for (std::chrono::milliseconds (20));

    int asked = 0;
    const auto writeBehind = [&]
    {
        // Asked before each read: the second time, the first read is done.
        if (++asked == 2)
        {
            const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY);
            EXPECT_GE (fd, 0);
            EXPECT_EQ (::pwrite (fd, "X", 1, 100), 1);
            ::close (fd);
            const timespec times[2] = { { 0, UTIME_OMIT }, { (time_t) original->modifiedSeconds, (long) original->modifiedNanoseconds } };
            EXPECT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
        }

        return false;
    };

    EXPECT_FALSE (fwc::upd::hashFileNotLink (file, writeBehind).has_value());
    EXPECT_GT (asked, 2);
    EXPECT_EQ (fwc::upd::identityOfRegularFileNotLink (file)->modifiedNanoseconds, original->modifiedNanoseconds);
}

TEST_F (PackageFileTest, RemovalTakesTheNameAtOnce)
{
    const auto file = writePackageFile (folder, "package.pkg", pseudoRandomBytes (4 * fwc::upd::fileHashReadBytes, 13));
    const auto link = folder.getChildFile ("link.pkg");
    ASSERT_EQ (::symlink (file.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    // A link goes, not what it points to.
    EXPECT_TRUE (fwc::upd::removeWithoutWaiting (link));
    EXPECT_FALSE (link.exists() || link.isSymbolicLink());
    EXPECT_TRUE (file.existsAsFile());

    EXPECT_TRUE (fwc::upd::removeWithoutWaiting (file));
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (fwc::upd::removeWithoutWaiting (file)) << "nothing there is no failure";

    // The descriptor held across the unlink is closed on another thread soon after.
    const auto path = file.getFullPathName();
    EXPECT_TRUE (bv3ntest::waitFor ([&path]
    {
        for (const auto& open : bv3ntest::openFilesOfThisProcess())
            if (open.startsWith (path))
                return false;

        return true;
    }));
}
