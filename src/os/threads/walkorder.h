#pragma once

#include <QtGlobal>

// The order in which the walk visits the subfolders of a folder: the last listed first. Steps
// count from 0; the walk and its readers both follow this.
namespace WalkOrder {

// The index in the listing of the subfolder visited at a step, of count subfolders.
constexpr qsizetype subfolderAt(qsizetype step, qsizetype count)
{
    return count - 1 - step;
}

// The step at which the subfolder at an index is visited.
constexpr qsizetype stepOf(qsizetype index, qsizetype count)
{
    return count - 1 - index;
}

} // namespace WalkOrder
