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

} // namespace

void sortNames(QStringList &names)
{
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
