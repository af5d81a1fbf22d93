/*
 * Reads items separated by commas or line ends from a file, turning its bytes into text as
 * Windows-1252. peek() and take() work on a block in m_buffer, and atEnd() loads the next one once
 * m_at has passed its end. readItem() and skipItem() share readInto(), so skipping consumes the
 * same bytes as reading.
 */
#include "itemreader.h"

#include "apperror.h"
#include "filesystem.h"

#include <QFileInfo>
#include <cerrno>

namespace {
constexpr qint64 kBlockSize = 64 * 1024;
}

QChar windows1252(unsigned char byte)
{
    // 0x80..0x9F differ from Latin-1; the five bytes the code page leaves unassigned map to the
    // control characters of the same value, as Windows itself does.
    static const char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(high[byte - 0x80]);
    return QChar(static_cast<char16_t>(byte));
}

ItemReader::ItemReader(const QString &path) : m_path(path)
{
    const QString host = FileSystem::instance().hostFile(path);
    const QFileInfo info(host);
    if (!info.exists())
        throw fileError(ENOENT, path);
    // Tested apart from the open below, so that a folder gets its own error.
    if (info.isDir())
        throw fileError(EISDIR, path);
    m_file.setFileName(host);
    if (!m_file.open(QIODevice::ReadOnly))
        throw fileError(info.isReadable() ? EIO : EACCES, path);
}

bool ItemReader::fill()
{
    m_buffer = m_file.read(kBlockSize);
    m_at = 0;
    return !m_buffer.isEmpty();
}

bool ItemReader::atEnd()
{
    return m_at >= m_buffer.size() && !fill();
}

int ItemReader::peek()
{
    // The cast keeps byte 0xFF at 255, distinct from -1 for the end.
    return atEnd() ? -1 : static_cast<unsigned char>(m_buffer[m_at]);
}

int ItemReader::take()
{
    return atEnd() ? -1 : static_cast<unsigned char>(m_buffer[m_at++]);
}

void ItemReader::readInto(QString *item)
{
    // Fails only if nothing is left at the start; an item cut short by the end of the file is
    // returned as it is.
    if (atEnd())
        throw AppError(ErrorNumber::InputPastEnd,
                       QStringLiteral("Input past end of file: %1").arg(m_path));
    while (peek() == ' ' || peek() == '\t')
        take();

    auto endLine = [this](int c) {
        // Takes CR LF as one line end; a line feed left behind would read as an empty item.
        if (c == '\r' && peek() == '\n')
            take();
    };

    if (peek() == '"') {
        take();
        // Commas and line ends inside quotes belong to the item: "a,b" x,c gives a,b and then c.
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
    // Blanks after an unquoted item stay part of it, unlike those before it.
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
