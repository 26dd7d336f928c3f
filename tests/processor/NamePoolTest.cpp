#include "processor/NamePool.h"

#include "support/StateBlocks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The pool is collected once the names read since the last collection pass both the floor
// and the names live instances keep. A collection is seen by a name nothing holds leaving
// the framework's pool.
namespace
{
using Processor = FerrowCompressorProcessor;
using bv3ntest::binaryOfBytes;
using bv3ntest::loadState;

constexpr int ownNames = 250;
constexpr int namesPerLoad = ownNames + 1; // and the root's
constexpr int namesPerRead = 64;
constexpr int mostCalls = 200;

// Whether the framework's pool holds the text. When it does not, it does from now on,
// held by nothing: a probe of its own is what the pool hands back only then.
bool isPooled (const char* text)
{
    const juce::String probe (text);
    return juce::StringPool::getGlobalPool().getPooledString (probe).getCharPointer().getAddress()
           != probe.getCharPointer().getAddress();
}

// Calls read until the pool is collected: the calls made, or one more than mostCalls.
template <typename Read>
int callsUntilCollection (Read&& read)
{
    const auto* marker = "name pool test marker";
    isPooled (marker);

    for (int calls = 1; calls <= mostCalls; ++calls)
    {
        read();
        if (! isPooled (marker))
            return calls;
    }

    return mostCalls + 1;
}

int namesReadUntilCollection()
{
    return namesPerRead * callsUntilCollection ([] { noteNamesRead (namesPerRead); });
}

// Starts just after a collection of ours; the framework's own waits 30 s from here.
void startAfterCollection()
{
    juce::StringPool::getGlobalPool().garbageCollect();
    namesReadUntilCollection();
}

int namesReadBetweenCollections()
{
    startAfterCollection();
    return namesReadUntilCollection();
}

// A state of names no other owner's state holds.
juce::MemoryBlock stateOfNames (int owner)
{
    std::string text = "<Parameters";
    for (int i = 0; i < ownNames; ++i)
        text += " pool" + std::to_string (owner) + "_" + std::to_string (i) + "=\"1\"";

    return binaryOfBytes (text + "/>");
}

TEST (NamePool, AStateLoadCountsItsNamesAsRead)
{
    startAfterCollection();
    Processor processor;
    int owner = 0;

    const auto loads = callsUntilCollection ([&] { loadState (processor, stateOfNames (++owner)); });
    EXPECT_LE (loads * namesPerLoad, (int) minNamesReadPerCollection + namesPerLoad + namesPerRead);
}

// Reads collect once past the names live states keep: each instance's last state counts
// until it is replaced or the instance goes.
TEST (NamePool, OnlyTheLiveStatesNamesCount)
{
    constexpr int instances = 24;
    constexpr int liveNames = instances * ownNames + 1;
    static_assert (liveNames > (int) minNamesReadPerCollection + 1000);

    int owner = 1000;
    std::vector<std::unique_ptr<Processor>> open;
    for (int i = 0; i < instances; ++i)
    {
        open.push_back (std::make_unique<Processor>());
        loadState (*open.back(), stateOfNames (++owner));
    }

    EXPECT_GT (namesReadBetweenCollections(), liveNames - 2 * namesPerRead);

    for (auto& processor : open)
        loadState (*processor, stateOfNames (++owner));

    const auto afterReplacing = namesReadBetweenCollections();
    EXPECT_GT (afterReplacing, liveNames - 2 * namesPerRead);
    EXPECT_LT (afterReplacing, liveNames + namesPerRead);

    open.clear();
    EXPECT_LT (namesReadBetweenCollections(), (int) minNamesReadPerCollection + namesPerRead);
}
} // namespace
