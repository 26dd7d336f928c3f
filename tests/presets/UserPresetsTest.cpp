/*
 * Drives PresetLibrary through saves, renames, deletions and stars of user presets, and checks the
 * outcome by the files in the presets folder, the alerts collected and the library's own state.
 * The fixture supplies one processor and one library over an emptied folder. Further PresetLibrary
 * objects on the same processor stand for other open editors, or read back from disk what a first
 * one wrote. They meet through the folder's files, so the order in which they load and write
 * decides the result. Refusals are tested by comparing files and state before and after.
 */
#include "presets/PresetTestSupport.h"

#include "presets/FavouritesText.h"
#include "processor/JsonText.h"
#include "processor/ParameterIds.h"
#include "processor/UserFolders.h"
#include "support/IllFormedUtf8.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

namespace
{
using UserPresetsTest = bv3ntest::PresetFixture;

// A file that is absent or can't be read gives an empty block, since the result of the load is not
// looked at. Two absent files therefore compare equal, so tests that compare bytes also need to
// know that the file is there.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Hidden files are listed too, because findFiles alone doesn't leave them out. That is what lets
// the tests notice a leftover temporary file whose name starts with a dot.
juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& item : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        names.add (item.getFile().getFileName());
    // Directory order is unspecified, so the names are sorted. The sort minds case, which puts
    // capitals first: "PP.json" comes before "favorites.json" in the expected lists.
    names.sort (false);
    return names;
}

// Stars count names, each the stem and a number, and one name more that brings
// favorites.json to exactly the size the reader takes; gives the file's size then.
juce::int64 starUpToTheLimit (PresetLibrary& library, const juce::String& stem, int count)
{
    // The names go straight into the list after loading, so tens of thousands of them cost two
    // writes and not one each.
    library.ensureLoaded();
    for (int i = 0; i < count; ++i)
        library.favorites.add (stem + juce::String (i));

    // The gap is measured with a one-letter name in the last name's place.
    library.favorites.add ("y");
    // Replacing "y" by 1 + gap letters adds gap bytes, as each y is one byte in the file. If the
    // file were 10 bytes short of the limit, the last name would have 11 letters and the file
    // would end exactly on the limit.
    library.saveFavorites();
    const auto file = presetsFolder().getChildFile ("favorites.json");
    const auto gap = maxJsonFileBytes - file.getSize();
    library.favorites.remove (library.favorites.size() - 1);

    // The last name takes the ordinary route of a user's star, so the save at exactly the limit is
    // itself put to the test.
    library.toggleFavorite (juce::String::repeatedString ("y", 1 + (int) gap));
    return file.getSize();
}

// A list's i-th name: every eighth as given, the others plain.
std::string everyEighth (int i, const std::string& given)
{
    return i % 8 == 0 ? given : "\"Favourite preset " + std::to_string (i) + "\"";
}

// Factory entries of the same name are not counted. A result of 2 would mean that a save added a
// row where it should have replaced one.
int userEntries (const PresetLibrary& library, const juce::String& name)
{
    int n = 0;
    for (const auto& e : library.entries)
        n += e.isUser && e.name == name ? 1 : 0;
    return n;
}
} // namespace

// Pins the saved format: key order, number types, parameter order and what is left out. The typed
// name "  a/b " is trimmed to "a/b" for display, and the slash is dropped for the file, giving
// ab.json.
TEST_F (UserPresetsTest, SavedFileIsOneLineOfKnownKeysAndEveryManagedValueInOrder)
{
    edit ("circuitType", 3.0f);
    edit ("threshold_s4", -20.0f);

    ASSERT_TRUE (library->saveUserPreset ("  a/b "));
    const auto file = folder().getChildFile ("ab.json");
    ASSERT_TRUE (file.existsAsFile());

    const auto bytes = bytesOf (file);
    // Decoded from the raw bytes, because loadFileAsString strips a byte-order mark and would hide
    // one from the check below.
    const juce::String text = juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize());
    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_NE ((unsigned char) text.toRawUTF8()[0], 0xef) << "no byte-order mark";
    EXPECT_TRUE (text.startsWith ("{\"name\": \"a/b\", \"note\"")) << text.substring (0, 40);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    // JUCE keeps an object's properties in the order they were parsed, so comparing them by index
    // checks the order in the file.
    const auto parsed = juce::JSON::parse (text);
    auto& props = parsed.getDynamicObject()->getProperties();
    const juce::StringArray keys { "name", "note", "circuit", "instrument", "goals", "params" };
    ASSERT_EQ (props.size(), keys.size());
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ (props.getName (i).toString(), keys[i]);
    EXPECT_EQ (parsed["name"].toString(), "a/b");
    EXPECT_EQ (parsed["note"].toString(), "User preset");
    // The JSON reader gives an int only for a number written without a fraction or exponent, so
    // this fails if the file holds 3.0 in place of 3.
    EXPECT_TRUE (parsed["circuit"].isInt());
    EXPECT_EQ ((int) parsed["circuit"], 3);
    EXPECT_EQ ((int) parsed["instrument"], 5);
    EXPECT_EQ ((int) parsed["goals"], 0);

    juce::StringArray expected;
    // Here the order runs id by id, each through all slots, while the three ids of the next loop
    // run slot by slot. The two nestings differ on purpose of the format and can't be merged
    // without changing the expected file.
    for (auto* id : presetSlotParameterIds)
        for (int k = 0; k < numSlots; ++k)
            expected.add (makeSlotParamId (id, k));
    for (int k = 0; k < numSlots; ++k)
        for (auto* id : { "slotRail", "slotBypass", "slotLane" })
            expected.add (makeSlotParamId (id, k));
    expected.addArray (globalParameterIds());
    // The total is pinned as a number because the expected list is built from the program's own id
    // lists. A parameter added there would otherwise change both sides alike and go unnoticed.
    ASSERT_EQ (expected.size(), 411);

    auto& params = parsed["params"].getDynamicObject()->getProperties();
    ASSERT_EQ (params.size(), 411);
    for (int i = 0; i < 411; ++i)
        ASSERT_EQ (params.getName (i).toString(), expected[i]) << "at " << i;
    // What is stored is the normalised value between 0 and 1, not -20. The narrow tolerance asks
    // that a float comes through the text with practically nothing lost.
    EXPECT_NEAR ((double) params["threshold_s4"], param ("threshold_s4").getValue(), 1e-9);
    EXPECT_FALSE (params.contains ("bypass"));
    EXPECT_FALSE (params.contains ("dcThreshold"));

    // Without this check a current of -1, meaning no preset, would be used as an index on the next
    // line.
    ASSERT_TRUE (juce::isPositiveAndBelow (library->current, library->entries.size()));
    const auto& current = library->entries.getReference (library->current);
    EXPECT_TRUE (current.isUser);
    EXPECT_EQ (current.name, "a/b");
    // One save gives one notification; the two edits before it gave none.
    EXPECT_EQ (presetChanges, 1);
    EXPECT_TRUE (alerts.isEmpty());
    EXPECT_EQ (filesIn (folder()), juce::StringArray ({ "ab.json" })) << "no temporary file stays";

    // Saving again under the same name replaces its own file.
    edit ("threshold_s4", -10.0f);
    ASSERT_TRUE (library->saveUserPreset ("a/b"));
    EXPECT_EQ (userEntries (*library, "a/b"), 1);
    EXPECT_EQ (filesIn (folder()), juce::StringArray ({ "ab.json" }));
}

