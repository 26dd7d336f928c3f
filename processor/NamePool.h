#pragma once

#include <string>
#include <vector>

// The framework pools every XML attribute name and JSON member name in one sorted array
// per process: each new name moves the names sorted after it, and a collection of the
// unused ones walks the whole pool. It collects by itself at most every 30 s, so names
// that readers leave behind are collected here, once they are a fair share of the pool,
// so each collection is paid for by the reads that made it. The framework tells no size,
// so the pool is taken as the names states keep (an upper bound: a name a closed instance
// kept still counts) and the names read since the last collection.

// Names that a loaded state keeps in the pool while its instance lives.
void noteNamesKept (const std::vector<std::string>& names);

// Names a reader has just put into the pool; collects it when they are due.
void noteNamesRead (int names);
