/*
 * Turns a folder listing into file names and then into list items, in two stages that each wait
 * until needed. A new folder or pattern drops the selection and marks both stages stale;
 * ensureRead filters the names at the first query, and rebuildItems fills the widget when it is
 * visible or about to be shown. The selection lives in m_selected as an index into the names, so
 * code can query and select while the list is hidden.
 */
#include "filelist.h"

#include "hostnames.h"
#include "names.h"
#include "program.h"

#include <QKeyEvent>
#include <QMouseEvent>

FileList::FileList(FileSystem &fileSystem, QWidget *parent) : QListWidget(parent), m_fileSystem(fileSystem)
{
    setUniformItemSizes(true);
}

void FileList::setPattern(const QString &pattern)
{
    m_pattern = FilePattern(pattern);
    reread(m_path);
}

void FileList::reread(const QString &path)
{
    setFolder(m_fileSystem.readFolder(path));
}

void FileList::setFolder(const FileSystem::Folder &folder)
{
    m_path = folder.path;
    m_listing = folder.listing;
    m_stale = true;
    m_selected = -1;
    m_itemsStale = true;
    if (isVisible())
        rebuildItems();
}

void FileList::ensureRead()
{
    if (!m_stale)
        return;
    m_names.clear();
    const QStringList none;
    // Before a folder is set there is no listing, and the list counts as empty.
    for (const QString &name : m_listing ? m_listing->files : none) {
        if (m_pattern.matches(name))
            m_names.append(name);
    }
    m_stale = false;
}

int FileList::listCount()
{
    ensureRead();
    return static_cast<int>(m_names.size());
}

QString FileList::list(int index)
{
    ensureRead();
    return index >= 0 && index < m_names.size() ? m_names.at(index) : QString();
}

QString FileList::fileName()
{
    ensureRead();
    return m_selected >= 0 ? m_names.at(m_selected) : QString();
}

void FileList::setFileName(const QString &name)
{
    reread(m_path);
    // reread may only have marked the names stale; without this call the name would be looked up
    // among those of the previous read.
    ensureRead();
    select(static_cast<int>(indexOfName(m_names, name)));
}

void FileList::select(int index)
{
    m_selected = index;
    // Stale items may belong to another folder, so only the index is kept; rebuildItems applies it
    // later.
    if (!m_itemsStale) {
        const QSignalBlocker blocker(this);
        setCurrentRow(index);
        if (index < 0)
            clearSelection();
    }
}

void FileList::rebuildItems()
{
    ensureRead();
    const QSignalBlocker blocker(this);
    clear();
    for (const QString &name : std::as_const(m_names))
        addItem(displayText(name));
    // Cleared before select, which would otherwise leave the rebuilt items without their
    // highlight.
    m_itemsStale = false;
    select(m_selected);
}

void FileList::userSelected()
{
    const int row = currentRow();
    // A row can be current without being selected, as after a Ctrl+click that deselects it; that
    // is no choice of an entry.
    if (row < 0 || !currentItem() || !currentItem()->isSelected())
        return;
    m_selected = row;
    Program::guard(onClick);
}

void FileList::mousePressEvent(QMouseEvent *event)
{
    QListWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint()))
        userSelected();
}

void FileList::keyPressEvent(QKeyEvent *event)
{
    const int before = currentRow();
    // A key may select the current row without moving, so a changed row alone is not enough to
    // detect a selection.
    const bool wasSelected = currentItem() && currentItem()->isSelected();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before || (!wasSelected && currentItem() && currentItem()->isSelected()))
        userSelected();
}

void FileList::showEvent(QShowEvent *event)
{
    if (m_itemsStale)
        rebuildItems();
    QListWidget::showEvent(event);
}
