#pragma once

#include "hostnames.h"

#include <QIODevice>
#include <QString>
#include <initializer_list>
#include <memory>

class FileSystem;

// Reads a text file item by item, the way the simulator's own files are read: an item ends at
// a comma or a line end (CR LF, LF or CR), blanks before it are skipped, an item that starts
// with a double quote runs to the next double quote, commas and line ends included. Bytes are
// Windows-1252 characters. Reads in blocks and keeps at most kItemLimit characters of an item,
// so no file, however large, costs more than a few blocks of memory.
class ItemInput
{
public:
    // The most of an item that is kept, far more than any real title: a longer item is cut
    // there, and the rest of it is read as if skipped, up to the same delimiter.
    static constexpr qsizetype kItemLimit = 64 * 1024;

    // Opens a file by its Windows path on a file system; raises 53 when it is missing, 70 when
    // access is refused, 75 when it is a folder, a FIFO or a device.
    ItemInput(FileSystem &fileSystem, const QString &path);

    // The next item, up to its first kItemLimit characters; raises 62 when the file holds no
    // more.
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
    // (when there is one) until the item holds kItemLimit characters; gives the stop found, or
    // -1 at the end of the file.
    int runTo(std::initializer_list<char> stops, QString *item);
    void skipHole();

    QString m_path;
    std::unique_ptr<QIODevice> m_file;
    QByteArray m_buffer;
    qsizetype m_at = 0;
};
