/*
 * Shows a folder as a branch of a tree: the path from the drive root down to the folder itself,
 * then its subfolders. List indexes count from the folder, which is -1; its parents go down from
 * -2 and its subfolders up from 0, and adding m_ancestorCount gives the row. setPath() replaces
 * m_folder and marks the rows stale; they are rebuilt at once if the list is visible, else when it
 * is next shown. Activating a row goes through open() back to setPath(), which runs onChange when
 * the path differs.
 */
#include "folderlist.h"

#include "hostnames.h"
#include "program.h"

#include <QFocusEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

constexpr int kIndent = 10;
// Holds a row's depth, written by rebuildItems() and read by the delegate.
constexpr int kLevelRole = Qt::UserRole + 1;

QPixmap folderIcon(bool open)
{
    QPixmap pixmap(16, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0x80, 0x80, 0x00));
    painter.setBrush(QColor(0xFF, 0xFF, 0x80));
    painter.drawRect(1, 1, 5, 2); // the tab
    if (open) {
        painter.drawRect(1, 3, 12, 9);
        painter.setBrush(QColor(0xFF, 0xE0, 0x40));
        const QPoint front[] = {{1, 12}, {4, 6}, {15, 6}, {12, 12}};
        painter.drawPolygon(front, 4);
    } else {
        painter.setBrush(QColor(0xFF, 0xE0, 0x40));
        painter.drawRect(1, 3, 13, 9);
        painter.setPen(QColor(0xFF, 0xFF, 0xC0));
        painter.drawLine(2, 4, 13, 4);
    }
    return pixmap;
}

// Indents each entry by its depth below the drive root, as a folder tree is drawn.
class IndentDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem indented = option;
        // Moves the left edge alone, so the row still ends at the list's right side; level 3
        // starts 30 pixels in.
        indented.rect.adjust(index.data(kLevelRole).toInt() * kIndent, 0, 0, 0);
        QStyledItemDelegate::paint(painter, indented, index);
    }
};

QString joinFolder(const QString &folder, const QString &name)
{
    return folder.size() > 3 ? folder + QLatin1Char('\\') + name : folder + name;
}

} // namespace

FolderList::FolderList(QWidget *parent) : QListWidget(parent)
{
    setItemDelegate(new IndentDelegate(this));
    setUniformItemSizes(true);
    setIconSize(QSize(16, 14));
    FileSystem &fileSystem = FileSystem::instance();
    m_folder = fileSystem.readFolder(fileSystem.programFolder());
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        // Rows changed by the code itself are ignored: while rebuilding, clear() and
        // setCurrentRow() would otherwise overwrite the index that is to be restored.
        if (!m_updating && row >= 0)
            m_listIndex = row - m_ancestorCount;
    });
    connect(this, &QListWidget::itemActivated, this, [this] { Program::guard([this] { open(); }); });
}

void FolderList::setPath(const QString &text)
{
    FileSystem &fileSystem = FileSystem::instance();
    QString target = text;
    // A drive without a backslash after the colon, such as D:, means the current folder of that
    // drive; D:\Games is taken as it stands.
    if (text.size() >= 2 && text.at(1) == QLatin1Char(':')
        && (text.size() == 2 || text.at(2) != QLatin1Char('\\')))
        target = fileSystem.currentFolder(text.at(0));
    // Read before a member changes, so an exception here leaves the list on its old folder.
    FileSystem::Folder folder = fileSystem.readFolder(target);
    const bool changed = folder.path != m_folder.path;
    m_folder = std::move(folder);
    m_listIndex = -1;
    m_itemsStale = true;
    if (isVisible())
        rebuildItems();
    // Comes last, so the handler finds the new folder and index in place. Setting the same path
    // again reads the folder afresh but does not run the handler.
    if (changed)
        Program::guard(onChange);
}

QStringList FolderList::ancestors() const
{
    // C:\A\B gives C:\, C:\A and C:\A\B: the folder itself is the last entry.
    QStringList paths{m_folder.path.left(3)};
    const QStringList parts = m_folder.path.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        paths.append(joinFolder(paths.last(), part));
    return paths;
}

QString FolderList::list(int index) const
{
    if (index >= 0)
        return index < listCount() ? joinFolder(m_folder.path, m_folder.listing->folders.at(index))
                                   : QString();
    const QStringList up = ancestors();
    // With three paths, -1 is the folder itself, -3 the root, and -4 yields an empty text.
    const qsizetype at = up.size() + index;
    return at >= 0 ? up.at(at) : QString();
}

void FolderList::setListIndex(int index)
{
    m_listIndex = index;
    // Stale rows belong to another folder; the index is kept, and rebuildItems() selects its row
    // later.
    if (!m_itemsStale) {
        m_updating = true;
        setCurrentRow(rowOf(index));
        m_updating = false;
    }
}

int FolderList::rowOf(int index) const
{
    return m_ancestorCount + index;
}

void FolderList::open()
{
    setPath(list(m_listIndex));
}

void FolderList::rebuildItems()
{
    // Made at the first rebuild and shared by all lists, since a pixmap needs the application
    // object to exist.
    static const QIcon openIcon(folderIcon(true));
    static const QIcon closedIcon(folderIcon(false));
    m_updating = true;
    clear();
    const QStringList up = ancestors();
    // Must be set before rowOf() is used below, which adds it to the index.
    m_ancestorCount = static_cast<int>(up.size());
    for (int level = 0; level < m_ancestorCount; ++level) {
        const QString name = level == 0 ? up.at(0).toLower() : up.at(level).section(QLatin1Char('\\'), -1);
        auto *item = new QListWidgetItem(openIcon, displayText(name), this);
        item->setData(kLevelRole, level);
    }
    for (const QString &name : m_folder.listing->folders) {
        auto *item = new QListWidgetItem(closedIcon, displayText(name), this);
        item->setData(kLevelRole, m_ancestorCount);
    }
    setCurrentRow(rowOf(m_listIndex));
    m_itemsStale = false;
    m_updating = false;
}

void FolderList::focusOutEvent(QFocusEvent *event)
{
    QListWidget::focusOutEvent(event);
    // Switching to another window is not leaving the list.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        Program::guard(onLostFocus);
}

void FolderList::showEvent(QShowEvent *event)
{
    // Before the base class handles the event, so the list never appears with old rows.
    if (m_itemsStale)
        rebuildItems();
    QListWidget::showEvent(event);
}