// Each refused name must leave behind one alert with a fitting reason and nothing else: the same
// files, bytes, current preset and notification count.
TEST_F (UserPresetsTest, RefusedNamesChangeNoFile)
{
    // The file ab.json belongs to a preset called "a/b". Saving "ab" would lead to the same file
    // name, so the refusal has to tell the user which preset holds it.
    writeFile ("ab.json", R"({"name":"a/b","params":{}})");
    writeFile ("favorites.json", R"({"favorites":["a/b"]})");
    const auto longName = juce::String::repeatedString ("n", 140);
    // A name of 140 letters is cut for its file name. The same name with an x added is cut to the
    // same file, which makes the last case a clash between two different names.
    ASSERT_TRUE (library->saveUserPreset (longName));
    const auto before = filesIn (folder());
    std::vector<juce::MemoryBlock> contents;
    for (const auto& f : before)
        contents.push_back (bytesOf (folder().getChildFile (f)));

    struct Case
    {
        juce::String name;
        juce::String reasonWord;
    };
    // The cases fall into four groups: the name of the favourites list in any case, names that
    // leave no usable file name, characters that can't be stored, and names whose file another
    // preset already holds. The values 0xd800 and 0xdfff are lone surrogate halves, which stand
    // for no character.
    const Case cases[] = {
        { "Favorites", "favourites" },
        { "FAVORITES", "favourites" },
        { "..", "file name" },
        { ".hidden", "file name" },
        { "///", "file name" },
        { juce::String::fromUTF8 ("\x07x"), "control" },
        { "S" + juce::String::charToString (0xd800) + "E", "no character" },
        { juce::String::charToString (0xdfff), "no character" },
        { "line\nbreak", "control" },
        { "ab", "a/b" },
        { longName + "x", longName.substring (0, 10) },
    };

    for (const auto& c : cases)
    {
        // Emptied for each case, so that the count of one below belongs to this name alone.
        alerts.clearQuick();
        const int changesBefore = presetChanges;
        const int currentBefore = library->current;
        EXPECT_FALSE (library->saveUserPreset (c.name)) << c.name;
        ASSERT_EQ (alerts.size(), 1) << c.name;
        EXPECT_TRUE (alerts[0].contains (c.reasonWord)) << alerts[0];
        EXPECT_EQ (presetChanges, changesBefore);
        EXPECT_EQ (library->current, currentBefore);
        EXPECT_EQ (filesIn (folder()), before) << c.name;
        // The file list alone would not show a file overwritten in place, so the contents are
        // compared as well.
        for (size_t i = 0; i < contents.size(); ++i)
            EXPECT_EQ (bytesOf (folder().getChildFile (before[(int) i])), contents[i]) << c.name;
    }

    // Blanks alone trim down to nothing. Only the refusal is checked here, not whether an alert
    // comes with it.
    EXPECT_EQ (library->saveUserPreset ("   "), false);
}

