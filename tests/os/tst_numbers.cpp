/*
 * Checks that numberText puts one character before the digits, a blank for zero and above or a
 * minus sign below zero, so 12 gives " 12" and -3 gives "-3".
 */
#include "numbers.h"

#include <QTest>

// Numbers written as the program shows them.
class TestNumbers : public QObject
{
    Q_OBJECT

private slots:
    void numbers_data();
    void numbers();
};

void TestNumbers::numbers_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("valueText");
    QTest::newRow("zero") << 0 << " 0";
    QTest::newRow("led by a blank") << 12 << " 12";
    QTest::newRow("negative") << -3 << "-3";
}

void TestNumbers::numbers()
{
    QFETCH(int, value);
    QFETCH(QString, valueText);
    QCOMPARE(numberText(value), valueText);
}

QTEST_GUILESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
