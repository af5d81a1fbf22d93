#include "names.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

char32_t nextFolded(QStringView text, qsizetype &i)
{
    const char16_t unit = text.at(i++).unicode();
    if (unit < 0x80)
        return unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit;
    if (QChar::isHighSurrogate(unit) && i < text.size() && QChar::isLowSurrogate(text.at(i).unicode()))
        return QChar::toCaseFolded(QChar::surrogateToUcs4(unit, text.at(i++).unicode()));
    return QChar::isSurrogate(unit) ? unit : QChar::toCaseFolded(unit);
}

namespace {

// The order of folded characters alone: names alike ignoring letter case compare equal.
bool foldedOnlyLess(QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = nextFolded(a, i);
        const char32_t y = nextFolded(b, j);
        if (x != y)
            return x < y;
    }
    return i >= a.size() && j < b.size();
}

// Names compare by their folded characters, then, when those are alike, as they are stored.
bool foldedLess(const QString &a, const QString &b)
{
    if (foldedOnlyLess(a, b))
        return true;
    return !foldedOnlyLess(b, a) && a < b;
}

// Appends the folded characters of a name as bytes (UTF-8, lone surrogates encoded alike),
// whose order as bytes is that of foldedLess: for a large folder, each name is folded once and
// the sort compares bytes. No byte of a key is zero.
void appendSortKey(const QString &name, std::string &key)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(name.constData());
    if (std::all_of(units, units + name.size(), [](char16_t unit) { return unit < 0x80; })) {
        const size_t at = key.size();
        key.resize(at + size_t(name.size()));
        for (qsizetype i = 0; i < name.size(); ++i) {
            const char16_t unit = units[i];
            key[at + size_t(i)] = char(unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit);
        }
        return;
    }
    for (qsizetype i = 0; i < name.size();) {
        const char32_t c = nextFolded(name, i);
        if (c < 0x80) {
            key += char(c);
        } else if (c < 0x800) {
            key += char(0xC0 | (c >> 6));
            key += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            key += char(0xE0 | (c >> 12));
            key += char(0x80 | ((c >> 6) & 0x3F));
            key += char(0x80 | (c & 0x3F));
        } else {
            key += char(0xF0 | (c >> 18));
            key += char(0x80 | ((c >> 12) & 0x3F));
            key += char(0x80 | ((c >> 6) & 0x3F));
            key += char(0x80 | (c & 0x3F));
        }
    }
}

// A name's place in a large sort: the first 16 bytes of its key, zero past the key's end
// (which no key byte is), as two numbers whose bytes run from the highest; and where the rest
// of the key lies.
struct KeyedName
{
    quint64 head[2] = {0, 0};
    quint32 tail = 0;
    quint32 tailLength = 0;
    qsizetype index = 0;
};

constexpr size_t kHeadBytes = sizeof(KeyedName::head);

quint64 bigEndian(const char *bytes, size_t length)
{
    quint64 value = 0;
    for (size_t i = 0; i < 8; ++i)
        value = (value << 8) | (i < length ? static_cast<unsigned char>(bytes[i]) : 0u);
    return value;
}

unsigned headByte(const KeyedName &entry, size_t column)
{
    return unsigned(entry.head[column / 8] >> (56 - 8 * (column % 8))) & 0xFFu;
}

constexpr qsizetype kSmallFolder = 32;

} // namespace

