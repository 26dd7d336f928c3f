/*
 * Runs the preset library against a real folder of user files and checks what it lists, filters,
 * steps through, saves and reports. Tests write files first, then ensureLoaded or rescan turns
 * them into entries after the factory ones. applyFilter then fills visible with indices into
 * entries, sorted by name, and stepPreset walks that list and moves current. The filter fields are
 * plain members that have no effect until applyFilter runs. Problems with files arrive as texts in
 * alerts, whose count and order the tests rely on.
 */
#include "presets/PresetTestSupport.h"

#include "presets/FactoryPresets.h"
#include "processor/UserFolders.h"
#include "support/IllFormedUtf8.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"

namespace
{
using PresetLibraryTest = bv3ntest::PresetFixture;

// The presets come first in entries and the chains follow, so index numFactoryPresets is the first
// chain.
constexpr int factoryEntries = numFactoryPresets + numFactoryChains;

// Follows visible, so the names come out in the order in which the list shows them.
juce::StringArray visibleNames (const PresetLibrary& library)
{
    juce::StringArray names;
    for (int i : library.visible)
        names.add (library.entries.getReference (i).name);
    return names;
}

// Equal names count as sorted, and lists of no or one name pass because the loop starts at 1.
bool sortedByName (const PresetLibrary& library)
{
    const auto names = visibleNames (library);
    for (int i = 1; i < names.size(); ++i)
        if (names[i - 1].compareIgnoreCase (names[i]) > 0)
            return false;
    return true;
}
} // namespace

TEST_F (PresetLibraryTest, PresetsFolderLiesInTheUsersDocuments)
{
    // The test run has a home folder of its own. The presets folder must lie within it, or the
    // tests would write outside it.
    const auto home = juce::File (juce::String (bv3ntest::TestEnvironment::home()));
    EXPECT_TRUE (presetsFolder().isAChildOf (home)) << presetsFolder().getFullPathName();
    EXPECT_EQ (presetsFolder().getFileName(), "BV-3N Presets");
    EXPECT_EQ (presetsFolder().getParentDirectory().getFileName(), "Brevok");
    EXPECT_FALSE (presetsFolder().exists()) << "building the path creates nothing";
}

TEST_F (PresetLibraryTest, UserFilesAreReadOnlyAtFirstUse)
{
    writeFile ("Early.json", R"({"params":{"threshold":0.2}})");
    // Built after the file exists, so its absence from entries shows that construction alone does
    // not read the folder.
    PresetLibrary fresh (*processor);

    EXPECT_EQ (fresh.entries.size(), factoryEntries);
    EXPECT_EQ (fresh.visible.size(), factoryEntries);
    EXPECT_TRUE (sortedByName (fresh));
    EXPECT_EQ (fresh.current, -1);

    // entries keeps the factory order and only visible is sorted. An entry has either a
    // factoryIndex or a chainIndex, and the other one is -1.
    const auto& first = fresh.entries.getReference (0);
    EXPECT_EQ (first.factoryIndex, 0);
    EXPECT_EQ (first.chainIndex, -1);
    // One past the first chain, hence chainIndex 1.
    const auto& chain = fresh.entries.getReference (numFactoryPresets + 1);
    EXPECT_EQ (chain.chainIndex, 1);
    EXPECT_EQ (chain.factoryIndex, -1);
    EXPECT_EQ (chain.circuit, 5) << "a chain is filtered by its first stage";
    EXPECT_TRUE (fresh.entries.getReference (numFactoryPresets - 3).partial);

    fresh.ensureLoaded();
    // The user entry is appended, so the indices of the factory entries stay as they were. Its
    // JSON has no name, so the file stem "Early" serves.
    EXPECT_EQ (fresh.entries.size(), factoryEntries + 1);
    EXPECT_TRUE (fresh.entries.getLast().isUser);
    EXPECT_EQ (fresh.entries.getLast().name, "Early");
}

