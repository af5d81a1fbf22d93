#include "host.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// The next character of a text, case-folded; a lone surrogate, which carries a byte that is
// not UTF-8, stays as it is.
char32_t nextFolded(const QString &text, qsizetype &i)
{
    const char16_t unit = text.at(i++).unicode();
    if (unit < 0x80)
        return unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit;
    if (QChar::isHighSurrogate(unit) && i < text.size() && QChar::isLowSurrogate(text.at(i).unicode()))
        return QChar::toCaseFolded(QChar::surrogateToUcs4(unit, text.at(i++).unicode()));
    return QChar::isSurrogate(unit) ? unit : QChar::toCaseFolded(unit);
}

// Names compare by their folded characters, then, when those are alike, as they are stored.
bool foldedLess(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = nextFolded(a, i);
        const char32_t y = nextFolded(b, j);
        if (x != y)
            return x < y;
    }
    if (i < a.size() || j < b.size())
        return j < b.size();
    return a < b;
}

// The folded characters of a name as bytes (UTF-8, lone surrogates encoded alike), whose
// order as bytes is that of foldedLess: for a large folder, each name is folded once and the
// sort compares bytes.
std::string sortKey(const QString &name)
{
    std::string key;
    key.reserve(size_t(name.size()));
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
    return key;
}

constexpr qsizetype kSmallFolder = 32;

} // namespace

std::vector<qsizetype> sortedOrder(const QStringList &names)
{
    std::vector<qsizetype> order(size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i)
        order[size_t(i)] = i;
    if (names.size() <= kSmallFolder) {
        std::sort(order.begin(), order.end(),
                  [&](qsizetype a, qsizetype b) { return foldedLess(names.at(a), names.at(b)); });
        return order;
    }
    std::vector<std::string> keys;
    keys.reserve(size_t(names.size()));
    for (const QString &name : names)
        keys.push_back(sortKey(name));
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int c = keys[size_t(a)].compare(keys[size_t(b)]);
        return c != 0 ? c < 0 : names.at(a) < names.at(b);
    });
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

qsizetype indexOfName(const QStringList &names, const QString &wanted)
{
    const qsizetype exact = names.indexOf(wanted);
    if (exact >= 0)
        return exact;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i).compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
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
