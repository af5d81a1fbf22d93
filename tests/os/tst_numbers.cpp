#include "numbers.h"

#include <QTest>

// Numbers read from the start of a text and written as the program shows them.
class TestNumbers : public QObject
{
    Q_OBJECT

private slots:
    void numbers_data();
    void numbers();
};

void TestNumbers::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("valueText");
    QTest::newRow("zero as the count starts") << "0" << 0 << " 0";
    QTest::newRow("led by a blank") << " 12" << 12 << " 12";
    QTest::newRow("trailing text") << "  7 aircraft" << 7 << " 7";
    QTest::newRow("negative") << "-3" << -3 << "-3";
    QTest::newRow("no number") << "abc" << 0 << " 0";
    QTest::newRow("empty") << "" << 0 << " 0";
}

void TestNumbers::numbers()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(QString, valueText);
    QCOMPARE(numberAtStart(text), value);
    QCOMPARE(numberText(value), valueText);
}

QTEST_GUILESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
