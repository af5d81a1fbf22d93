#include "folderlistaccessible.h"

#include "folderlist.h"

#include <QPointer>
#include <QWindow>

namespace {

// One row of the list: an open folder on the path down from the drive root, or a subfolder.
class FolderListRow : public QAccessibleInterface
{
public:
    FolderListRow(FolderList *list, int row) : m_list(list), m_row(row) {}

    bool isValid() const override { return m_list && m_row < m_list->model()->rowCount(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        return m_list ? m_list->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_list.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name:
            return index().data(Qt::DisplayRole).toString();
        case QAccessible::Description:
            return QStringLiteral("Level %1").arg(m_list->rowDepth(m_row) + 1);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect row = m_list->visualRect(index());
        return QRect(m_list->viewport()->mapToGlobal(row.topLeft()), row.size());
    }

    QAccessible::Role role() const override { return QAccessible::TreeItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        const bool current = m_list->currentIndex().row() == m_row;
        state.selected = current;
        state.focused = current && m_list->hasFocus();
        // Drawn as an open folder or a closed one: every folder can be opened.
        state.expandable = true;
        state.expanded = m_row < m_list->openRowCount();
        state.collapsed = !state.expanded;
        state.invisible = !m_list->isVisible();
        state.offscreen = !m_list->viewport()->rect().intersects(m_list->visualRect(index()));
        return state;
    }

    const FolderList *list() const { return m_list.data(); }
    int row() const { return m_row; }

private:
    QModelIndex index() const { return m_list->model()->index(m_row, 0); }

    QPointer<FolderList> m_list;
    int m_row;
};

QAccessibleInterface *makeInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("FolderList") && object && object->isWidgetType())
        return new FolderListAccessible(static_cast<FolderList *>(object));
    return nullptr;
}

} // namespace

void FolderListAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

FolderListAccessible::FolderListAccessible(FolderList *list) : QAccessibleWidget(list, QAccessible::Tree)
{
    // The rows are drawn anew for every folder opened: a row a reader held names another folder
    // now, so it goes, and the reader meets the rows afresh.
    m_reset = QObject::connect(list->model(), &QAbstractItemModel::modelReset, list, [this] { dropRows(); });
}

FolderListAccessible::~FolderListAccessible()
{
    QObject::disconnect(m_reset);
    dropRows();
}

FolderList *FolderListAccessible::list() const
{
    return static_cast<FolderList *>(widget());
}

void FolderListAccessible::dropRows()
{
    const auto rows = std::exchange(m_rows, {});
    for (const QAccessible::Id id : rows)
        QAccessible::deleteAccessibleInterface(id);
}

int FolderListAccessible::childCount() const
{
    return list()->model()->rowCount();
}

QAccessibleInterface *FolderListAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    const auto found = m_rows.constFind(index);
    if (found != m_rows.constEnd())
        return QAccessible::accessibleInterface(*found);
    auto *row = new FolderListRow(list(), index);
    m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
    return row;
}

int FolderListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *row = dynamic_cast<const FolderListRow *>(child);
    return row && row->list() == list() && row->isValid() ? row->row() : -1;
}

QAccessibleInterface *FolderListAccessible::childAt(int x, int y) const
{
    const QPoint inViewport = list()->viewport()->mapFromGlobal(QPoint(x, y));
    if (!list()->viewport()->rect().contains(inViewport))
        return nullptr;
    return child(list()->indexAt(inViewport).row());
}

QAccessibleInterface *FolderListAccessible::focusChild() const
{
    if (!list()->hasFocus())
        return nullptr;
    return child(list()->currentIndex().row());
}