TEST_F (PresetLibraryTest, OnlyUsablePresetFilesAreListed)
{
    // The favourites file shares the folder with the presets and is left out whatever the case of
    // its name, even when it holds a usable name.
    writeFile ("Favorites.json", R"({"name":"Not a preset"})");
    writeFile ("FAVORITES.JSON", R"({"name":"Not a preset either"})");
    writeFile ("array.json", R"([{"name":"Array"}])");
    writeFile (".Mine_temp5f3a.json", R"({"name":"Hidden"})");
    // The closing brace is missing, so this does not parse.
    writeFile ("garbled.json", R"({"name":"Garbled")");
    writeFile ("notes.txt", R"({"name":"Text"})");
    // Folders below the presets folder are not searched.
    writeFile ("sub/Nested.json", R"({"name":"Nested"})");
    // The padding alone reaches the size limit, so the whole file exceeds it. The JSON is well
    // formed, which leaves size as the one reason to refuse it.
    writeFile ("big.json", "{\"name\":\"Big\",\"pad\":\"" + juce::String::repeatedString ("x", (int) maxJsonFileBytes) + "\"}");
    writeFile ("only-params.json", R"({"params":{}})");
    // The circuit is given as text and must still be read as the number 3.
    writeFile ("full.json", R"({"name":"My Vocal","note":"Mine","circuit":"3","instrument":0,"goals":5,"grLo":2,"grHi":4.5,"params":{}})");

    library->ensureLoaded();

    juce::StringArray listed;
    for (const auto& entry : library->entries)
        if (entry.isUser)
            listed.add (entry.name);
    ASSERT_EQ (listed.size(), 2) << listed.joinIntoString (", ");

    // Everything the file leaves out gets a default: the stem as name, a stock note, zeros for
    // circuit, goals and range, and keysAndOther as instrument.
    const auto& plainFile = library->entries.getReference (indexOf ("only-params"));
    EXPECT_TRUE (plainFile.isUser);
    EXPECT_EQ (plainFile.note, "User preset");
    EXPECT_EQ (plainFile.circuit, 0);
    EXPECT_EQ (plainFile.instrument, (int) PresetInstrument::keysAndOther);
    EXPECT_EQ (plainFile.goals, 0);
    EXPECT_EQ (plainFile.grLo, 0.0f);
    EXPECT_EQ (plainFile.grHi, 0.0f);
    EXPECT_EQ (plainFile.factoryIndex, -1);
    EXPECT_EQ (plainFile.chainIndex, -1);
    EXPECT_EQ (plainFile.file, folder().getChildFile ("only-params.json"));

    const auto& full = library->entries.getReference (indexOf ("My Vocal"));
    EXPECT_EQ (full.note, "Mine");
    EXPECT_EQ (full.circuit, 3);
    EXPECT_EQ (full.instrument, 0);
    // goals is a set of bits: 5 is binary 101, so goals 0 and 2.
    EXPECT_EQ (full.goals, 5);
    EXPECT_EQ (full.grLo, 2.0f);
    EXPECT_EQ (full.grHi, 4.5f);

    EXPECT_TRUE (sortedByName (*library));

    // The unreadable ones are named once, not on every rescan.
    ASSERT_EQ (alerts.size(), 1);
    // One alert names all the refused files together, so the count stays at 1 however many there
    // are.
    for (const auto* name : { "array.json", "garbled.json", "big.json" })
        EXPECT_TRUE (alerts[0].contains (name)) << name;
    EXPECT_FALSE (alerts[0].contains ("Favorites.json"));
    library->rescan();
    EXPECT_EQ (alerts.size(), 1);
}

