#pragma once

// paths/: the rules of names and paths, and nothing else: letter case (names), host
// names and their bytes (hostnames), host paths (nativepath), Windows paths (windowspath) and
// file patterns (filepattern). Plain functions on texts; they use Qt Core only, never a disk.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

// Names as a Windows user sees them: letter case ignored by one rule everywhere (each
// character case-folded, letters beyond the first plane too; a lone surrogate, which carries a
// byte that is not UTF-8, only matches itself), and dot names hidden.

// The next character of a text from position i, case-folded; i moves past it.
char32_t nextFolded(QStringView text, qsizetype &i);
// Whether two names are alike ignoring letter case.
bool sameIgnoringCase(QStringView a, QStringView b);

// Sorts names the way a Windows user expects: ignoring letter case, with ties in a fixed order.
void sortNames(QStringList &names);
// The order in which sortNames puts names: positions in the list given.
std::vector<qsizetype> sortedOrder(const QStringList &names);

// Where a name stands in a list sorted by sortNames: its exact spelling if listed, else the
// first that matches ignoring letter case (both binary searches); -1 when none does.
qsizetype indexOfName(const QStringList &sortedNames, const QString &wanted);
// Whether a list sorted by sortNames holds a name spelled exactly so: a binary search.
bool holdsName(const QStringList &sortedNames, const QString &name);
// The stored name that a wanted name stands for in sorted names: the exact spelling if listed,
// else the first that matches ignoring letter case; empty when none does.
QString storedName(const QStringList &sortedNames, const QString &wanted);

// Whether a name counts as hidden: on a Unix host a name that starts with a dot, as
// isHiddenEntry says of a folder entry before its name is decoded.
bool isHiddenName(const QString &name);
