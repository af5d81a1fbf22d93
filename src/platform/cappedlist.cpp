#include "cappedlist.h"

#include "apperror.h"

CappedList::CappedList(QWidget *parent, int capacity) : QListWidget(parent), m_capacity(capacity)
{
    setUniformItemSizes(true);
}

void CappedList::addEntry(const QString &text)
{
    if (count() >= m_capacity)
        throw AppError(ErrorNumber::ListFull,
                       QStringLiteral("List full: the list holds %1 entries, its most").arg(m_capacity));
    addItem(text);
}

QString CappedList::list(int index) const
{
    const QListWidgetItem *entry = item(index);
    return entry ? entry->text() : QString();
}
