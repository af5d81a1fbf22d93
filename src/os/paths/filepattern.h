#pragma once

#include <QString>
#include <QStringList>

// A list of file patterns such as "aircraft.cfg;aircraft.dis", split once when it is set.
// A name matches when it matches one of them ignoring letter case; "*" and "?" are wildcards,
// and an empty list or "*.*" matches every name.
class FilePattern
{
public:
    explicit FilePattern(const QString &patterns = QStringLiteral("*.*"));
    const QString &text() const { return m_text; }
    bool matches(const QString &name) const;

private:
    QString m_text;
    QStringList m_patterns;
};
