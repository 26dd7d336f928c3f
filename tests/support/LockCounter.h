#pragma once

#include <cstddef>

namespace bv3ntest
{
// Counts mutex and reader-writer lock acquisitions (juce::CriticalSection, std::mutex,
// std::shared_mutex and everything else built on pthread locks) made by the current
// thread while a scope is open. Spin locks and raw futexes are not seen.
class CountLocks
{
public:
    CountLocks();
    ~CountLocks();

    std::size_t count() const;

private:
    std::size_t start;
};
} // namespace bv3ntest
