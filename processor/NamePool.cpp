#include "processor/NamePool.h"

#include "processor/JsonText.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace
{
struct PoolShare
{
    std::mutex lock;
    std::unordered_set<std::string> kept;
    size_t readSinceCollection = 0;
};

PoolShare& poolShare()
{
    static PoolShare share;
    return share;
}
} // namespace

void noteNamesKept (const std::vector<std::string>& names)
{
    auto& share = poolShare();
    const std::lock_guard<std::mutex> lock (share.lock);
    share.kept.insert (names.begin(), names.end());
}

// Collecting when the names read since reach half the pool costs each read name at most
// about one step of the walk; the floor keeps small pools from being walked for every
// few reads.
void noteNamesRead (int names)
{
    auto& share = poolShare();
    {
        const std::lock_guard<std::mutex> lock (share.lock);
        share.readSinceCollection += (size_t) names;

        const auto pool = share.kept.size() + share.readSinceCollection;
        if (share.readSinceCollection <= std::max ((size_t) maxJsonNames, pool / 2))
            return;

        // This read's names go into the pool after the collection.
        share.readSinceCollection = (size_t) names;
    }

    // Outside the lock above: the pool takes its own.
    juce::StringPool::getGlobalPool().garbageCollect();
}