TEST_F (PresetLibraryTest, BytesThatAreNotUtf8AreNamedNeverListed)
{
    const auto goodName = bv3ntest::wellFormedMultiByte;
    ASSERT_TRUE (bv3ntest::writeBytes (folder().getChildFile ("Good.json"), "{\"name\":\"" + goodName + "\",\"params\":{}}"));
    // One bad name spoils the whole list: the good name beside it is not kept either, as the check
    // on favorites below shows.
    ASSERT_TRUE (bv3ntest::writeBytes (folder().getChildFile ("favorites.json"),
                                       "{\"favorites\":[\"" + goodName + "\", \"x\xc0\x80" + std::string (200, 'A') + "\"]}"));

    // Escapes that leave half a surrogate pair are no text either: such a name could
    // never be saved under a file the next scan lists.
    std::vector<std::string> badNames;
    for (const auto& bad : bv3ntest::illFormedUtf8())
        badNames.push_back ("x" + bad.bytes + std::string (200, 'A'));
    // Raw strings keep the backslashes, so the JSON parser meets the escapes itself. The cases are
    // a lone high half, a lone low half, a high half followed by a letter, and a pair in the wrong
    // order.
    for (const auto* escaped : { R"(S\ud800E)", R"(\udfff)", R"(\ud83dx)", R"(\ude00\ud83d)" })
        badNames.push_back (escaped);

    juce::StringArray contents;
    for (const auto& name : badNames)
    {
        // The files get plain numbered names, content0.json and so on, so that only the bytes
        // inside them can be the reason for refusal.
        const auto file = folder().getChildFile ("content" + juce::String (contents.size()) + ".json");
        ASSERT_TRUE (bv3ntest::writeBytes (file, "{\"name\":\"" + name + "\",\"params\":{}}"));
        contents.add (file.getFileName());
    }
    // The counterpart to the halves above: high then low is a valid pair, so this preset must be
    // listed.
    ASSERT_TRUE (bv3ntest::writeBytes (folder().getChildFile ("Pair.json"), R"({"name":"\ud83d\ude00","params":{}})"));

    // Here the content is fine and the file name is not. The path is put together as raw bytes so
    // that they reach the file system unchanged.
    const auto badName = folder().getFullPathName().toStdString() + "/Named\xc0\x80" + std::string (200, 'A') + ".json";
    ASSERT_TRUE (bv3ntest::writeBytes (badName, "{\"name\":\"Named\",\"params\":{}}"));

    library->ensureLoaded();

    juce::StringArray listed;
    for (const auto& entry : library->entries)
        if (entry.isUser)
            listed.add (entry.name);
    // Gives the two names fixed positions, whatever order the scan found them in.
    listed.sort (false);
    ASSERT_EQ (listed.size(), 2) << listed.joinIntoString (", ");
    EXPECT_EQ (listed[0].toStdString(), goodName);
    EXPECT_EQ (listed[1].toStdString(), "\xf0\x9f\x98\x80") << "a whole pair is its one character";
    EXPECT_TRUE (library->favorites.isEmpty()) << "a list that is not text is a damaged list";

    ASSERT_EQ (alerts.size(), 2) << alerts.joinIntoString ("\n");
    EXPECT_TRUE (alerts[0].startsWith ("Favourites not read")) << alerts[0];
    EXPECT_TRUE (alerts[1].startsWith ("Presets not listed")) << alerts[1];
    for (const auto& name : contents)
        EXPECT_TRUE (alerts[1].contains (name)) << name;
    // The alert shows the two bad bytes as a single replacement character, so the name can still
    // be recognised.
    EXPECT_TRUE (alerts[1].contains ("Named" + juce::String::charToString (0xfffd) + juce::String::repeatedString ("A", 200) + ".json"));
}

