#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QMetaObject>

class FolderList;

// What a screen reader sees of a folder list: the tree that the list draws, one tree item per
// row named by its folder, the open folders expanded and the subfolders collapsed, each row's
// level (1 for the drive root) in its description. An item's interface is made when a reader
// asks for its row and kept by row until the rows are drawn anew for another folder.
class FolderListAccessible : public QAccessibleWidget
{
public:
    explicit FolderListAccessible(FolderList *list);
    ~FolderListAccessible() override;

    // Makes every folder list answer with this interface.
    static void install();

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

private:
    FolderList *list() const;
    void dropRows();

    mutable QHash<int, QAccessible::Id> m_rows;
    QMetaObject::Connection m_reset;
};
