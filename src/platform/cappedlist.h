#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QStringList>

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
    int listCount() const { return static_cast<int>(m_entries.size()); }
    QString list(int index) const { return m_entries.value(index); }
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

    QStringList m_entries;
    QElapsedTimer m_sinceRangeUpdate;
    bool m_rangeUpdateDue = false;
    int m_capacity;
    int m_current = -1;
    int m_announcedCount = 0;
};