// Follows a hand-made list through loading and two kinds of change, comparing the exact text
// written each time.
TEST_F (UserPresetsTest, FavouritesAreRewrittenOnChangeOnly)
{
    writeFile ("favorites.json",
               R"({"favorites":["Twice","Other","Twice",7,2.5,1e3,{"a":1},[1],null,true,99999999999999999999,-1e400]})");
    // Loading turns 7 into "7" and 1e3 into "1000.0", and keeps both copies of "Twice". Elements
    // it can't use are dropped without an alert, so they don't make the list count as damaged.
    library->ensureLoaded();
    EXPECT_EQ (library->favorites, juce::StringArray ({ "Twice", "Other", "Twice", "7", "2.5", "1000.0" }))
        << "numbers keep their text; objects, arrays, null, booleans and numbers too large to read are dropped";
    EXPECT_TRUE (alerts.isEmpty());

    // One toggle takes out both copies. Were one left, the preset would still show as starred
    // after the user had unstarred it.
    library->toggleFavorite ("Twice");
    EXPECT_EQ (library->favorites, juce::StringArray ({ "Other", "7", "2.5", "1000.0" }));
    library->toggleFavorite ("Rock Vocal");
    EXPECT_EQ (folder().getChildFile ("favorites.json").loadFileAsString(),
               R"({"favorites":["Other","7","2.5","1000.0","Rock Vocal"]})");

    // Strict JSON of strings, the text as UTF-8 as it stands, escaping only what JSON must.
    library->toggleFavorite (juce::String::fromUTF8 ("Bass \xe2\x80\x94 \"Punch\" \\ 1/2\t"));
    // The quotes, the backslash and the tab are escaped, while the slash and the dash, bytes e2 80
    // 94, stand as they are. The expected text is in pieces because a raw literal doesn't read hex
    // escapes.
    EXPECT_EQ (folder().getChildFile ("favorites.json").loadFileAsString(),
               juce::String::fromUTF8 (R"({"favorites":["Other","7","2.5","1000.0","Rock Vocal","Bass )"
                                       "\xe2\x80\x94"
                                       R"( \"Punch\" \\ 1/2\t"]})"));
    EXPECT_FALSE (folder().getChildFile ("favorites.damaged.json").exists());
}

// The writer and the reader must agree on the size limit to the byte. A list saved beyond what the
// reader takes would be lost to the user at the next start.
TEST_F (UserPresetsTest, FavouritesAreSavedUpToWhatIsReadBackAndNoFurther)
{
    struct Case
    {
        const char* what;
        juce::String stem;
        int count;
    };
    // Both lists stay below the limit before the last name is fitted. The first comes to about
    // 989,000 bytes: 40,000 names of 17 letters, a number, two quotes and a comma. In the second
    // each stem takes 91 bytes for 46 characters, as the letters take two bytes, the emoji four,
    // and the quote and backslash are escaped, so a limit counted in characters would fail here.
    const Case cases[] = {
        { "short ASCII names", "Favourite preset ", 40000 },
        { "names beyond ASCII",
          juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 40) + juce::String::fromUTF8 ("\xf0\x9f\x98\x80")
              + "\":\\{[",
          10000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The library lives on from case to case, so its folder, its list in memory and the alerts
        // are all emptied.
        removeFolder();
        library->favorites.clearQuick();
        alerts.clearQuick();

        ASSERT_EQ (starUpToTheLimit (*library, c.stem, c.count), maxJsonFileBytes);
        EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");

        // A fresh library has nothing in memory and must take the list from the file, which proves
        // that a file of exactly the limit is still read.
        PresetLibrary reader (*processor);
        reader.onError = library->onError;
        reader.ensureLoaded();
        EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
        ASSERT_EQ (reader.favorites.size(), c.count + 1);
        EXPECT_TRUE (reader.favorites == library->favorites) << "read back whole";

        // One star more is refused, and both the list and the file stay as they were.
        const auto file = folder().getChildFile ("favorites.json");
        const auto bytes = bytesOf (file);
        const auto list = library->favorites;
        // The file has no byte to spare, so the 11 bytes of a comma, two quotes and eight
        // characters are already too many.
        library->toggleFavorite ("One more");
        EXPECT_EQ (alerts.size(), 1);
        EXPECT_TRUE (alerts[0].startsWith ("Favourites not saved: ")) << alerts[0];
        EXPECT_TRUE (alerts[0].contains ("1 MB")) << alerts[0];
        EXPECT_TRUE (library->favorites == list);
        EXPECT_TRUE (bytesOf (file) == bytes);

        // Making room lets it in.
        library->toggleFavorite (list[list.size() - 1]);
        // The long last name is gone by now, which leaves room for this one. The alert count
        // staying at 1 shows that neither toggle was refused.
        library->toggleFavorite ("One more");
        EXPECT_EQ (alerts.size(), 1);
        EXPECT_EQ (readJsonFile (file)["favorites"].size(), c.count + 1);
    }
}

// An editor that loaded a damaged list reads the file again at its first star and adds the star to
// what it finds. Here it finds a list with no room left, so the merged list has to pass the same
// size check as an ordinary save.
TEST_F (UserPresetsTest, AStarMergedIntoAnotherEditorsFullListIsRefused)
{
    ASSERT_EQ (starUpToTheLimit (*library, "Favourite preset ", 40000), maxJsonFileBytes);
    const auto file = folder().getChildFile ("favorites.json");
    const auto full = bytesOf (file);

    // This editor reads a damaged list; another then puts its full one back.
    ASSERT_TRUE (file.replaceWithText ("{"));
    // The fixture's library has its list loaded already, so a new one is made to meet the damaged
    // file.
    PresetLibrary other (*processor);
    juce::StringArray said;
    other.onError = [&said] (const juce::String& title, const juce::String& message) { said.add (title + ": " + message); };
    other.ensureLoaded();
    ASSERT_EQ (said.size(), 1);
    // The full list returns after the other editor has loaded, so that editor still holds an empty
    // list and remembers the damage.
    ASSERT_TRUE (file.replaceWithData (full.getData(), full.getSize()));

    other.toggleFavorite ("Mine");
    EXPECT_EQ (said.size(), 2);
    EXPECT_TRUE (said[1].startsWith ("Favourites not saved: ")) << said[1];
    // The refusal takes back the whole merge. Neither "Mine" nor the names found in the file stay
    // in this editor's list.
    EXPECT_TRUE (other.favorites.isEmpty());
    EXPECT_TRUE (bytesOf (file) == full);
    // The file was good when the star was made, so there was nothing to move aside.
    EXPECT_FALSE (folder().getChildFile ("favorites.damaged.json").exists());
}