std::vector<qsizetype> sortedOrder(const QStringList &names)
{
    std::vector<qsizetype> order(size_t(names.size()));
    if (names.size() <= kSmallFolder) {
        for (qsizetype i = 0; i < names.size(); ++i)
            order[size_t(i)] = i;
        std::sort(order.begin(), order.end(),
                  [&](qsizetype a, qsizetype b) { return foldedLess(names.at(a), names.at(b)); });
        return order;
    }
    // All keys in one buffer, and records that mostly decide a comparison by their heads.
    std::string keys;
    std::vector<KeyedName> keyed(size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const size_t start = keys.size();
        appendSortKey(names.at(i), keys);
        const size_t length = keys.size() - start;
        KeyedName &entry = keyed[size_t(i)];
        entry.index = i;
        entry.head[0] = bigEndian(keys.data() + start, length);
        entry.head[1] = length > 8 ? bigEndian(keys.data() + start + 8, length - 8) : 0;
        if (length > kHeadBytes) {
            entry.tail = quint32(start + kHeadBytes);
            entry.tailLength = quint32(length - kHeadBytes);
        }
    }
    // A stable counting sort per byte of the heads, from the last byte to the first, passing
    // over bytes that all names share; then names whose heads are alike by the rest of their
    // keys, and names whose keys are alike as they are stored.
    std::vector<std::array<size_t, 257>> starts(kHeadBytes);
    for (const KeyedName &entry : keyed) {
        for (size_t column = 0; column < kHeadBytes; ++column)
            ++starts[column][headByte(entry, column) + 1];
    }
    std::vector<KeyedName> spare(keyed.size());
    for (size_t column = kHeadBytes; column-- > 0;) {
        std::array<size_t, 257> &start = starts[column];
        if (start[headByte(keyed.front(), column) + 1] == keyed.size())
            continue;
        for (size_t b = 1; b < start.size(); ++b)
            start[b] += start[b - 1];
        for (const KeyedName &entry : keyed)
            spare[start[headByte(entry, column)]++] = entry;
        keyed.swap(spare);
    }
    const auto restLess = [&](const KeyedName &a, const KeyedName &b) {
        const int c = std::memcmp(keys.data() + a.tail, keys.data() + b.tail,
                                  std::min(a.tailLength, b.tailLength));
        if (c != 0)
            return c < 0;
        if (a.tailLength != b.tailLength)
            return a.tailLength < b.tailLength;
        return names.at(a.index) < names.at(b.index);
    };
    for (auto run = keyed.begin(); run != keyed.end();) {
        const auto end = std::find_if(run + 1, keyed.end(), [&](const KeyedName &entry) {
            return entry.head[0] != run->head[0] || entry.head[1] != run->head[1];
        });
        if (end - run > 1)
            std::sort(run, end, restLess);
        run = end;
    }
    for (size_t i = 0; i < keyed.size(); ++i)
        order[i] = keyed[i].index;
    return order;
}

void sortNames(QStringList &names)
{
    const std::vector<qsizetype> order = sortedOrder(names);
    QStringList sorted;
    sorted.reserve(names.size());
    for (const qsizetype i : order)
        sorted.append(std::move(names[i]));
    names = std::move(sorted);
}

qsizetype indexOfName(const QStringList &sortedNames, const QString &wanted)
{
    const auto exact = std::lower_bound(sortedNames.begin(), sortedNames.end(), wanted, foldedLess);
    if (exact != sortedNames.end() && *exact == wanted)
        return exact - sortedNames.begin();
    // Names alike ignoring letter case stand together, the first of them where the folded
    // order alone puts the wanted one.
    const auto first = std::lower_bound(sortedNames.begin(), sortedNames.end(), wanted,
                                        [](const QString &a, const QString &b) { return foldedOnlyLess(a, b); });
    if (first != sortedNames.end() && sameIgnoringCase(*first, wanted))
        return first - sortedNames.begin();
    return -1;
}

bool sameIgnoringCase(QStringView a, QStringView b)
{
    return !foldedOnlyLess(a, b) && !foldedOnlyLess(b, a);
}

bool holdsName(const QStringList &sortedNames, const QString &name)
{
    return std::binary_search(sortedNames.begin(), sortedNames.end(), name, foldedLess);
}

QString storedName(const QStringList &sortedNames, const QString &wanted)
{
    const qsizetype found = indexOfName(sortedNames, wanted);
    return found < 0 ? QString() : sortedNames.at(found);
}

bool isHiddenName(const QString &name)
{
#ifdef Q_OS_WIN
    Q_UNUSED(name);
    return false;
#else
    return name.startsWith(QLatin1Char('.'));
#endif
}
