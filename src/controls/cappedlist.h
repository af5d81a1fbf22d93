#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>

// A list box that holds at most a fixed number of entries, in the order added; adding to a
// full list raises error 7. The classic limit, 32,767, keeps every count within 16 bits.
// Adding an entry costs the same however long the list is: only the rows in sight are drawn,
// so a search can add thousands while the list is on screen.
class CappedList : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr int kClassicCapacity = 32767;

    explicit CappedList(QWidget *parent = nullptr, int capacity = kClassicCapacity);

    void addEntry(const QString &text);
    void clear();
    int listCount() const { return static_cast<int>(m_spans.size()); }
    QString list(int index) const;
    // The highlighted entry, -1 when none.
    int listIndex() const { return m_current; }
    void setListIndex(int index);
    int capacity() const { return m_capacity; }
    void setCapacity(int capacity) { m_capacity = capacity; }
    // Where an entry is drawn in the viewport, and the entry drawn at a height in it.
    QRect rowRect(int index) const;
    int rowAt(int y) const;

signals:
    // Entries first to last were added. Sent with the scroll range, so a search that adds
    // thousands sends it at most ten times a second and once more when it stops.
    void rowsAdded(int first, int last);
    void rowsCleared();
    void currentRowChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int rowHeight() const;
    int rowsInSight() const;
    void updateScrollRange();
    void updateScrollRangeSoon();
    void announceRows();

    // The entries one after another in one block: as Latin-1 when every character fits, else
    // as UTF-16. A full list then takes a third of the memory of one string per entry.
    struct Span
    {
        quint32 start;
        quint32 length;
        bool wide;
    };
    QByteArray m_text;
    QList<Span> m_spans;
    QElapsedTimer m_sinceRangeUpdate;
    bool m_rangeUpdateDue = false;
    int m_capacity;
    int m_current = -1;
    int m_announcedCount = 0;
};
