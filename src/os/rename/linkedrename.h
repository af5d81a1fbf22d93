#pragma once

#include "host.h"

#include <QByteArray>
#include <sys/stat.h>
#include <vector>

class RenameCalls;

// What a rename left on the disk on its way: whether it linked the file under the new name, and
// the hidden names it set files aside under. Where another program moves the folder on the far
// side of a disk that names by path, the steps back reach another folder, and this is what
// finds the folder the rename worked in.
struct RenameTrace
{
    bool linked = false; // or may have, where the call to link failed
    std::vector<QByteArray> asides;
};

// An entry's identity as the rename proves it: its device and inode.
EntryKey keyOf(const struct stat &entry);

// The step of renameInFolder where the disk cannot rename without replacing: the file is linked
// under the new name, and the old name then has to go without ever removing a file that is not
// the one linked.
class LinkedRename
{
public:
    LinkedRename(RenameCalls &calls, int folder, const char *oldName, const char *newName,
                 const struct stat &source, RenameTrace *trace = nullptr);

    // With the new link made: removes the old name. On failure the old name stands again
    // (or, after another program's file took its place, that file does) and the new link
    // goes again if it is still the file linked.
    int removeOldName();

    // In a folder where a rename of this file was left half-way (its link and old name, or
    // one of them set aside under a hidden name of the trace's), back to the old name alone,
    // once each name to go is proved to hold the same bytes as the one that stays; true when
    // the folder held such a rename.
    bool undoLeftHalfWay(const RenameTrace &trace);

private:
    // Removes the new link again, but only once it is proved to still be the file linked:
    // another program may have put its own file there since.
    void removeNewLink(bool unlinkWorks);
    // Renames a name to a new random hidden name of the folder's, which no other program can
    // know or take.
    int setAside(const char *name, char (&aside)[64]);
    // Whether the name set aside is the file linked under the new name: the same inode, still
    // linked elsewhere (the new name), on disks that show links as one file; the same bytes as
    // the new name on the others.
    bool isTheFileLinked(const char *aside);
    // Puts a file set aside back under its name without replacing anything: as a link, which
    // fails when the name is taken, and the hidden name then goes (both are one file). Where
    // removals fail, or links cannot be made, a plain rename while the name is absent. Where
    // the name was taken meanwhile, the file stays under the hidden name, never lost.
    void putBack(const char *aside, const char *name, bool unlinkWorks);

    RenameCalls &m_calls;
    int m_folder;
    const char *m_old;
    const char *m_new;
    struct stat m_source;
    bool m_oneInode = true;
    RenameTrace *m_trace;
};
