/*
 * Shows the open folder as a path of ancestors followed by its subfolders, and moves to another
 * folder when a row is activated. Each move reads the folder first and ends in showFolder, which
 * replaces the state, rebuilds the rows if the list is visible and then reports a changed path
 * through onChange. Indexes count from the open folder: 0 is its first subfolder, -1 the folder
 * itself, -2 its parent. Model rows count from the drive root instead, and rowOf converts between
 * the two.
 */
#include "folderlist.h"

#include "handlerguard.h"
#include "hostnames.h"
#include "windowspath.h"

#include <QFocusEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

constexpr int kIndent = 10;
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
        // Only the left edge moves: a row at level 2 starts 20 pixels further right and ends where
        // it did.
        indented.rect.adjust(index.data(kLevelRole).toInt() * kIndent, 0, 0, 0);
        QStyledItemDelegate::paint(painter, indented, index);
    }
};

} // namespace

// The rows: the open folders from the root down (each one level deeper), then the subfolders
// of the last one, one level deeper still. Nothing is stored per row.
class FolderList::Model : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int ancestorCount() const { return static_cast<int>(m_ancestors.size()); }

    void reset(QStringList ancestors, std::shared_ptr<const FolderListing> listing)
    {
        beginResetModel();
        m_ancestors = std::move(ancestors);
        m_listing = std::move(listing);
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A flat list has no rows below a row, and no listing means that no folder has been set.
        if (parent.isValid() || !m_listing)
            return 0;
        // For C:\A\B with four subfolders this is 3 + 4 = 7 rows.
        return ancestorCount() + static_cast<int>(m_listing->folders.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Built at the first call rather than at program start, because a QPixmap needs the
        // running GUI application.
        static const QIcon openIcon(folderIcon(true));
        static const QIcon closedIcon(folderIcon(false));
        const int row = index.row();
        if (!index.isValid() || row >= rowCount())
            return {};
        const bool ancestor = row < ancestorCount();
        switch (role) {
        case Qt::DisplayRole:
            if (!ancestor)
                return displayText(m_listing->folders.at(row - ancestorCount()));
            return displayText(row == 0 ? m_ancestors.at(0).toLower()
                                        : m_ancestors.at(row).section(QLatin1Char('\\'), -1));
        case Qt::DecorationRole:
            return ancestor ? openIcon : closedIcon;
        case kLevelRole:
            // With three open folders, rows 0, 1 and 2 have levels 0, 1 and 2, and every subfolder
            // from row 3 on has level 3.
            return std::min(row, ancestorCount());
        default:
            return {};
        }
    }

private:
    QStringList m_ancestors;
    std::shared_ptr<const FolderListing> m_listing;
};

FolderList::FolderList(FileSystem &fileSystem, QWidget *parent)
    : QListView(parent), m_fileSystem(fileSystem), m_model(new Model(this))
{
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new IndentDelegate(this));
    setUniformItemSizes(true);
    setIconSize(QSize(16, 14));
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // With three open folders, row 2 becomes index -1 and row 3 index 0. Row changes
                // made by code are ignored, as their callers keep m_listIndex themselves.
                if (!m_updating && current.isValid())
                    m_listIndex = current.row() - m_model->ancestorCount();
            });
    connect(this, &QAbstractItemView::activated, this, [this] { Program::guard([this] { open(); }); });
}

FolderList::~FolderList() = default;

void FolderList::setPath(const QString &text)
{
    const QChar drive = driveOfDriveText(text);
    // A text that yields a drive letter opens that drive's current folder; other text is read as a
    // path. The read comes before any member changes, so if it throws, the list still shows the
    // old folder.
    showFolder(m_fileSystem.readFolder(drive.isNull() ? text : m_fileSystem.currentFolder(drive)));
}

void FolderList::setPathToEntry(int index)
{
    // The index must be that of a subfolder in the current listing; negative indexes, which list
    // accepts, are not valid here.
    showFolder(m_fileSystem.readSubfolder(m_folder, m_folder.listing->folders.at(index)));
}

void FolderList::showFolder(FileSystem::Folder folder)
{
    // Compared before m_folder is overwritten. Reading the same path again refreshes the rows and
    // resets the index but does not run onChange.
    const bool changed = folder.path != m_folder.path;
    m_folder = std::move(folder);
    m_listIndex = -1;
    m_rowsStale = true;
    if (isVisible())
        rebuildRows();
    // Runs last, so that a handler querying the list finds the new folder.
    if (changed)
        Program::guard(onChange);
}

QStringList FolderList::ancestors() const
{
    if (m_folder.path.isEmpty())
        return {};
    // The first three characters are the drive root, so C:\A\B gives C:\, C:\A and C:\A\B.
    QStringList paths{m_folder.path.left(3)};
    const QStringList parts = m_folder.path.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        paths.append(joinWindowsPath(paths.last(), part));
    return paths;
}

QString FolderList::list(int index) const
{
    if (index >= 0)
        return index < listCount() ? joinWindowsPath(m_folder.path, m_folder.listing->folders.at(index))
                                   : QString();
    const QStringList up = ancestors();
    // With three open folders, -1 gives position 2, the open folder, and -3 gives the root; -4
    // falls before the root and returns an empty string.
    const qsizetype at = up.size() + index;
    return at >= 0 ? up.at(at) : QString();
}

void FolderList::setListIndex(int index)
{
    m_listIndex = index;
    // Stale rows still follow the previous folder, so the index is only stored and rebuildRows
    // highlights it later.
    if (!m_rowsStale) {
        m_updating = true;
        setCurrentIndex(m_model->index(rowOf(index)));
        m_updating = false;
    }
}

int FolderList::openRowCount() const
{
    // Counts the rows as last built; while the list is hidden this can lag behind the folder
    // already set.
    return m_model->ancestorCount();
}

int FolderList::rowDepth(int row) const
{
    return m_model->index(row).data(kLevelRole).toInt();
}

int FolderList::rowOf(int index) const
{
    return m_model->ancestorCount() + index;
}

void FolderList::open()
{
    // Works for ancestors and subfolders alike, because list returns a full path for both.
    setPath(list(m_listIndex));
}

void FolderList::rebuildRows()
{
    m_updating = true;
    // The reset has to precede rowOf, which counts the ancestors held by the model.
    m_model->reset(ancestors(), m_folder.listing);
    setCurrentIndex(m_model->index(rowOf(m_listIndex)));
    m_rowsStale = false;
    m_updating = false;
}

void FolderList::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    // Switching to another window is not leaving the list.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        Program::guard(onLostFocus);
}

void FolderList::showEvent(QShowEvent *event)
{
    // Done before the base class handles the event, so the list appears with the current folder's
    // rows.
    if (m_rowsStale)
        rebuildRows();
    QListView::showEvent(event);
}
