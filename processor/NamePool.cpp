#include "processor/NamePool.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace
{
struct PoolShare
{
    std::mutex lock;
    std::unordered_map<size_t, int> kept; // each name, and the live instances keeping it
    size_t readSinceCollection = 0;

    void release (const std::vector<size_t>& hashes)
    {
        for (const auto hash : hashes)
            if (const auto it = kept.find (hash); it != kept.end() && --it->second == 0)
                kept.erase (it);
    }
};

// Never destroyed: an instance may go after the statics do.
PoolShare& poolShare()
{
    static auto* share = new PoolShare;
    return *share;
}
} // namespace

// Collecting when the names read since reach half the pool costs each read name at most
// about one step of the walk.
void noteNamesRead (int names)
{
    auto& share = poolShare();
    {
        const std::lock_guard<std::mutex> lock (share.lock);
        share.readSinceCollection += (size_t) names;

        const auto pool = share.kept.size() + share.readSinceCollection;
        if (share.readSinceCollection <= std::max (minNamesReadPerCollection, pool / 2))
            return;

        // This read's names go into the pool after the collection.
        share.readSinceCollection = (size_t) names;
    }

    // Outside the lock above: the pool takes its own.
    juce::StringPool::getGlobalPool().garbageCollect();
}

KeptNames::~KeptNames()
{
    auto& share = poolShare();
    const std::lock_guard<std::mutex> lock (share.lock);
    share.release (hashes);
}

void KeptNames::replace (const std::vector<std::string>& names)
{
    std::vector<size_t> next;
    next.reserve (names.size());
    for (const auto& name : names)
        next.push_back (std::hash<std::string> {} (name));

    auto& share = poolShare();
    const std::lock_guard<std::mutex> lock (share.lock);
    for (const auto hash : next)
        ++share.kept[hash];

    share.release (hashes);
    hashes.swap (next);
}
