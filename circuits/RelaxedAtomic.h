#pragma once

#include <atomic>

// For the flags and counters that are atomics of their own: each is read whole and
// publishes nothing else.
namespace memoryorder
{
    constexpr auto relaxed = std::memory_order_relaxed;
}

// A value one thread writes and another may read at any time: stored and loaded
// whole, with relaxed order, and otherwise used like a plain variable.
template <typename T>
class RelaxedAtomic
{
public:
    RelaxedAtomic (T initial = T {}) noexcept : value (initial) {}

    RelaxedAtomic (const RelaxedAtomic&) = delete;

    RelaxedAtomic& operator= (const RelaxedAtomic& other) noexcept
    {
        store (other.load());
        return *this;
    }

    RelaxedAtomic& operator= (T newValue) noexcept
    {
        store (newValue);
        return *this;
    }

    operator T() const noexcept { return load(); }

    T load() const noexcept { return value.load (std::memory_order_relaxed); }
    void store (T newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }

private:
    std::atomic<T> value;
};
