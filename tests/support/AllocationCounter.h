#pragma once

#include <cstddef>

namespace bv3ntest
{
// Counts heap allocations made by the current thread while a scope is open.
class CountAllocations
{
public:
    CountAllocations();
    ~CountAllocations();

    std::size_t count() const;

private:
    std::size_t start;
};
} // namespace bv3ntest
