#include "linkedrename.h"

#include "descriptor.h"
#include "filecontent.h"
#include "renamecalls.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

EntryKey keyOf(const struct stat &entry)
{
    return {static_cast<quint64>(entry.st_dev), static_cast<quint64>(entry.st_ino)};
}

LinkedRename::LinkedRename(RenameCalls &calls, int folder, const char *oldName, const char *newName,
                           const struct stat &source, RenameTrace *trace)
    : m_calls(calls), m_folder(folder), m_old(oldName), m_new(newName), m_source(source), m_trace(trace)
{
}

int LinkedRename::removeOldName()
{
    struct stat linked;
    if (const int error = m_calls.stat(m_folder, m_new, &linked)) {
        removeNewLink(true);
        return error;
    }
    // A disk whose inode numbers name files shows both names as one file; sshfs and other
    // FUSE disks that number files by path show two, and the proof is then by content.
    m_oneInode = keyOf(linked) == keyOf(m_source);

    // Moved to a name of our own first: whatever stands at the old name from here on, no
    // other program can put a file at that name, so what is removed is what is checked.
    char aside[64];
    int error = setAside(m_old, aside);
    if (error != 0) {
        removeNewLink(true);
        return error;
    }
    if (!isTheFileLinked(aside)) {
        // Another program put its file at the old name after the link (an editor saving,
        // a folder restored): it goes back there, and the file renamed keeps the new name.
        putBack(aside, m_old, true);
        return EBUSY;
    }
    error = m_calls.unlink(m_folder, aside);
    if (error != 0) {
        // The folder refuses removals after all: the steps back need none.
        putBack(aside, m_old, false);
        removeNewLink(false);
    }
    return error;
}

void LinkedRename::removeNewLink(bool unlinkWorks)
{
    char aside[64];
    if (setAside(m_new, aside) != 0)
        return;
    // Proved by identity, or by the same bytes as the old name, which then keeps them.
    struct stat moved;
    const bool linked = m_calls.stat(m_folder, aside, &moved) == 0
        && ((keyOf(moved) == keyOf(m_source) && moved.st_nlink >= 2)
            || sameBytes(m_folder, aside, m_old));
    if (!linked)
        putBack(aside, m_new, unlinkWorks);
    else if (m_calls.unlink(m_folder, aside) != 0)
        putBack(aside, m_new, false);
}

int LinkedRename::setAside(const char *name, char (&aside)[64])
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned char random[16];
        if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
            return EIO;
        int at = std::snprintf(aside, sizeof aside, ".stowbay-");
        for (const unsigned char byte : random)
            at += std::snprintf(aside + at, sizeof aside - size_t(at), "%02x", byte);
        struct stat taken;
        if (::fstatat(m_folder, aside, &taken, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (errno != ENOENT)
            return errno;
        if (m_trace)
            m_trace->asides.emplace_back(aside);
        return m_calls.rename(m_folder, name, aside);
    }
    return EEXIST;
}

bool LinkedRename::isTheFileLinked(const char *aside)
{
    struct stat moved, linked;
    if (m_calls.stat(m_folder, aside, &moved) != 0)
        return false;
    if (!m_oneInode)
        return sameBytes(m_folder, aside, m_new);
    return keyOf(moved) == keyOf(m_source) && moved.st_nlink >= 2
        && m_calls.stat(m_folder, m_new, &linked) == 0 && keyOf(linked) == keyOf(m_source);
}

void LinkedRename::putBack(const char *aside, const char *name, bool unlinkWorks)
{
    if (unlinkWorks && m_calls.link(m_folder, aside, name) == 0) {
        m_calls.unlink(m_folder, aside);
        return;
    }
    struct stat taken;
    if (::fstatat(m_folder, name, &taken, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        m_calls.rename(m_folder, aside, name);
}

bool LinkedRename::undoLeftHalfWay(const RenameTrace &trace)
{
    struct stat found;
    const auto present = [&](const char *name) { return ::fstatat(m_folder, name, &found, AT_SYMLINK_NOFOLLOW) == 0; };
    bool ours = false;
    for (const QByteArray &aside : trace.asides) {
        if (!present(aside.constData()))
            continue;
        // A hidden name no other program knows: the rename was here.
        ours = true;
        if (!present(m_old))
            putBack(aside.constData(), m_old, true);
        else if (sameBytes(m_folder, aside.constData(), m_old))
            m_calls.unlink(m_folder, aside.constData());
    }
    // Both names of one file: the new one goes again, proved as after a failed step.
    if (present(m_new) && present(m_old) && sameBytes(m_folder, m_new, m_old)) {
        ours = true;
        removeNewLink(true);
    }
    return ours;
}
