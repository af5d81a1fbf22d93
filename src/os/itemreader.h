#pragma once

#include "hostnames.h"

#include <QIODevice>
#include <QString>
#include <initializer_list>
#include <memory>

// Reads a text file item by item, the way the simulator's own files are read: an item ends at
// a comma or a line end (CR LF, LF or CR), blanks before it are skipped, an item that starts
// with a double quote runs to the next double quote, commas and line ends included. Bytes are
// Windows-1252 characters. Reads in small blocks, so a huge file costs no more memory than the
// items kept.
class ItemReader
{
public:
    // Opens a file by its Windows path; raises 53 when it is missing, 70 when access is
    // refused, 75 when it is a folder, a FIFO or a device.
    explicit ItemReader(const QString &path);

    // The next item; raises 62 when the file holds no more.
    QString readItem();
    // Reads the next item and forgets it.
    void skipItem();

private:
    bool fill();
    bool atEnd();
    int peek();
    int take();
    void readInto(QString *item);
    // Reads up to the first of the stop bytes, appending what comes before it to the item
    // (when there is one); gives the stop found, or -1 at the end of the file.
    int runTo(std::initializer_list<char> stops, QString *item);
    void skipHole();

    QString m_path;
    std::unique_ptr<QIODevice> m_file;
    QByteArray m_buffer;
    qsizetype m_at = 0;
};
