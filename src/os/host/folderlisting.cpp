// How a host puts the names of a folder read into its listing.

#include "host.h"

#include <algorithm>

void fillListing(FolderListing *listing, QStringList names, const std::vector<qsizetype> &order,
                 const std::vector<EntryKind> &kinds)
{
    const auto folders = std::count(kinds.cbegin(), kinds.cend(), EntryKind::Folder);
    const auto files = std::count(kinds.cbegin(), kinds.cend(), EntryKind::File);
    // Where every entry is a folder (a folder of aircraft) or every one a file, that list is
    // the list of names itself, held once.
    const bool onlyFolders = size_t(folders) == kinds.size();
    const bool onlyFiles = size_t(files) == kinds.size();
    listing->names.reserve(names.size());
    if (!onlyFolders)
        listing->folders.reserve(folders);
    if (!onlyFiles)
        listing->files.reserve(files);
    for (const qsizetype i : order) {
        const EntryKind kind = kinds[size_t(i)];
        if (kind == EntryKind::Folder && !onlyFolders)
            listing->folders.append(names.at(i));
        else if (kind == EntryKind::File && !onlyFiles)
            listing->files.append(names.at(i));
        listing->names.append(std::move(names[i]));
    }
    if (onlyFolders)
        listing->folders = listing->names;
    if (onlyFiles)
        listing->files = listing->names;
}
