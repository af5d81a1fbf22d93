#include "filepattern.h"

#include "names.h"

namespace {

// Whether a name matches a pattern ignoring letter case, character by character (a letter
// beyond the first plane is one character, as "?" counts it); "*" matches any run.
bool wildcardMatch(QStringView name, QStringView pattern)
{
    // Iterative match with one back-tracking point, enough for "*" and "?".
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
            continue;
        }
        qsizetype nextN = n, nextP = p;
        const char32_t c = nextFolded(name, nextN);
        if (p < pattern.size() && (pattern[p] == u'?' ? (++nextP, true) : nextFolded(pattern, nextP) == c)) {
            p = nextP;
            n = nextN;
        } else if (starP >= 0) {
            p = starP + 1;
            n = starN;
            nextFolded(name, n);
            starN = n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

} // namespace

FilePattern::FilePattern(const QString &patterns) : m_text(patterns)
{
    for (const QString &raw : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        m_patterns.append(raw.trimmed());
}

bool FilePattern::matches(const QString &name) const
{
    if (m_patterns.isEmpty())
        return true;
    for (const QString &pattern : m_patterns) {
        if (pattern == QLatin1String("*.*") || wildcardMatch(name, pattern))
            return true;
    }
    return false;
}
