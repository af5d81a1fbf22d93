#include "host.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A name folded for comparing ignoring letter case: every character case-folded, a character
// beyond the first plane included; a lone surrogate, which carries a byte that is not UTF-8,
// stays as it is.
QString folded(const QString &name)
{
    QString result = name;
    auto *units = reinterpret_cast<char16_t *>(result.data());
    const qsizetype size = result.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(unit, units[i + 1]));
            units[i] = QChar::highSurrogate(folded);
            units[++i] = QChar::lowSurrogate(folded);
        } else if (!QChar::isSurrogate(unit)) {
            units[i] = QChar::toCaseFolded(unit);
        }
    }
    return result;
}

// The same order as comparing the folded texts, folding as it goes: no copies, for the few
// names of a small folder.
bool foldedLess(const QString &a, const QString &b)
{
    const auto next = [](const QString &text, qsizetype &i) -> char32_t {
        const char16_t unit = text.at(i++).unicode();
        if (QChar::isHighSurrogate(unit) && i < text.size() && QChar::isLowSurrogate(text.at(i).unicode()))
            return QChar::toCaseFolded(QChar::surrogateToUcs4(unit, text.at(i++).unicode()));
        return QChar::isSurrogate(unit) ? unit : QChar::toCaseFolded(unit);
    };
    // Folded characters compare as their UTF-16 units would.
    const auto rank = [](char32_t c) -> quint64 {
        return c > 0xFFFF ? (quint64(QChar::highSurrogate(c)) << 16) | QChar::lowSurrogate(c)
                          : quint64(c) << 16;
    };
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const quint64 x = rank(next(a, i));
        const quint64 y = rank(next(b, j));
        if (x != y)
            return x < y;
    }
    if (i < a.size() || j < b.size())
        return j < b.size();
    return a < b;
}

constexpr qsizetype kSmallFolder = 32;

} // namespace

void sortNames(QStringList &names)
{
    if (names.size() <= kSmallFolder) {
        std::sort(names.begin(), names.end(), foldedLess);
        return;
    }
    // Each name is folded once, and the folded texts are compared as they stand: a large
    // folder sorts many times faster than comparing the names ignoring case pair by pair.
    std::vector<std::pair<QString, QString>> keyed;
    keyed.reserve(names.size());
    for (QString &name : names) {
        QString key = folded(name);
        keyed.emplace_back(std::move(key), std::move(name));
    }
    std::sort(keyed.begin(), keyed.end());
    for (qsizetype i = 0; i < names.size(); ++i)
        names[i] = std::move(keyed[i].second);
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