// Removing a name must work for each list the reader accepted, even one that grows when rewritten.
// Otherwise a user with a nearly full hand-made list could neither unstar nor delete a starred
// preset.
TEST_F (UserPresetsTest, AnUnstarOrDeletionFromAListTheReaderTookIsNeverRefused)
{
    using Element = std::string (*) (int);
    struct Case
    {
        const char* what;
        Element element;    // the i-th name as the file holds it; every eighth is unstarred
        int count;          // names after the starred preset's; 0: as many as fit
        juce::int64 size;   // the file's size, reached by the last name; 0: near the bound
        bool pastPlainForm; // the list as strict JSON strings would pass the bound
        int unstars;
    };

    // Hand-made lists the reader takes, written in as few bytes as it takes them.
    const Case cases[] = {
        { "20,000 raw UTF-8 names and numbers, as measured",
          [] (int i)
          {
              // Every fourth element is a bare number, so the elements unstarred below, each at a
              // multiple of eight, are numbers too.
              return i % 4 == 0 ? std::to_string (i)
                                : "\"\xd0\x9f\xd1\x80\xd0\xb5\xd1\x81\xd0\xb5\xd1\x82 " + std::to_string (i)
                                      + " \xce\xbb\xce\xb1\xce\xbc\xcf\x80\xce\xac \xd0\xb7\xd0\xb2\xd1\x83\xd0\xba \xe2\x80\x94 "
                                        "\xd1\x82\xd1\x91\xd0\xbf\xd0\xbb\xd1\x8b\xd0\xb9\xf0\x9f\x8e\xb8\"";
          },
          19999, 948905, false, 100 },
        { "whole numbers", [] (int i) { return everyEighth (i, std::to_string (i * 7919)); }, 0, 0, true, 3 },
        { "numbers that read longer than written",
          [] (int i) { return everyEighth (i, std::to_string (i + 11) + (i % 16 == 0 ? "e9" : "e-9")); }, 0, 0, true, 3 },
        { "single-quoted names full of double quotes",
          [] (int i) { return everyEighth (i, "'\"\"\"\"\"\"" + std::to_string (i) + "'"); }, 0, 0, true, 3 },
        { "raw control characters and line ends",
          [] (int i) { return everyEighth (i, "\"\x01\x1f\n\r\t" + std::to_string (i) + "\""); }, 0, 0, true, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        removeFolder();
        // The preset is saved before the list is written by hand, so that the deletion further
        // down has a real file and a star to remove together.
        ASSERT_TRUE (library->saveUserPreset ("Starred"));

        std::string text = "{\"favorites\":[\"Starred\"";
        // With a count of 0 the loop goes on until fewer than about 40 bytes are left, so the file
        // ends up close under the limit.
        for (int i = 0; c.count > 0 ? i < c.count : (juce::int64) text.size() + 40 < maxJsonFileBytes; ++i)
            text += "," + c.element (i);
        // The last name is padded in front of its closing quote, and the 2 stands for the "]}"
        // still to come. With 948,000 bytes so far, 903 letters are added: 948,000 + 903 + 2 =
        // 948,905. This needs the last element to be a string, which it is, as 19,998 is no
        // multiple of four.
        if (c.size > 0)
            text.insert (text.size() - 1, (size_t) (c.size - (juce::int64) text.size() - 2), 'a');
        text += "]}";
        ASSERT_TRUE (bv3ntest::writeBytes (folder().getChildFile ("favorites.json"), text));
        ASSERT_LE ((juce::int64) text.size(), maxJsonFileBytes);
        if (c.size > 0)
        {
            ASSERT_EQ ((juce::int64) text.size(), c.size);
        }

        juce::StringArray said;
        PresetLibrary editor (*processor);
        editor.onError = [&said] (const juce::String& title, const juce::String& message) { said.add (title + ": " + message); };
        editor.ensureLoaded();
        ASSERT_TRUE (said.isEmpty()) << said.joinIntoString ("\n");
        auto expected = editor.favorites;
        ASSERT_GT (expected.size(), 8 * c.unstars);
        // Makes sure the case tests what it claims. If its list fitted in plain form, the removals
        // would prove nothing about lists that don't.
        EXPECT_EQ ((juce::int64) plainFavouritesText (expected).size() > maxJsonFileBytes, c.pastPlainForm);

        const auto listed = editor.favorites;
        for (int k = 0; k < c.unstars; ++k)
        {
            // Index 0 holds "Starred", so element i sits at 1 + i. For k = 2 this is index 17,
            // element 16, one of those in the special form. The copy is used because the editor's
            // own list shifts with each removal.
            const auto name = listed[1 + 8 * k];
            editor.toggleFavorite (name);
            expected.removeString (name);
        }

        int starred = -1;
        for (int i = 0; i < editor.entries.size(); ++i)
            if (editor.entries.getReference (i).isUser && editor.entries.getReference (i).name == "Starred")
                starred = i;
        // Deleted through the editor that holds the long list, because the deletion has to rewrite
        // that list without the star.
        editor.deleteUserPreset (starred);
        expected.removeString ("Starred");

        EXPECT_TRUE (said.isEmpty()) << said.joinIntoString ("\n").substring (0, 400);
        EXPECT_FALSE (folder().getChildFile ("Starred.json").exists());
        EXPECT_TRUE (editor.favorites == expected);

        // The reader checks that what was written still fits and that the unusual names come back
        // unchanged.
        PresetLibrary reader (*processor);
        reader.onError = editor.onError;
        reader.ensureLoaded();
        EXPECT_TRUE (said.isEmpty()) << said.joinIntoString ("\n").substring (0, 400);
        EXPECT_TRUE (reader.favorites == expected) << "read back whole";
    }
}

// A starred preset's change touches two files, the preset and the list. If the list can't be
// saved, the preset must stay as well, or a star would point to a name that no longer exists.
TEST_F (UserPresetsTest, AStarredPresetIsRenamedOrDeletedWithItsStarOrNotAtAll)
{
    struct Case
    {
        const char* what;
        juce::String newName;     // empty: the preset is deleted
        // Set by adding to the list in memory without saving, so the file on disk remains good
        // while the next save is bound to fail.
        bool unsavedFavourites;   // the list held is already past what can be saved
        const char* refusal;      // the alert's title; empty when the change is made
    };
    const Case cases[] = {
        { "a longer name passes the bound", "PPP", false, "Preset not renamed: " },
        { "a shorter name stays within it", "P", false, "" },
        { "a rename while the list cannot be saved", "P", true, "Preset not renamed: " },
        { "a deletion while the list cannot be saved", "", true, "Preset not deleted: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        removeFolder();
        library->favorites.clearQuick();
        alerts.clearQuick();

        ASSERT_TRUE (library->saveUserPreset ("PP"));
        library->toggleFavorite ("PP");
        // The list ends exactly on the limit with "PP" in it. Renaming to "PPP" would take one
        // byte too many, while "P" gives one byte back.
        ASSERT_EQ (starUpToTheLimit (*library, "Favourite preset ", 40000), maxJsonFileBytes);
        // This adds 103 bytes with its comma and quotes. Deleting "PP" frees 5 of them, so the
        // list would still be 98 over, and the deletion is refused as the rename is.
        if (c.unsavedFavourites)
            library->favorites.add (juce::String::repeatedString ("x", 100));

        const auto list = library->favorites;
        const auto listBytes = bytesOf (folder().getChildFile ("favorites.json"));
        const auto presetBytes = bytesOf (folder().getChildFile ("PP.json"));
        const int current = library->current;

        bool changed;
        // For a deletion the outcome is read from the disk: it counts as done once the preset's
        // file is gone.
        if (c.newName.isEmpty())
        {
            library->deleteUserPreset (current);
            changed = ! folder().getChildFile ("PP.json").exists();
        }
        else
        {
            changed = library->renameUserPreset (current, c.newName);
        }

        if (juce::String (c.refusal).isNotEmpty())
        {
            // Refused before any file was touched, and said so.
            EXPECT_FALSE (changed);
            ASSERT_EQ (alerts.size(), 1);
            EXPECT_TRUE (alerts[0].startsWith (c.refusal)) << alerts[0];
            EXPECT_TRUE (alerts[0].contains ("1 MB")) << alerts[0];
            // The exact list also rules out temporary files and a list moved aside.
            EXPECT_EQ (filesIn (folder()), juce::StringArray ({ "PP.json", "favorites.json" }));
            EXPECT_TRUE (bytesOf (folder().getChildFile ("PP.json")) == presetBytes);
            EXPECT_TRUE (bytesOf (folder().getChildFile ("favorites.json")) == listBytes);
            EXPECT_TRUE (library->favorites == list);
            EXPECT_EQ (library->current, current);
            EXPECT_EQ (library->entries.getReference (current).name, "PP");
            continue;
        }

        // Renamed, and the star went with the name: no star is left on a name no row shows.
        EXPECT_TRUE (changed);
        EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
        EXPECT_EQ (filesIn (folder()).joinIntoString ("|"), c.newName + ".json|favorites.json");
        EXPECT_FALSE (library->favorites.contains ("PP"));
        EXPECT_TRUE (library->favorites.contains (c.newName));

        PresetLibrary reader (*processor);
        reader.onError = library->onError;
        reader.ensureLoaded();
        EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
        EXPECT_TRUE (reader.favorites == library->favorites) << "read back whole";
    }
}

// A list that can't be read is kept under another name before the first star replaces it. Loading
// alone only tells the user what will happen and leaves the file untouched.
TEST_F (UserPresetsTest, DamagedFavouritesSurviveAStar)
{
    // A lone half of a surrogate pair escapes no character, so it makes the list no text.
    const juce::String damaged[] = { R"({"favorites":["x")", R"(["Listed"])", R"({"favorites":"Single"})", "",
                                     R"({"favorites":["Mine","S\ud800E"]})", R"({"favorites":["\udc00"]})" };

    for (const auto& text : damaged)
    {
        folder().deleteRecursively();
        writeFile ("favorites.json", text);
        // The first name for a kept list is already in use, so the damaged one must go to
        // "favorites.damaged(2).json" and the older file must survive.
        writeFile ("favorites.damaged.json", "older");
        writeFile ("Mine.json", R"({"name":"Mine","params":{}})");

        PresetLibrary other (*processor);
        juce::StringArray said;
        other.onError = [&said] (const juce::String& title, const juce::String& message) { said.add (title + ": " + message); };
        other.ensureLoaded();
        EXPECT_TRUE (other.favorites.isEmpty());
        ASSERT_EQ (said.size(), 1) << text;
        EXPECT_TRUE (said[0].contains ("favorites.json") && said[0].contains ("favorites.damaged(2).json")) << said[0];
        EXPECT_EQ (folder().getChildFile ("favorites.json").loadFileAsString(), text) << "nothing is written on load";

        other.toggleFavorite ("New");
        // The second star finds the good list written by the first. If it moved that aside too,
        // there would be a third kept file and the star for "New" would be lost from the list.
        other.toggleFavorite ("Mine");
        EXPECT_EQ (folder().getChildFile ("favorites.damaged(2).json").loadFileAsString(), text) << "kept, moved once";
        EXPECT_EQ (folder().getChildFile ("favorites.damaged.json").loadFileAsString(), "older");
        EXPECT_EQ (folder().getChildFile ("favorites.json").loadFileAsString(), R"({"favorites":["New","Mine"]})");

        other.rescan();
        int listed = 0;
        for (const auto& entry : other.entries)
            listed += entry.isUser ? 1 : 0;
        // Only Mine.json counts. The list and its two kept copies end in .json as well, so the
        // scan has to leave them out by name.
        EXPECT_EQ (listed, 1) << "the kept lists are no presets";
        EXPECT_EQ (said.size(), 1);
    }

    // A preset of this name would get the file name of a kept list, so it is refused like
    // "Favorites" itself.
    EXPECT_FALSE (library->saveUserPreset ("favorites.damaged"));
    EXPECT_TRUE (alerts[alerts.size() - 1].contains ("favourites")) << alerts[alerts.size() - 1];
}

// What is known at load can be out of date by the first star. Each editor must therefore look at
// the file again at that moment and act on what it finds, and speak up only if the promised name
// no longer holds.
TEST_F (UserPresetsTest, DamagedFavouritesAreMovedAsideOnlyWhileDamagedAndUnderTheNameGiven)
{
    const juce::String damaged = R"({"favorites":["x")";
    writeFile ("favorites.json", damaged);
    const auto fileNamed = [] (const char* name) { return folder().getChildFile (name); };

    // Three editors on one home read the same damaged list; each is told where it goes.
    struct Editor
    {
        // The handler is set before loading, or the alert about the damaged list would be missed.
        // It captures this, so an Editor must stay where it was made.
        explicit Editor (FerrowCompressorProcessor& processor) : library (processor)
        {
            library.onError = [this] (const juce::String& title, const juce::String& message) { said.add (title + ": " + message); };
            library.ensureLoaded();
        }
        PresetLibrary library;
        juce::StringArray said;
    };
    Editor a (*processor), b (*processor), c (*processor);
    for (auto* editor : { &a, &b, &c })
    {
        ASSERT_EQ (editor->said.size(), 1);
        EXPECT_TRUE (editor->said[0].contains ("favorites.damaged.json")) << editor->said[0];
    }

    // The name given is taken before the first star: the list goes to the next free name,
    // and that name is given.
    writeFile ("favorites.damaged.json", "older");
    // A finds the list still damaged but its promised name taken, so it gives a second alert with
    // the full path actually used.
    a.library.toggleFavorite ("From A");
    ASSERT_EQ (a.said.size(), 2);
    EXPECT_TRUE (a.said[1].contains (fileNamed ("favorites.damaged(2).json").getFullPathName())) << a.said[1];
    EXPECT_EQ (fileNamed ("favorites.damaged(2).json").loadFileAsString(), damaged);
    EXPECT_EQ (fileNamed ("favorites.damaged.json").loadFileAsString(), "older");

    // B finds a good list where it saw a damaged one: it is kept and B's star is added.
    b.library.toggleFavorite ("From B");
    // No second alert: nothing was moved, so there was nothing new to tell B's user.
    EXPECT_EQ (b.said.size(), 1);
    EXPECT_EQ (b.library.favorites, juce::StringArray ({ "From A", "From B" }));
    EXPECT_EQ (fileNamed ("favorites.json").loadFileAsString(), R"({"favorites":["From A","From B"]})");
    EXPECT_FALSE (fileNamed ("favorites.damaged(3).json").exists());

    // Damaged again by other hands: C moves what it finds now aside.
    writeFile ("favorites.json", "{");
    // C's first alert was about a list long since replaced. What it moves is the "{" it finds now,
    // and the next free number is 3, as the plain name and (2) are in use.
    c.library.toggleFavorite ("From C");
    ASSERT_EQ (c.said.size(), 2);
    EXPECT_TRUE (c.said[1].contains (fileNamed ("favorites.damaged(3).json").getFullPathName())) << c.said[1];
    EXPECT_EQ (fileNamed ("favorites.damaged(3).json").loadFileAsString(), "{");
    EXPECT_EQ (fileNamed ("favorites.damaged(2).json").loadFileAsString(), damaged);
    EXPECT_EQ (fileNamed ("favorites.json").loadFileAsString(), R"({"favorites":["From C"]})");

    // Once settled, a change writes the editor's own list as ever.
    b.library.toggleFavorite ("From A");
    // B re-read the file at its first star and doesn't do so again. It writes its own list less
    // "From A", and C's star, which B never loaded, is gone from the file.
    EXPECT_EQ (fileNamed ("favorites.json").loadFileAsString(), R"({"favorites":["From B"]})");
    EXPECT_EQ (b.said.size(), 1);
}

// The deleting editor has an empty list in memory, while the file already holds a star for the
// preset. The star has to be removed from the file's list, not from the empty one.
TEST_F (UserPresetsTest, DeletionStaysWhenAnotherEditorReplacedADamagedList)
{
    ASSERT_TRUE (library->saveUserPreset ("P"));
    ASSERT_TRUE (library->saveUserPreset ("Q"));
    writeFile ("favorites.json", "DAMAGED");

    // Two editors read the damaged list; B stars first and writes a good one.
    PresetLibrary a (*processor), b (*processor);
    for (auto* editor : { &a, &b })
    {
        editor->onError = [] (const juce::String&, const juce::String&) {};
        editor->ensureLoaded();
    }
    // B's first star puts a good list in place of the damaged one, and the second completes the
    // list that the other editor doesn't know of yet.
    b.toggleFavorite ("P");
    b.toggleFavorite ("Q");

    // Found by name and kind, as the rows also include factory presets and the position of a user
    // preset among them isn't fixed here.
    int p = -1;
    for (int i = 0; i < a.entries.size(); ++i)
        if (a.entries.getReference (i).isUser && a.entries.getReference (i).name == "P")
            p = i;
    ASSERT_GE (p, 0);

    a.deleteUserPreset (p);
    EXPECT_FALSE (folder().getChildFile ("P.json").exists());
    // P's star is gone and Q's is kept. Writing the editor's own empty list would have lost Q, and
    // skipping the list would have left P's star behind.
    EXPECT_EQ (folder().getChildFile ("favorites.json").loadFileAsString(), R"({"favorites":["Q"]})");
    EXPECT_EQ (a.favorites, juce::StringArray ({ "Q" }));
}

// Deletion leaves the sound as it is, so no preset is current afterwards and no change of preset
// is reported.
TEST_F (UserPresetsTest, DeletingTheCurrentPresetForgetsItQuietly)
{
    ASSERT_TRUE (library->saveUserPreset ("Keep"));
    ASSERT_TRUE (library->saveUserPreset ("Gone"));
    library->toggleFavorite ("Gone");
    library->toggleFavorite ("Keep");
    const int changes = presetChanges;

    // The preset saved last is the current one, which makes this "Gone".
    library->deleteUserPreset (library->current);

    EXPECT_EQ (library->current, -1);
    EXPECT_FALSE (folder().getChildFile ("Gone.json").exists());
    EXPECT_EQ (userEntries (*library, "Gone"), 0);
    EXPECT_EQ (userEntries (*library, "Keep"), 1);
    EXPECT_EQ (library->favorites, juce::StringArray ({ "Keep" }));
    EXPECT_EQ (readJsonFile (folder().getChildFile ("favorites.json"))["favorites"].size(), 1);
    EXPECT_EQ (presetChanges, changes);

    const int factory = indexOf ("Rock Vocal");
    // Neither a factory preset nor an index one past the end is a user preset that could be
    // deleted. Both calls must pass without effect.
    library->deleteUserPreset (factory);
    library->deleteUserPreset (library->entries.size());
    EXPECT_EQ (userEntries (*library, "Keep"), 1);
}

// Covers a rename onto a taken name, one that changes only the case, and one whose name holds a
// character that the file name can't.
TEST_F (UserPresetsTest, RenameLeavesOneFileAndKeepsFavourite)
{
    ASSERT_TRUE (library->saveUserPreset ("Drums"));
    ASSERT_TRUE (library->saveUserPreset ("Vocal"));
    library->toggleFavorite ("Vocal");
    const auto vocalBytes = bytesOf (folder().getChildFile ("Vocal.json"));

    // Onto another preset's file: nothing changes.
    EXPECT_FALSE (library->renameUserPreset (library->current, "Drums"));
    EXPECT_EQ (bytesOf (folder().getChildFile ("Vocal.json")), vocalBytes);
    EXPECT_EQ (filesIn (folder()), juce::StringArray ({ "Drums.json", "Vocal.json", "favorites.json" }));

    const int changes = presetChanges;
    // Where the file system ignores case, "Vocal.json" and "vocal.json" are one file. The rename
    // must not take it for another preset's, nor delete it as the old file after writing the new
    // one.
    ASSERT_TRUE (library->renameUserPreset (library->current, "vocal"));
    EXPECT_EQ (filesIn (folder()), juce::StringArray ({ "Drums.json", "favorites.json", "vocal.json" }));
    EXPECT_EQ (readJsonFile (folder().getChildFile ("vocal.json"))["name"].toString(), "vocal");
    EXPECT_EQ (library->favorites, juce::StringArray ({ "vocal" }));
    EXPECT_EQ (library->entries.getReference (library->current).name, "vocal");
    EXPECT_EQ (presetChanges, changes + 1);

    // The colon stays in the preset's name and its star, and is dropped from the file name alone.
    ASSERT_TRUE (library->renameUserPreset (library->current, "Lead: Vox"));
    EXPECT_EQ (filesIn (folder()).joinIntoString ("|"), "Drums.json|Lead Vox.json|favorites.json");
    EXPECT_EQ (library->favorites, juce::StringArray ({ "Lead: Vox" }));
}

// A save cut short can leave a partial file. Such files must neither appear as presets nor be
// replaced by a later save, as they may hold the user's only copy.
TEST_F (UserPresetsTest, LeftoverTemporaryAndGarbledFilesStayHidden)
{
    ASSERT_TRUE (library->saveUserPreset ("Good"));
    writeFile (".Good_5f3a.tmp", R"({"name":"Good","par)");
    // The content here is complete and valid, so the leading dot alone must keep the file out of
    // the list.
    writeFile (".Half_77.json", R"({"name":"Half","params":{}})");
    writeFile ("Broken.json", R"({"name":"Broken","params":{"thr)");
    writeFile ("Fine.json", R"({"name":"Fine","params":{}})");

    library->rescan();
    EXPECT_EQ (userEntries (*library, "Good"), 1);
    EXPECT_EQ (userEntries (*library, "Fine"), 1);
    EXPECT_EQ (userEntries (*library, "Half"), 0);
    EXPECT_EQ (userEntries (*library, "Broken"), 0);

    // A garbled file in the way is never overwritten by a save.
    EXPECT_FALSE (library->saveUserPreset ("Broken"));
    // The text is compared as it stands, because a refusal that had still touched the file would
    // not show in the return value.
    EXPECT_EQ (folder().getChildFile ("Broken.json").loadFileAsString(), R"({"name":"Broken","params":{"thr)");
}

// The full name lives inside the file, so the file name can be shortened. The length that counts
// is in UTF-8 bytes, which is why the names use characters of one to four bytes.
TEST_F (UserPresetsTest, LongNamesInAnyScriptSaveAndList)
{
    const auto times = [] (const char* utf8, int n) { return juce::String::repeatedString (juce::String::fromUTF8 (utf8), n); };
    // The first five names take 240 to 300 bytes, more than the 233 allowed for the stem below, so
    // their file names must be cut.
    const juce::String names[] = {
        times ("\xc3\xa9", 120),            // é, 2 bytes each
        times ("\xe6\x97\xa5", 80),         // 日, 3 bytes each
        times ("\xe6\x9c\x88", 100),         // 月
        times ("\xf0\x9f\x98\x80", 64),     // an emoji, 4 bytes each
        "a" + times ("\xf0\x9f\x98\x80", 60),  // the cut falls inside a character
        juce::String::repeatedString ("n", 128),
        "~Tilde",                               // a name, not a home folder
        "~",
    };

    for (const auto& name : names)
    {
        ASSERT_TRUE (library->saveUserPreset (name)) << alerts.joinIntoString ("\n");
        const auto& entry = library->entries.getReference (library->current);
        EXPECT_EQ (entry.name, name);
        EXPECT_TRUE (entry.file.existsAsFile());
        // JUCE takes a path that starts with ~ as absolute, from the home folder. Joined
        // carelessly, "~Tilde" would be saved outside the presets folder.
        EXPECT_EQ (entry.file.getParentDirectory(), folder()) << name;
        const auto stem = entry.file.getFileNameWithoutExtension();
        // Common file systems allow 255 bytes for one name. A stem of at most 233 leaves 22 for
        // what the temporary name adds.
        EXPECT_LE ((int) stem.getNumBytesAsUTF8(), 255 - 22) << "room for the temporary name";
        EXPECT_TRUE (name.startsWith (stem)) << "cut on a character boundary";
    }

    EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
    for (const auto& file : filesIn (folder()))
        EXPECT_FALSE (file.startsWithChar ('.')) << "no temporary file stays";

    // Two names alike up to the cut still never share a file.
    const auto first = times ("\xe6\x9c\xac", 100) + "A";   // 本
    // The two names differ in their last letter only, after 300 bytes, so both are cut to the same
    // stem. The second save must be refused, with the first preset's full name in the alert.
    ASSERT_TRUE (library->saveUserPreset (first));
    const auto bytes = bytesOf (library->entries.getReference (library->current).file);
    alerts.clearQuick();
    EXPECT_FALSE (library->saveUserPreset (times ("\xe6\x9c\xac", 100) + "B"));
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_TRUE (alerts[0].contains (first)) << alerts[0];
    // The refused save leaves the first preset current, so this entry still leads to its file.
    EXPECT_EQ (bytesOf (library->entries.getReference (library->current).file), bytes);

    // Renaming to a long name works the same way.
    ASSERT_TRUE (library->saveUserPreset ("Short"));
    const auto renamed = times ("\xd0\x96", 200);   // Ж
    ASSERT_TRUE (library->renameUserPreset (library->current, renamed));
    EXPECT_EQ (library->entries.getReference (library->current).name, renamed);
    EXPECT_FALSE (folder().getChildFile ("Short.json").exists());
}

// The alert must carry the system's reason, and the advice about permissions must appear only when
// permission is the problem.
TEST_F (UserPresetsTest, FailedWriteNamesTheSystemError)
{
    // A file where the presets folder should be.
    ASSERT_TRUE (folder().getParentDirectory().createDirectory());
    ASSERT_TRUE (folder().replaceWithText ("in the way"));

    EXPECT_FALSE (library->saveUserPreset ("Mine"));
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_TRUE (alerts[0].startsWith ("Preset not saved")) << alerts[0];
    // Compared with strerror and not with fixed words, as the text differs between systems.
    EXPECT_TRUE (alerts[0].contains (std::strerror (EEXIST))) << alerts[0];
    EXPECT_FALSE (alerts[0].contains ("Allow your DAW")) << "no permission problem here";
    EXPECT_EQ (library->current, -1);
    EXPECT_EQ (folder().loadFileAsString(), "in the way");
    // The path has to be free again before a real folder can be made there.
    ASSERT_TRUE (folder().deleteFile());

    // Permission errors are named as such; the superuser is never refused, so only others can see it.
    if (::geteuid() == 0)
        return;

    ASSERT_TRUE (folder().createDirectory());
    ASSERT_TRUE (folder().setReadOnly (true));
    alerts.clearQuick();
    EXPECT_FALSE (library->saveUserPreset ("Mine"));
    // Write access is given back before the checks, since a failed ASSERT leaves the test at once
    // and the folder would stay read-only.
    folder().setReadOnly (false);
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_TRUE (alerts[0].contains (std::strerror (EACCES))) << alerts[0];
    EXPECT_TRUE (alerts[0].contains ("Allow your DAW")) << alerts[0];
}
