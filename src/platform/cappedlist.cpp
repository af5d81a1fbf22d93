/*
 * Keeps lines of text up to a capacity and paints the ones in view. The vertical scroll bar's
 * value is the index of the top row, and painting, hit testing and scrolling the current row into
 * sight start from it. An added entry is stored at once, but the scroll range and rowsAdded follow
 * through updateScrollRange(), directly or from a timer. Clicks and movement keys end in
 * setListIndex(), which scrolls to the row and reports a change.
 */
#include "cappedlist.h"

#include "apperror.h"
#include "hostnames.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

namespace {
constexpr int kMargin = 2;
}

CappedList::CappedList(QWidget *parent, int capacity)
    : QAbstractScrollArea(parent), m_capacity(capacity)
{
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    updateScrollRange();
}

void CappedList::addEntry(const QString &text)
{
    // Checked before appending, so a refused entry leaves the list as it was.
    if (listCount() >= m_capacity)
        throw AppError(ErrorNumber::ListFull,
                       QStringLiteral("List full: the list holds %1 entries, its most").arg(m_capacity));
    m_entries.append(text);
    updateScrollRangeSoon();
    const int first = verticalScrollBar()->value();
    // Repaints when the new row falls in the painted span, the partly visible row at the bottom
    // included: with top row 0 and 10 rows in sight, row 10 repaints and row 11 does not.
    if (listCount() - 1 < first + rowsInSight() + 1)
        viewport()->update();
}

void CappedList::clear()
{
    m_entries.clear();
    m_current = -1;
    // Must be zero before updateScrollRange(): a count left at 50 would keep the next 50 additions
    // from being announced.
    m_announcedCount = 0;
    emit rowsCleared();
    updateScrollRange();
    viewport()->update();
}

void CappedList::setListIndex(int index)
{
    const int previous = m_current;
    // An index out of range means no current row.
    m_current = index >= 0 && index < listCount() ? index : -1;
    if (m_current >= 0) {
        QScrollBar *bar = verticalScrollBar();
        // Scrolls no further than needed: a row above the view becomes the top one, a row below it
        // the bottom one. With 10 rows in sight, row 25 gives the value 16.
        if (m_current < bar->value())
            bar->setValue(m_current);
        else if (m_current >= bar->value() + rowsInSight())
            bar->setValue(m_current - rowsInSight() + 1);
    }
    viewport()->update();
    if (m_current != previous)
        emit currentRowChanged(m_current);
}

int CappedList::rowHeight() const
{
    return fontMetrics().height();
}

int CappedList::rowsInSight() const
{
    // Counts whole rows; at least one, so that paging still moves in a very low viewport.
    return std::max(1, (viewport()->height() - kMargin) / rowHeight());
}

void CappedList::updateScrollRange()
{
    // Makes a timer still pending do nothing, as its work is done here.
    m_rangeUpdateDue = false;
    m_sinceRangeUpdate.start();
    QScrollBar *bar = verticalScrollBar();
    // The last position shows a full page: 100 entries with 10 in sight give 0 to 90.
    bar->setRange(0, std::max(0, listCount() - rowsInSight()));
    bar->setPageStep(rowsInSight());
    bar->setSingleStep(1);
    announceRows();
}

void CappedList::announceRows()
{
    if (listCount() <= m_announcedCount)
        return;
    const int first = m_announcedCount;
    // Stored before the signal, so a slot that adds entries and leads back here does not announce
    // the same rows twice. From 3 announced to 8 held, the signal carries 3 and 7.
    m_announcedCount = listCount();
    emit rowsAdded(first, m_announcedCount - 1);
}

void CappedList::updateScrollRangeSoon()
{
    // A search adds entries between rounds of event processing; redrawing the scroll bar at
    // every round would cost more than the search itself, so it follows at most ten times a
    // second, and once more when the additions stop.
    constexpr int kInterval = 100;
    if (!m_sinceRangeUpdate.isValid() || m_sinceRangeUpdate.elapsed() >= kInterval) {
        updateScrollRange();
        return;
    }
    if (!m_rangeUpdateDue) {
        m_rangeUpdateDue = true;
        QTimer::singleShot(kInterval, this, [this] {
            if (m_rangeUpdateDue)
                updateScrollRange();
        });
    }
}

void CappedList::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const int height = rowHeight();
    const int first = verticalScrollBar()->value();
    // One row beyond the whole ones, to fill the cut-off space at the bottom.
    const int last = std::min(listCount() - 1, first + rowsInSight());
    const int width = viewport()->width();
    for (int row = first; row <= last; ++row) {
        const QRect rect(0, kMargin + (row - first) * height, width, height);
        if (row == m_current) {
            painter.fillRect(rect, palette().color(QPalette::Highlight));
            painter.setPen(palette().color(QPalette::HighlightedText));
        } else {
            painter.setPen(palette().color(QPalette::Text));
        }
        painter.drawText(rect.adjusted(kMargin, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, displayText(m_entries.at(row)));
    }
}

QRect CappedList::rowRect(int index) const
{
    return QRect(0, kMargin + (index - verticalScrollBar()->value()) * rowHeight(), viewport()->width(), rowHeight());
}

int CappedList::rowAt(int y) const
{
    // The division rounds toward zero, so a click in the margin above the first row still hits
    // that row.
    const int row = verticalScrollBar()->value() + (y - kMargin) / rowHeight();
    return row >= 0 && row < listCount() ? row : -1;
}

void CappedList::mousePressEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint().y());
    if (row >= 0)
        setListIndex(row);
}

void CappedList::keyPressEvent(QKeyEvent *event)
{
    // Without a current row this is -1, from which Up and Down both lead to row 0.
    int row = m_current;
    switch (event->key()) {
    case Qt::Key_Up: row = std::max(0, row - 1); break;
    case Qt::Key_Down: row = std::min(listCount() - 1, row + 1); break;
    case Qt::Key_PageUp: row = std::max(0, row - rowsInSight()); break;
    case Qt::Key_PageDown: row = std::min(listCount() - 1, row + rowsInSight()); break;
    case Qt::Key_Home: row = 0; break;
    case Qt::Key_End: row = listCount() - 1; break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    if (listCount() > 0)
        setListIndex(row);
}

void CappedList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void CappedList::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateScrollRange();
}
