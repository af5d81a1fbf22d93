#pragma once

#include <QListWidget>

// A list box that holds at most a fixed number of entries, in the order added; adding to a
// full list raises error 7. The classic limit, 32,767, keeps every count within 16 bits.
class CappedList : public QListWidget
{
    Q_OBJECT
public:
    static constexpr int kClassicCapacity = 32767;

    explicit CappedList(QWidget *parent = nullptr, int capacity = kClassicCapacity);

    void addEntry(const QString &text);
    int listCount() const { return count(); }
    QString list(int index) const;
    int capacity() const { return m_capacity; }
    void setCapacity(int capacity) { m_capacity = capacity; }

private:
    int m_capacity;
};
