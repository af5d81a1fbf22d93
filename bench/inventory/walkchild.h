#pragma once

#include <string>

namespace bench {

struct Tree;

// The child that runs the inventory window's search on a tree, paired with the floor, and
// prints its row. `label` names the row (its case), in a column `width` wide.
int runWalk(int argc, char *argv[], const std::string &label, int width, int size, const Tree &tree,
            int rounds);

} // namespace bench
