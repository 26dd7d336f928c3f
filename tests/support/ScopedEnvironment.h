#pragma once

#include <cstdlib>
#include <string>

namespace bv3ntest
{
// Sets an environment variable to any bytes for a scope and restores it afterwards.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* n, const std::string& value) : name (n)
    {
        if (const char* was = std::getenv (n))
        {
            hadValue = true;
            previous = was;
        }

        setenv (n, value.c_str(), 1);
    }

    ~ScopedEnvironment()
    {
        if (hadValue)
            setenv (name.c_str(), previous.c_str(), 1);
        else
            unsetenv (name.c_str());
    }

    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

private:
    std::string name, previous;
    bool hadValue = false;
};
} // namespace bv3ntest
