/*
 * Turns file names from raw bytes into QString and back without losing a byte. decodeHostName
 * keeps valid UTF-8 as text and makes each other byte a lone low surrogate, which valid text never
 * holds; encodeHostName finds these through isEscape and restores the bytes. displayText shows
 * them as Windows-1252 characters, and its result no longer leads back to the file.
 */
#include "hostnames.h"

#include <algorithm>

namespace {

// Added to the byte: 0xE9 becomes 0xDCE9. Bytes below 0x80 are valid by themselves, so escapes
// start at 0xDC80.
constexpr char16_t kEscapeBase = 0xDC00;

bool isEscape(QStringView text, qsizetype at)
{
    const char16_t unit = text[at].unicode();
    // After a high surrogate the unit is half of a real character: U+1F480 is D83D DC80, and its
    // second half must not become the byte 0x80.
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
    // The range of the second byte, narrowed for four leads: E0 80 would be overlong, ED A0 a
    // surrogate, F0 80 overlong and F4 90 beyond U+10FFFF.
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
    // A sequence cut off by the end of the name is not valid.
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

} // namespace

QString decodeHostName(QByteArrayView bytes)
{
    if (std::all_of(bytes.begin(), bytes.end(), [](char byte) { return (byte & 0x80) == 0; }))
        return QString::fromLatin1(bytes);
    QString name;
    name.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const int length = sequenceLength(bytes, at);
        if (length == 0) {
            // Only this one byte is escaped and decoding resumes at the next: E2 28 A1 becomes
            // DCE2, "(", DCA1.
            name.append(QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[at]))));
            ++at;
        } else if (length == 1) {
            name.append(QLatin1Char(bytes[at]));
            ++at;
        } else {
            name.append(QString::fromUtf8(bytes.sliced(at, length)));
            at += length;
        }
    }
    return name;
}

QByteArray encodeHostName(QStringView name)
{
    // Every escape is a low surrogate, so without one plain UTF-8 will do.
    if (std::none_of(name.begin(), name.end(), [](QChar c) { return c.isLowSurrogate(); }))
        return name.toUtf8();
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype run = 0; // start of the text not yet encoded
    for (qsizetype at = 0; at < name.size(); ++at) {
        if (!isEscape(name, at))
            continue;
        // The text before an escape is converted in one piece, which keeps surrogate pairs whole.
        // "a", DCE9, "b" gives the bytes 61 E9 62.
        bytes.append(name.sliced(run, at - run).toUtf8());
        bytes.append(static_cast<char>(name[at].unicode() - kEscapeBase));
        run = at + 1;
    }
    bytes.append(name.sliced(run).toUtf8());
    return bytes;
}

QString displayText(const QString &text)
{
    QString shown = text;
    for (qsizetype at = 0; at < shown.size(); ++at) {
        // One unit replaces one unit, so positions stay the same: DC80 shows as the euro sign.
        if (isEscape(text, at))
            shown[at] = windows1252(static_cast<unsigned char>(text[at].unicode() - kEscapeBase));
    }
    return shown;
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
