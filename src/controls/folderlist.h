#pragma once

#include "filesystem.h"

#include <QListView>
#include <functional>

// The folder list: the path from the drive root down to the current folder as open folders,
// then the current folder's subfolders. A click or an arrow key highlights an entry, a double
// click or Enter opens it. Entry indexes: 0 to ListCount() - 1 the subfolders, -1 the current
// folder, -2 its parent and so on up to the root. The rows are drawn straight from the folder's
// listing, so filling the list costs the same for ten folders as for thirty thousand.
class FolderList : public QListView
{
    Q_OBJECT
public:
    // Shows nothing until a path is set: building the list reads no disk.
    explicit FolderList(FileSystem &fileSystem, QWidget *parent = nullptr);
    ~FolderList() override;

    QString path() const { return m_folder.path; }
    // Moves the list to a folder, or to a drive's current folder when given a drive text such
    // as "d:" or "d: [cdrom]". Change runs when the path differs from the one shown.
    void setPath(const QString &text);
    // Moves the list to subfolder index (0 to ListCount() - 1), as setPath(list(index)) does,
    // with the subfolder's spelling taken from the listing shown, which must be this turn's.
    void setPathToEntry(int index);
    // The folder shown and what it held when it was read.
    const FileSystem::Folder &folder() const { return m_folder; }

    int listCount() const { return m_folder.listing ? static_cast<int>(m_folder.listing->folders.size()) : 0; }
    QString list(int index) const;
    int listIndex() const { return m_listIndex; }
    void setListIndex(int index);

    // The rows as drawn, for a screen reader: the first openRowCount() rows are the open folders
    // from the drive root down, the rest the subfolders; a row's depth is 0 for the drive root.
    int openRowCount() const;
    int rowDepth(int row) const;

    std::function<void()> onChange;
    std::function<void()> onLostFocus;

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class Model;

    void showFolder(FileSystem::Folder folder);
    QStringList ancestors() const;
    void rebuildRows();
    int rowOf(int index) const;
    void open();

    FileSystem &m_fileSystem;
    Model *m_model;
    FileSystem::Folder m_folder;
    int m_listIndex = -1;
    bool m_rowsStale = true;
    bool m_updating = false;
};
