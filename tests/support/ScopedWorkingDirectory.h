/*
 * Enters a directory for a scope and returns to the former one, which is saved as an absolute path
 * before the change.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace bv3ntest
{
// Changes the working directory for a scope.
struct ScopedWorkingDirectory
{
    explicit ScopedWorkingDirectory (const std::string& path) : previous (std::filesystem::current_path())
    {
        // A failed change throws nothing: it leaves the directory as it was and changed false.
        changed = ::chdir (path.c_str()) == 0;
    }
    ~ScopedWorkingDirectory() { std::filesystem::current_path (previous); }

    ScopedWorkingDirectory (const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator= (const ScopedWorkingDirectory&) = delete;

    std::filesystem::path previous;
    bool changed = false;
};
} // namespace bv3ntest
