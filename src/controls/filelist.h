#pragma once

#include "filesystem.h"

#include <QListWidget>
#include <functional>

// The file list: the ordinary, visible files of one folder that match a pattern list, names as
// stored, sorted ignoring letter case. Setting the path or the pattern re-reads it with no
// entry selected. The entries are filtered from the folder's listing only when asked for, and
// a hidden list builds no items.
class FileList : public QListWidget
{
    Q_OBJECT
public:
    // Shows nothing until a folder is set: building the list reads no disk.
    explicit FileList(FileSystem &fileSystem, QWidget *parent = nullptr);

    QString path() const { return m_path; }
    // Moves the list to a folder just read elsewhere, sharing that listing instead of reading
    // the folder again.
    void setFolder(const FileSystem::Folder &folder);
    void setPattern(const QString &pattern);

    int listCount();
    QString list(int index);
    // The selected entry's name, empty when none is selected.
    QString fileName();
    // Re-reads the folder and selects the entry of that name.
    void setFileName(const QString &name);

    // Runs when the user selects an entry, by mouse or keyboard; never for a change by code.
    std::function<void()> onClick;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void reread(const QString &path);
    void ensureRead();
    void rebuildItems();
    void select(int index);
    void userSelected();

    FileSystem &m_fileSystem;
    QString m_path;
    // What the folder held when the path or pattern was set.
    std::shared_ptr<const FolderListing> m_listing;
    FilePattern m_pattern;
    QStringList m_names;
    int m_selected = -1;
    bool m_stale = true;
    bool m_itemsStale = true;
};