TEST_F (PresetLibraryTest, SpecialFilesAreNamedNotOpened)
{
    writeFile ("Good.json", R"({"name":"Good","params":{}})");
    const auto pipe = folder().getChildFile ("Pipe.json");
    const auto favourites = folder().getChildFile ("favorites.json");
    // Opening a pipe for reading waits until someone opens it for writing, so a library that
    // simply opened every .json file would hang here.
    ASSERT_TRUE (bv3ntest::makeFifo (pipe));
    ASSERT_TRUE (bv3ntest::makeFifo (favourites));
    ASSERT_TRUE (pipe.createSymbolicLink (folder().getChildFile ("Link.json"), false));
    // Reading this link would never come to an end. Its name looks like any preset's, so what it
    // leads to has to be checked before it is read.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (folder().getChildFile ("Zero.json"), false));
    ASSERT_TRUE (bv3ntest::makeSocketFile (folder().getChildFile ("Sock.json")));
    ASSERT_TRUE (folder().getChildFile ("Dir.json").createDirectory());

    // The framework takes sockets and block devices for folders.
    juce::StringArray specials { "Pipe", "Link", "Zero", "Sock" };
    // Not every machine offers a block device. An empty File means there is none, and the case is
    // left out.
    if (const auto device = bv3ntest::anyBlockDevice(); device != juce::File())
    {
        ASSERT_TRUE (device.createSymbolicLink (folder().getChildFile ("Blk.json"), false));
        specials.add ("Blk");
    }

    // The load runs under a guard that is told about both pipes, so that blocking shows up as a
    // failed test and not as a stuck run.
    EXPECT_TRUE (bv3ntest::finishesWithoutBlocking ({ pipe, favourites }, [this] { library->ensureLoaded(); }));

    juce::StringArray listed;
    for (const auto& entry : library->entries)
        if (entry.isUser)
            listed.add (entry.name);
    EXPECT_EQ (listed, juce::StringArray ({ "Good" }));

    ASSERT_EQ (alerts.size(), 2) << alerts.joinIntoString ("\n");
    EXPECT_TRUE (alerts[0].startsWith ("Favourites not read")) << alerts[0];
    EXPECT_TRUE (alerts[0].contains ("favorites.json"));
    EXPECT_TRUE (alerts[1].startsWith ("Presets not listed")) << alerts[1];
    for (const auto& stem : specials)
        EXPECT_TRUE (alerts[1].contains (stem + ".json")) << stem;
    EXPECT_FALSE (alerts[1].contains ("Dir.json")) << "a folder is no preset file";

    // Neither a save over a special file nor a star opens or replaces one.
    EXPECT_TRUE (bv3ntest::finishesWithoutBlocking ({ pipe, favourites }, [this, &specials]
                                                   {
                                                       // Saving "Pipe" would have to write Pipe.json, a
                                                       // name already taken by the pipe, so it must fail
                                                       // without touching it. The same goes for the others.
                                                       for (const auto& stem : specials)
                                                           EXPECT_FALSE (library->saveUserPreset (stem)) << stem;
                                                       // The favourites file is itself a pipe here. Storing
                                                       // the star moves it to favorites.damaged.json and
                                                       // writes a regular file in its place.
                                                       library->toggleFavorite ("Good");
                                                       library->rescan();
                                                   }));
    // Each refused save adds one alert, while the star and the rescan add none. Alert 2 + i
    // therefore belongs to specials[i].
    ASSERT_EQ (alerts.size(), 2 + specials.size());
    for (int i = 0; i < specials.size(); ++i)
        EXPECT_TRUE (alerts[2 + i].contains (specials[i] + ".json is held by something that is not a regular file"))
            << alerts[2 + i];
    // A folder in the way is refused as well, but with a message of its own.
    EXPECT_FALSE (library->saveUserPreset ("Dir"));
    EXPECT_TRUE (alerts[alerts.size() - 1].contains ("A folder named Dir.json")) << alerts[alerts.size() - 1];

    EXPECT_TRUE (bv3ntest::isFifo (pipe));
    struct stat socketInfo {};
    // lstat looks at the directory entry itself and does not follow links, so this shows that the
    // socket is still there under its name.
    EXPECT_TRUE (::lstat (folder().getChildFile ("Sock.json").getFullPathName().toRawUTF8(), &socketInfo) == 0
                 && S_ISSOCK (socketInfo.st_mode));
    EXPECT_TRUE (bv3ntest::isFifo (folder().getChildFile ("favorites.damaged.json"))) << "moved aside, not replaced";
    EXPECT_EQ (readJsonFile (favourites)["favorites"][0].toString(), "Good");
}

