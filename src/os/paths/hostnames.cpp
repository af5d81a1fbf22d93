#include "hostnames.h"

#include <algorithm>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;
// A byte that a Windows name cannot hold is carried as U+F000 plus its value, the mapping that
// Windows ports of Unix tools and Linux SMB mounts use.
constexpr char16_t kMappedBase = 0xF000;

bool isMappedByte(unsigned char byte)
{
    switch (byte) {
    case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return true;
    default:
        return byte >= 0x01 && byte <= 0x1F;
    }
}

bool isMapped(char16_t unit)
{
    return unit > kMappedBase && unit < kMappedBase + 0x80
        && isMappedByte(static_cast<unsigned char>(unit - kMappedBase));
}

bool isEscape(QStringView text, qsizetype at)
{
    const char16_t unit = text[at].unicode();
    return unit >= 0xDC80 && unit <= 0xDCFF
        && (at == 0 || !QChar::isHighSurrogate(text[at - 1].unicode()));
}

// The length of the valid UTF-8 sequence that starts at bytes[at], or 0 when there is none.
// Overlong forms, encoded surrogates and code points above U+10FFFF are not valid.
int sequenceLength(QByteArrayView bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

// How a mapped character is shown: as the full-width form of the character, or the control
// picture of a control character. Private-use characters have no glyph in most fonts, and the
// character itself would read as a separator or a wildcard.
QChar shownMapped(unsigned char byte)
{
    if (byte < 0x20)
        return QChar(static_cast<char16_t>(0x2400 + byte));
    return QChar(static_cast<char16_t>(0xFF00 + byte - 0x20));
}

} // namespace

QString decodeHostName(QByteArrayView bytes)
{
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char byte) { return (byte & 0x80) == 0 && !isMappedByte(byte); }))
        return QString::fromLatin1(bytes);
    QString name;
    name.reserve(bytes.size());
    const auto escape = [&](qsizetype at) {
        name.append(QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[at]))));
    };
    for (qsizetype at = 0; at < bytes.size();) {
        const int length = sequenceLength(bytes, at);
        if (length == 0) {
            escape(at);
            ++at;
        } else if (length == 1) {
            const auto byte = static_cast<unsigned char>(bytes[at]);
            name.append(QChar(static_cast<char16_t>(isMappedByte(byte) ? kMappedBase + byte : byte)));
            ++at;
        } else {
            const QString character = QString::fromUtf8(bytes.sliced(at, length));
            // A name that really holds one of the mapped characters keeps it as escaped bytes,
            // or it would read the same as a name holding the byte the character stands for.
            if (length == 3 && isMapped(character.at(0).unicode())) {
                for (int i = 0; i < length; ++i)
                    escape(at + i);
            } else {
                name.append(character);
            }
            at += length;
        }
    }
    return name;
}

QByteArray encodeHostName(QStringView name)
{
    if (std::none_of(name.begin(), name.end(),
                     [](QChar c) { return c.isLowSurrogate() || isMapped(c.unicode()); }))
        return name.toUtf8();
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype run = 0; // start of the text not yet encoded
    for (qsizetype at = 0; at < name.size(); ++at) {
        const char16_t unit = name[at].unicode();
        if (!isEscape(name, at) && !isMapped(unit))
            continue;
        bytes.append(name.sliced(run, at - run).toUtf8());
        bytes.append(static_cast<char>(isMapped(unit) ? unit - kMappedBase : unit - kEscapeBase));
        run = at + 1;
    }
    bytes.append(name.sliced(run).toUtf8());
    return bytes;
}

QString displayText(const QString &text)
{
    QString shown = text;
    for (qsizetype at = 0; at < shown.size(); ++at) {
        if (isEscape(text, at))
            shown[at] = windows1252(static_cast<unsigned char>(text[at].unicode() - kEscapeBase));
        else if (isMapped(text[at].unicode()))
            shown[at] = shownMapped(static_cast<unsigned char>(text[at].unicode() - kMappedBase));
    }
    return shown;
}

bool windowsPathCanHold(QStringView path)
{
    return std::none_of(path.begin(), path.end(), [](QChar c) {
        return (c.unicode() < 0x80 && c != u'\\' && isMappedByte(static_cast<unsigned char>(c.unicode())))
            || c.unicode() == 0;
    });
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
