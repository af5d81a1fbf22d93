#include "filepattern.h"

#include <QTest>

// Which names a file pattern of the file list matches: patterns separated by semicolons,
// letter case ignored, "*" and "?" as in Windows.
class TestFilePattern : public QObject
{
    Q_OBJECT

private slots:
    void patterns_data();
    void patterns();
};

void TestFilePattern::patterns_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("patterns");
    QTest::addColumn<bool>("matches");
    QTest::newRow("exact") << "aircraft.cfg" << "aircraft.cfg;aircraft.dis" << true;
    QTest::newRow("second pattern, other case") << "AIRCRAFT.DIS" << "aircraft.cfg;aircraft.dis" << true;
    QTest::newRow("no match") << "aircraft.bmp" << "aircraft.cfg;aircraft.dis" << false;
    QTest::newRow("longer name") << "aircraft.cfg.bak" << "aircraft.cfg;aircraft.dis" << false;
    QTest::newRow("all files") << "readme" << "*.*" << true;
    QTest::newRow("wildcards") << "Cub.cfg" << "c?b.*" << true;
    // Letters beyond the first plane are one character, and have letter case too.
    QTest::newRow("other case beyond the first plane") << "\U00010428.cfg" << "\U00010400.cfg" << true;
    QTest::newRow("one character beyond the first plane") << "\U00010428.cfg" << "?.cfg" << true;
    QTest::newRow("star over characters beyond the first plane") << "a\U00010428\U00010429b" << "A*B" << true;
    QTest::newRow("star, then another letter") << "\U00010428x" << "*\U00010401" << false;
}

void TestFilePattern::patterns()
{
    QFETCH(QString, name);
    QFETCH(QString, patterns);
    QFETCH(bool, matches);
    QCOMPARE(FilePattern(patterns).matches(name), matches);
}

QTEST_GUILESS_MAIN(TestFilePattern)
#include "tst_filepattern.moc"