TEST_F (PresetLibraryTest, NumberNamesListTheirTextOtherNonTextTheFileStem)
{
    // name is raw JSON that is pasted in unquoted, and listed is the name the library should show
    // for it.
    struct Case
    {
        const char* file;
        const char* name;
        const char* listed;
    };
    // Whole numbers keep their digits as long as they fit in 64 signed bits: 9223372036854775807
    // is listed as it stands, one more falls back to the stem "justabove". A number with an
    // exponent is read as floating point, so 1e3 is listed as "1000.0". Quoted digits are text and
    // have no such limit.
    const Case cases[] = {
        { "int.json", "7", "7" },
        { "negative.json", "-2.5", "-2.5" },
        { "whole.json", "3.0", "3.0" },
        { "exponent.json", "1e3", "1000.0" },
        { "large.json", "12345678901", "12345678901" },
        { "highest.json", "9223372036854775807", "9223372036854775807" },
        { "lowest.json", "- 9223372036854775808", "-9223372036854775808" },
        { "justabove.json", "9223372036854775808", "justabove" },
        { "justbelow.json", "-9223372036854775809", "justbelow" },
        { "beyond.json", "99999999999999999999", "beyond" },
        { "overflow.json", "1e400", "overflow" },
        { "negativeoverflow.json", "-1e400", "negativeoverflow" },
        { "quoted.json", "\"99999999999999999999\"", "99999999999999999999" },
        { "text.json", "\"Text name\"", "Text name" },
        { "object.json", "{\"a\":1}", "object" },
        { "array.json", "[1,2]", "array" },
        { "null.json", "null", "null" },
        { "bool.json", "true", "bool" },
    };
    for (const auto& c : cases)
        writeFile (c.file, juce::String (R"({"name":)") + c.name + R"(,"params":{}})");
    writeFile ("favorites.json", R"({"favorites":[7,1e3,99999999999999999999,1e400]})");

    library->ensureLoaded();

    // Comparing the file and not just the name shows that each entry came from the file meant for
    // it.
    for (const auto& c : cases)
        EXPECT_EQ (library->entries.getReference (indexOf (c.listed)).file, folder().getChildFile (c.file)) << c.name;

    // A number among the favourites marks the preset whose number name reads the same.
    library->favoritesOnly = true;
    library->applyFilter();
    // 7 and 1e3 become "7" and "1000.0" and match. 99999999999999999999 is out of range, so it
    // does not mark the preset whose quoted name has the same digits. The order is that of text,
    // so "1000.0" comes before "7".
    EXPECT_EQ (visibleNames (*library), juce::StringArray ({ "1000.0", "7" }));

    // Saving under a listed stem replaces that file as its own.
    EXPECT_TRUE (library->saveUserPreset ("object"));
    // The name was an object before, and the save has replaced it with the string under which the
    // preset was listed.
    EXPECT_EQ (readJsonFile (folder().getChildFile ("object.json"))["name"].toString(), "object");
    EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
}

TEST_F (PresetLibraryTest, FiltersCombineAndSearchIgnoresCase)
{
    // goals 1 sets bit 0, so this preset passes instrument 1 together with goal 0 and is counted
    // among the factory ones in that case.
    writeFile ("Mine.json", R"({"name":"Mine","instrument":1,"goals":1,"params":{}})");
    library->ensureLoaded();

    // -1 switches a circuit, instrument or goal filter off. A count of -1 means that the number of
    // results is not checked.
    struct Case
    {
        const char* what;
        int circuit, instrument, goal;
        bool userOnly;
        const char* search;
        int count;
        std::vector<const char*> includes;
    };
    // The counts depend on the factory list, so adding or retagging a factory preset means
    // updating them.
    const Case cases[] = {
        { "BV-2A", 5, -1, -1, false, "", 17,
          { "Chain: Ostrel Vocal (2A || 76 || 670 || DST)", "Chain: Vocal Smooth (2A > 76)", "Spoken Word" } },
        { "drums with punch", -1, 1, 0, false, "", 17, { "Mine", "Kick", "Chain: Punch & Crush (160 || 76 ALL)" } },
        { "BV-76 drums with crush", 3, 1, 3, false, "", 4, { "Room Mics \xe2\x80\x94 Explode", "Chain: NY Drum Crush (76 ALL || dry)" } },
        { "user only", -1, -1, -1, true, "", 1, { "Mine" } },
        { "search in names and notes", -1, -1, -1, false, "VOCAL", -1, { "Rock Vocal", "All Buttons \xe2\x80\x94 British" } },
        { "nothing passes", 6, 2, 0, false, "", 0, {} },
    };

    for (const auto& c : cases)
    {
        // Every case sets all five fields, so nothing carries over from the case before.
        library->circuitFilter = c.circuit;
        library->instrumentFilter = c.instrument;
        library->goalFilter = c.goal;
        library->userOnly = c.userOnly;
        library->searchText = c.search;
        library->applyFilter();

        const auto names = visibleNames (*library);
        if (c.count >= 0)
        {
            EXPECT_EQ (names.size(), c.count) << c.what << ": " << names.joinIntoString (", ");
        }
        for (auto* name : c.includes)
            EXPECT_TRUE (names.contains (juce::String::fromUTF8 (name))) << c.what << ": " << name;
        EXPECT_TRUE (sortedByName (*library)) << c.what;

        // The counts and names above catch entries that are missing. This loop catches those that
        // should not be there, by testing each visible entry against every filter of the case.
        for (int i : library->visible)
        {
            const auto& e = library->entries.getReference (i);
            EXPECT_TRUE (c.circuit < 0 || e.circuit == c.circuit) << c.what << ": " << e.name;
            EXPECT_TRUE (c.instrument < 0 || e.instrument == c.instrument) << c.what << ": " << e.name;
            // Goal n is bit n, so goal 3 tests the bit worth 8. The check for a negative goal
            // comes first and keeps -1 from being used as a shift count.
            EXPECT_TRUE (c.goal < 0 || (e.goals >> c.goal) & 1) << c.what << ": " << e.name;
            EXPECT_TRUE (juce::String (c.search).isEmpty() || e.name.containsIgnoreCase (c.search)
                         || e.note.containsIgnoreCase (c.search)) << c.what << ": " << e.name;
        }
    }
}

