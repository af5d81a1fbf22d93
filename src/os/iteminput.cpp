#include "iteminput.h"

#include "apperror.h"
#include "filesystem.h"
#include "sparsefile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// A small file is read in one block; a file that goes on is read in larger ones, which the
// kernel hands over much faster.
constexpr qint64 kFirstBlockSize = 64 * 1024;
constexpr qint64 kBlockSize = 1024 * 1024;
}

ItemInput::ItemInput(FileSystem &fileSystem, const QString &path)
    : m_path(path), m_file(fileSystem.openFile(path))
{
}

bool ItemInput::fill()
{
    const qint64 size = m_buffer.capacity() < kFirstBlockSize ? kFirstBlockSize : kBlockSize;
    m_buffer.resize(size);
    const qint64 length = m_file->read(m_buffer.data(), size);
    if (length < 0)
        throw fileError(EIO, m_path);
    m_buffer.resize(length);
    m_at = 0;
    return length > 0;
}

bool ItemInput::atEnd()
{
    return m_at >= m_buffer.size() && !fill();
}

int ItemInput::peek()
{
    return atEnd() ? -1 : static_cast<unsigned char>(m_buffer[m_at]);
}

int ItemInput::take()
{
    return atEnd() ? -1 : static_cast<unsigned char>(m_buffer[m_at++]);
}

void ItemInput::skipHole()
{
    // A hole in a sparse file reads as zero bytes, none of which ends an item: an item being
    // skipped goes on past it at once instead of reading it.
    if (auto *file = dynamic_cast<SparseFile *>(m_file.get()))
        file->skipHole();
}

int ItemInput::runTo(std::initializer_list<char> stops, QString *item)
{
    // Whole blocks at a time: the first stop is found with memchr, and the bytes before it go
    // to the item in one step, so a long item costs little more than reading it.
    for (;;) {
        // A full item takes no more: the rest of it is skipped, holes included.
        if (item && item->size() >= kItemLimit)
            item = nullptr;
        if (!item && m_at >= m_buffer.size())
            skipHole();
        if (atEnd())
            break;
        const char *begin = m_buffer.constData() + m_at;
        const char *end = m_buffer.constData() + m_buffer.size();
        const char *found = end;
        for (const char stop : stops) {
            if (const void *at = std::memchr(begin, stop, size_t(found - begin)))
                found = static_cast<const char *>(at);
        }
        if (item) {
            const qsizetype from = item->size();
            const char *kept = begin + std::min<qsizetype>(found - begin, kItemLimit - from);
            item->resize(from + (kept - begin));
            QChar *out = item->data() + from;
            for (const char *in = begin; in != kept; ++in)
                *out++ = windows1252(static_cast<unsigned char>(*in));
        }
        m_at = found - m_buffer.constData();
        if (found != end) {
            ++m_at;
            return static_cast<unsigned char>(*found);
        }
    }
    return -1;
}

void ItemInput::readInto(QString *item)
{
    if (atEnd())
        throw AppError(ErrorNumber::InputPastEnd,
                       QStringLiteral("Input past end of file: %1").arg(m_path));
    while (peek() == ' ' || peek() == '\t')
        take();

    int c;
    if (peek() == '"') {
        take();
        runTo({'"'}, item);
        // Whatever stands between the closing quote and the delimiter is not part of the item.
        c = runTo({',', '\r', '\n'}, nullptr);
    } else {
        c = runTo({',', '\r', '\n'}, item);
    }
    if (c == '\r' && peek() == '\n')
        take();
}

QString ItemInput::readItem()
{
    QString item;
    readInto(&item);
    return item;
}

void ItemInput::skipItem()
{
    readInto(nullptr);
}
