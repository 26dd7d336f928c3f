/*
 * Moves the process's home and temporary folders into a new folder on construction, and puts the
 * old environment back on destruction. The folder's path sits in one function-local static, filled
 * before useTestHomeFolders() reads it, so a test can repeat that call without having the object
 * at hand.
 */
#include "support/TestEnvironment.h"

#include "processor/UserFolders.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace bv3ntest
{
namespace
{
std::string& homeStorage()
{
    static std::string path;
    return path;
}
} // namespace

TestEnvironment::TestEnvironment()
{
    for (auto* saved : { &savedHome, &savedTemporary })
    {
        if (const char* value = std::getenv (saved->name))
        {
            // A variable that was not set keeps had false, so the destructor unsets it again
            // instead of leaving it empty.
            saved->had = true;
            saved->value = value;
        }
    }

    // Built before TMPDIR changes below; mkdtemp then overwrites the six X's in place, so pattern
    // becomes the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "bv3n-test-home-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot create a temporary home folder");

    homeStorage() = pattern;
    setenv ("HOME", pattern.c_str(), 1);

    const auto temporaryFolder = std::filesystem::path (pattern) / "tmp";
    std::filesystem::create_directory (temporaryFolder);
    setenv ("TMPDIR", temporaryFolder.c_str(), 1);

    useTestHomeFolders();

    const auto bridgeFile = juce::File (juce::String (pattern))
                                .getChildFile ("Library/Application Support/Brevok/bridge.json");

    if (! bridgeFile.getParentDirectory().createDirectory() || ! bridgeFile.replaceWithText ("{\"enabled\": false}"))
        throw std::runtime_error ("cannot write the test bridge.json");
}

TestEnvironment::~TestEnvironment()
{
    setHomeFolderSourcesForTesting ({});

    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all (homeStorage(), ignored);

    for (auto* saved : { &savedHome, &savedTemporary })
    {
        if (saved->had)
            setenv (saved->name, saved->value.c_str(), 1);
        else
            unsetenv (saved->name);
    }
}

const std::string& TestEnvironment::home()
{
    return homeStorage();
}

void TestEnvironment::useTestHomeFolders()
{
    const juce::File folder { juce::String (homeStorage()) };

    HomeFolderSources sources;
    // Each lookup holds its own copy of folder, as it can run after this function has returned.
    sources.passwordDatabaseHome = [folder] { return folder.getFullPathName(); };
    sources.systemHomeFolder = [folder] { return folder; };
    sources.userConfigFolder = [folder] { return folder.getChildFile ("Library"); };
    setHomeFolderSourcesForTesting (std::move (sources));
}
} // namespace bv3ntest
