#include "folderlistaccessible.h"

#include "folderlist.h"

namespace {

// One row of the list: an open folder on the path down from the drive root, or a subfolder.
class FolderListRow : public AccessibleRow
{
public:
    FolderListRow(FolderList *list, int row) : AccessibleRow(list, row) {}

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name:
            return index().data(Qt::DisplayRole).toString();
        case QAccessible::Description:
            return QStringLiteral("Level %1").arg(list()->rowDepth(m_row) + 1);
        default:
            return {};
        }
    }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state = AccessibleRow::state();
        if (state.invalid)
            return state;
        // Drawn as an open folder or a closed one: every folder can be opened.
        state.expandable = true;
        state.expanded = m_row < list()->openRowCount();
        state.collapsed = !state.expanded;
        return state;
    }

protected:
    int rowCount() const override { return list()->model()->rowCount(); }
    QRect rowRect() const override { return list()->visualRect(index()); }
    bool isCurrent() const override { return list()->currentIndex().row() == m_row; }

private:
    const FolderList *list() const { return static_cast<const FolderList *>(m_list.data()); }
    QModelIndex index() const { return list()->model()->index(m_row, 0); }
};

} // namespace

void FolderListAccessible::install()
{
    installAccessibleFactory<FolderListAccessible, FolderList>("FolderList");
}

FolderListAccessible::FolderListAccessible(FolderList *list) : RowsAccessible(list, QAccessible::Tree)
{
    // The rows are drawn anew for every folder opened: a row a reader held names another folder
    // now, so it goes, and the reader meets the rows afresh.
    m_reset = QObject::connect(list->model(), &QAbstractItemModel::modelReset, list, [this] { dropRows(); });
}

FolderListAccessible::~FolderListAccessible()
{
    QObject::disconnect(m_reset);
}

FolderList *FolderListAccessible::list() const
{
    return static_cast<FolderList *>(widget());
}

int FolderListAccessible::rowCount() const
{
    return list()->model()->rowCount();
}

AccessibleRow *FolderListAccessible::makeRow(int index) const
{
    return new FolderListRow(list(), index);
}

int FolderListAccessible::rowAt(const QPoint &inViewport) const
{
    return list()->indexAt(inViewport).row();
}

int FolderListAccessible::keyboardRow() const
{
    return list()->currentIndex().row();
}
