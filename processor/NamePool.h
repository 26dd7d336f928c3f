#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The framework pools every XML attribute name and JSON member name in one sorted array
// per process: each new name moves the names sorted after it, and a collection of the
// unused ones walks the whole pool. It collects by itself at most every 30 s, so names
// that readers leave behind are collected here, once they are a fair share of the pool,
// so each collection is paid for by the reads that made it. The framework tells no size,
// so the pool is taken as the names the live instances' states keep and the names read
// since the last collection.

// Below this many names read since the last collection the pool is not walked, however
// small it is: a walk costs more than the few names it would free.
constexpr size_t minNamesReadPerCollection = 4096;

// Names a reader has just put into the pool; collects it when they are due.
void noteNamesRead (int names);

// The names one instance's loaded state keeps in the pool: they count while the
// instance lives, until its state is replaced.
class KeptNames
{
public:
    KeptNames() = default;
    ~KeptNames();

    KeptNames (const KeptNames&) = delete;
    KeptNames& operator= (const KeptNames&) = delete;

    // The names of the state now loaded, in place of the last one's.
    void replace (const std::vector<std::string>& names);

private:
    // A name counts by its hash: the pool is only estimated, and a copy of each name
    // would keep as much memory again as the pool does.
    std::vector<size_t> hashes;
};
