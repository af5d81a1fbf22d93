// The parent's rows: each builds its trees, runs its children on every platform and prints
// their table; then the targets they are held to.

#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bench {

// One row of the walk: SHAPE:SIZE, or SHAPE:SIZE@DISK for a tree built on that disk.
struct Case
{
    std::string spec;
    std::string label; // SHAPE or SHAPE@DISK
    std::string shape;
    int size = 0;
    std::string disk;
};

// What every measurement shares: this program, the platforms it runs on, and the work folder.
struct Session
{
    std::string self;
    std::string work;
    std::string runtime;
    std::vector<std::pair<std::string, std::string>> platforms; // name, display
    int rounds = 2;
    bool find = false; // GNU find runs in the rounds too
    bool cold = false; // the kernel's caches dropped before each run

    std::vector<std::pair<std::string, std::string>>
    environmentFor(const std::pair<std::string, std::string> &platform) const
    {
        std::vector<std::pair<std::string, std::string>> environment{{"QT_QPA_PLATFORM", platform.first},
                                                                     {"XDG_RUNTIME_DIR", runtime}};
        if (!platform.second.empty())
            environment.push_back({"DISPLAY", platform.second});
        return environment;
    }
};

// Builds each case's tree (on its disk), runs the walk on it on every platform, and removes
// it; a disk whose tools are missing is skipped with the reason.
bool runWalkRows(const Session &session, const std::vector<Case> &cases);

// Start-up, the inventory's opening, a full list and Reset, against a bare window, in a folder
// of 32,767 aircraft folders.
bool runStartupRows(const Session &session);

void report(double startedAt);

} // namespace bench
