#pragma once

#include <string>

namespace bench {

struct Tree;

struct WalkOptions
{
    bool find = false;  // GNU find runs in the rounds too
    double settle = 0;  // seconds of rest before each run, for a disk's caches to expire
    bool cold = false;  // the kernel's caches dropped before each run (as root)
};

// The child that runs the inventory window's search on a tree, round by round against seq (the
// fastest sequential scan), par16 (16 threads from a shared queue of folders) and, when asked,
// GNU find, checks that they found the same files and prints its row of medians. `label`
// names the row (SHAPE or SHAPE@DISK), its shape in a column `width` wide.
int runWalk(int argc, char *argv[], const std::string &label, int width, int size, const Tree &tree,
            int rounds, const WalkOptions &options);

} // namespace bench
