#pragma once

#include "rowaccessible.h"

#include <QMetaObject>

class FolderList;

// What a screen reader sees of a folder list: the tree that the list draws, one tree item per
// row named by its folder, the open folders expanded and the subfolders collapsed, each row's
// level (1 for the drive root) in its description. An item's interface is made when a reader
// asks for its row and kept by row until the rows are drawn anew for another folder.
class FolderListAccessible : public RowsAccessible
{
public:
    explicit FolderListAccessible(FolderList *list);
    ~FolderListAccessible() override;

    // Makes every folder list answer with this interface.
    static void install();

    int rowCount() const override;

protected:
    AccessibleRow *makeRow(int index) const override;
    int rowAt(const QPoint &inViewport) const override;
    int keyboardRow() const override;

private:
    FolderList *list() const;

    QMetaObject::Connection m_reset;
};
