/*
 * Stores, scrolls and draws text rows whose entries lie end to end in one byte buffer, each
 * located by a span. Adding an entry extends both, then lets the scroll range follow at a limited
 * rate; the same update announces the new rows. Mouse and keys choose a row through setListIndex.
 * The scroll bar's value is the index of the first row shown, and drawing and hit testing both
 * count from it.
 */
#include "cappedlist.h"

#include "apperror.h"
#include "hostnames.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstring>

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
    // Also starts the interval clock, so entries added within the next 100 ms wait for the timer.
    updateScrollRange();
}

void CappedList::addEntry(const QString &text)
{
    // Checked before anything is stored, so a refused entry leaves the list as it was.
    if (listCount() >= m_capacity)
        throw AppError(ErrorNumber::ListFull,
                       QStringLiteral("List full: the list holds %1 entries, its most").arg(m_capacity));
    // One character above 0xFF makes the whole entry wide: four characters then take 8 bytes
    // instead of 4.
    const bool wide = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0xFF; });
    const qsizetype start = m_text.size();
    const qsizetype length = text.size();
    m_text.resize(start + (wide ? length * 2 : length));
    char *to = m_text.data() + start;
    if (wide) {
        // Copied bytewise because a wide entry may start at an odd offset, after a Latin-1 entry
        // of odd length.
        std::memcpy(to, text.utf16(), size_t(length) * 2);
    } else {
        for (const QChar c : text)
            *to++ = static_cast<char>(c.unicode());
    }
    m_spans.append({quint32(start), quint32(length), wide});
    updateScrollRangeSoon();
    // The extra row is the one cut off at the bottom edge: with the bar at 10 and 20 rows in
    // sight, entry 30 is repainted and entry 31 is not.
    const int row = listCount() - 1 - verticalScrollBar()->value();
    if (row >= 0 && row < rowsInSight() + 1)
        viewport()->update(0, kMargin + row * rowHeight(), viewport()->width(), rowHeight());
}

QString CappedList::list(int index) const
{
    if (index < 0 || index >= listCount())
        return {};
    const Span span = m_spans.at(index);
    const char *from = m_text.constData() + span.start;
    if (!span.wide)
        return QString::fromLatin1(from, span.length);
    QString text(span.length, Qt::Uninitialized);
    std::memcpy(text.data(), from, size_t(span.length) * 2);
    return text;
}

void CappedList::clear()
{
    m_text.clear();
    m_spans.clear();
    // Reset without currentRowChanged, so listeners must take rowsCleared as the loss of the
    // highlight too.
    m_current = -1;
    // Left at its old value, this would keep announceRows silent until the list outgrew its former
    // length.
    m_announcedCount = 0;
    emit rowsCleared();
    updateScrollRange();
    viewport()->update();
}

void CappedList::setListIndex(int index)
{
    // Any index out of range removes the highlight. Otherwise the list scrolls just far enough:
    // with 20 rows in sight from 0, choosing 25 sets the bar to 6.
    const int previous = m_current;
    m_current = index >= 0 && index < listCount() ? index : -1;
    if (m_current >= 0) {
        QScrollBar *bar = verticalScrollBar();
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
    // Counts whole rows only, but at least one, so that paging still moves in a very low viewport.
    return std::max(1, (viewport()->height() - kMargin) / rowHeight());
}

void CappedList::updateScrollRange()
{
    // A timer still pending finds this flag cleared and does nothing.
    m_rangeUpdateDue = false;
    m_sinceRangeUpdate.start();
    QScrollBar *bar = verticalScrollBar();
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
    // Raised before the signal, so a listener that causes another update does not get the same
    // rows twice. Going from 5 entries to 8 sends 5 and 7.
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
        // One timer serves all additions until it fires; with the list as its context, it is
        // dropped if the list is destroyed first.
        QTimer::singleShot(kInterval, this, [this] {
            if (m_rangeUpdateDue)
                updateScrollRange();
        });
    }
}

void CappedList::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const int height = rowHeight();
    const int first = verticalScrollBar()->value();
    const QRect dirty = event->rect();
    const int from = first + std::max(0, (dirty.top() - kMargin) / height);
    // Stops at the last entry, the partly visible row or the end of the dirty area, whichever
    // comes first; an empty list gives -1 and draws nothing.
    const int to = std::min({listCount() - 1, first + rowsInSight(), first + (dirty.bottom() - kMargin) / height});
    const int width = viewport()->width();
    const int ascent = fontMetrics().ascent();
    for (int row = from; row <= to; ++row) {
        const QRect rect(0, kMargin + (row - first) * height, width, height);
        if (row == m_current) {
            painter.fillRect(rect, palette().color(QPalette::Highlight));
            painter.setPen(palette().color(QPalette::HighlightedText));
        } else {
            painter.setPen(palette().color(QPalette::Text));
        }
        // Drawn at its baseline: a rectangle with alignment flags would lay the text out anew
        // each time, at several times the cost.
        painter.drawText(QPoint(rect.left() + kMargin, rect.top() + ascent), displayText(list(row)));
    }
}

QRect CappedList::rowRect(int index) const
{
    return QRect(0, kMargin + (index - verticalScrollBar()->value()) * rowHeight(), viewport()->width(), rowHeight());
}

int CappedList::rowAt(int y) const
{
    // Division rounds toward zero, so a height inside the top margin still hits the first row
    // shown.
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
    // With no highlight row is -1, and Up and Down both come out at 0.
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
    // Row height comes from the font, so a new font changes how many rows fit.
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateScrollRange();
}