TEST_F (PresetLibraryTest, FavouritesMatchNamesExactly)
{
    library->favoritesOnly = true;
    library->applyFilter();
    EXPECT_TRUE (library->visible.isEmpty()) << "no favourites, nothing passes";

    // Names that fit no entry add no row, so three favourites give one visible preset.
    library->favorites = { "Rock Vocal", "rock vocal", "Not a preset" };
    library->applyFilter();
    EXPECT_EQ (visibleNames (*library), juce::StringArray { "Rock Vocal" });
}

TEST_F (PresetLibraryTest, SteppingWrapsAndStartsAtAnEnd)
{
    // Nothing is current yet, so a forward step starts at the first visible entry.
    library->stepPreset (+1);
    EXPECT_EQ (library->entries.getReference (library->current).name, "10-2-4 Classic");
    library->stepPreset (-1);
    EXPECT_EQ (library->entries.getReference (library->current).name, juce::String::fromUTF8 ("Warmth Only \xe2\x80\x94 1:1"))
        << "back from the first wraps to the last";
    library->stepPreset (+1);
    EXPECT_EQ (library->entries.getReference (library->current).name, "10-2-4 Classic") << "on from the last wraps to the first";
    library->stepPreset (+1);
    EXPECT_EQ (library->current, library->visible[1]);

    // The current preset filtered out: forward starts at the first, back at the last.
    library->circuitFilter = 6;
    library->applyFilter();
    // A copy, so the expected ends stay fixed whatever the steps do to visible.
    const auto filtered = library->visible;
    library->stepPreset (-1);
    EXPECT_EQ (library->current, filtered.getLast());
    // The step before made a visible entry current. This puts current outside the filtered list
    // again, without applying anything.
    library->current = indexOf ("Rock Vocal");
    library->stepPreset (+1);
    EXPECT_EQ (library->current, filtered.getFirst());

    // One visible entry: both directions apply it again.
    library->circuitFilter = -1;
    library->searchText = "Sibilance";
    library->applyFilter();
    ASSERT_EQ (library->visible.size(), 1);
    const auto steps = processor->undoStack.size();
    for (int direction : { -1, +1 })
    {
        // Moves the threshold away from the preset's -30, since otherwise a step that did nothing
        // would look the same as one that applied the preset.
        edit ("threshold", -7);
        library->stepPreset (direction);
        EXPECT_EQ (library->current, library->visible[0]);
        EXPECT_FLOAT_EQ (plain ("threshold"), -30.0f);
    }
    // Each round adds two undo steps, one for the edit and one for the preset, so two rounds make
    // four.
    EXPECT_EQ (processor->undoStack.size(), steps + 4);

    // Nothing visible: nothing happens.
    library->searchText = "no such preset";
    library->applyFilter();
    const int current = library->current;
    const int changes = presetChanges;
    library->stepPreset (+1);
    EXPECT_EQ (library->current, current);
    // The listener must not be called either, as nothing was applied.
    EXPECT_EQ (presetChanges, changes);
}

TEST_F (PresetLibraryTest, RescanKeepsTheCurrentPreset)
{
    apply ("Rock Vocal");
    // current is an index, so it stays right only if loading and rescanning leave the factory
    // entries in place. The name is compared as well, because an unchanged number could point to a
    // different entry.
    const int current = library->current;
    writeFile ("Later.json", R"({"params":{}})");
    library->ensureLoaded();
    library->rescan();

    EXPECT_EQ (library->current, current);
    EXPECT_EQ (library->entries.getReference (current).name, "Rock Vocal");
}
