/*
 * Splits a file into items, byte by byte, out of a block buffer. readItem and skipItem share
 * readInto, where a null item means that the text is dropped. peek and take refill the buffer
 * through atEnd, so readInto never sees where a block ends.
 */
#include "itemreader.h"

#include "apperror.h"
#include "filesystem.h"

#include <cerrno>

namespace {
constexpr qint64 kBlockSize = 64 * 1024;
}

ItemReader::ItemReader(const QString &path) : m_path(path)
{
    m_file = FileSystem::instance().openFile(path);
}

bool ItemReader::fill()
{
    m_buffer.resize(kBlockSize);
    const qint64 length = m_file->read(m_buffer.data(), kBlockSize);
    if (length < 0)
        throw fileError(EIO, m_path);
    // Cut to what was read, or old bytes would follow a short block.
    m_buffer.resize(length);
    m_at = 0;
    return length > 0;
}

bool ItemReader::atEnd()
{
    return m_at >= m_buffer.size() && !fill();
}

int ItemReader::peek()
{
    // The cast keeps the byte 0xFF (255) apart from the -1 of the end.
    return atEnd() ? -1 : static_cast<unsigned char>(m_buffer[m_at]);
}

int ItemReader::take()
{
    return atEnd() ? -1 : static_cast<unsigned char>(m_buffer[m_at++]);
}

void ItemReader::readInto(QString *item)
{
    // Checked before blanks are skipped: a file that ends in blanks still gives one empty item.
    if (atEnd())
        throw AppError(ErrorNumber::InputPastEnd,
                       QStringLiteral("Input past end of file: %1").arg(m_path));
    while (peek() == ' ' || peek() == '\t')
        take();

    auto endLine = [this](int c) {
        // CR LF is one line end; a LF left behind would read as an empty item.
        if (c == '\r' && peek() == '\n')
            take();
    };

    // The line "a,b" x,c gives the items a,b and c.
    if (peek() == '"') {
        take();
        // Without a closing quote the item runs to the end of the file.
        for (int c = take(); c != -1 && c != '"'; c = take()) {
            if (item)
                item->append(windows1252(static_cast<unsigned char>(c)));
        }
        // Whatever stands between the closing quote and the delimiter is not part of the item.
        for (int c = take(); c != -1; c = take()) {
            if (c == ',')
                break;
            if (c == '\r' || c == '\n') {
                endLine(c);
                break;
            }
        }
        return;
    }
    for (int c = take(); c != -1; c = take()) {
        if (c == ',')
            return;
        if (c == '\r' || c == '\n') {
            endLine(c);
            return;
        }
        if (item)
            item->append(windows1252(static_cast<unsigned char>(c)));
    }
}

QString ItemReader::readItem()
{
    QString item;
    readInto(&item);
    return item;
}

void ItemReader::skipItem()
{
    readInto(nullptr);
}
