#include "names.h"

#include <QTest>

// The order folders and files are listed in: letter case ignored, ties in a fixed order, the
// same for a large folder as for a small one.
class TestNames : public QObject
{
    Q_OBJECT

private slots:
    void sortOrder_data();
    void sortOrder();
    void largeFolderSortsAsSmall();
};

void TestNames::sortOrder_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("letter case ignored, ties in a fixed order")
        << QStringList{"b", "B", "a", "A", "ab"} << QStringList{"A", "a", "ab", "B", "b"};
    QTest::newRow("digits and marks") << QStringList{"_x", "10", "2", "Zulu", ".hidden"}
                                      << QStringList{".hidden", "10", "2", "_x", "Zulu"};
    QTest::newRow("letters beyond ASCII") << QStringList{"\u00e9t\u00e9", "\u00c9T\u00c9", "Ete", "\u03a3", "\u03c3"}
                                          << QStringList{"Ete", "\u00c9T\u00c9", "\u00e9t\u00e9", "\u03a3", "\u03c3"};
    QTest::newRow("beyond the first plane") << QStringList{"\U00010428", "\U00010400", "z"}
                                            << QStringList{"z", "\U00010400", "\U00010428"};
    QTest::newRow("bytes that are not UTF-8") << QStringList{QString(QChar(0xDCE9)) + "t", "\u00e9t", "et"}
                                              << QStringList{"et", "\u00e9t", QString(QChar(0xDCE9)) + "t"};
    // Long names that agree in their first 16 folded bytes, or all of them.
    QTest::newRow("long names") << QStringList{"Cessna 172 Skyhawk II", "CESSNA 172 SKYHAWK", "cessna 172 skyhawk",
                                               "Cessna 172 Skyhawk", "Cessna 172 SkyhawK i", "Cessna 172 Sky"}
                                << QStringList{"Cessna 172 Sky", "CESSNA 172 SKYHAWK", "Cessna 172 Skyhawk",
                                               "cessna 172 skyhawk", "Cessna 172 SkyhawK i",
                                               "Cessna 172 Skyhawk II"};
}

void TestNames::sortOrder()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, sorted);
    QStringList large = names;
    sortNames(names);
    QCOMPARE(names, sorted);
    // A large folder, sorted another way, in the same order.
    for (int i = 0; i < 40; ++i)
        large.append(QString::fromUcs4(U"\U0010FFFD") + QString::number(i));
    sortNames(large);
    QCOMPARE(large.mid(0, sorted.size()), sorted);
}

void TestNames::largeFolderSortsAsSmall()
{
    // A large folder is sorted another way than a small one; every neighbour of its order is
    // in the order a folder of just those two names would have. Names share long beginnings,
    // so that many agree in their first 16 bytes, and mix letter case, letters beyond ASCII,
    // beyond the first plane, and bytes that are not UTF-8.
    const QStringList parts{"a", "A", "b", "B", " ", "1", "2", "\u00e9", "\u00c9", "\u03c3", "\u03a3",
                            QString::fromUcs4(U"\U00010400"), QString::fromUcs4(U"\U00010428"),
                            QString(QChar(0xDCE9)), "Cessna 172 Skyhawk", "CESSNA 172 SKYHAWK"};
    QStringList names;
    quint32 seed = 12345;
    const auto next = [&seed](quint32 below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % below;
    };
    for (int i = 0; i < 3000; ++i) {
        QString name;
        const quint32 length = 1 + next(6);
        for (quint32 j = 0; j < length; ++j)
            name += parts.at(next(quint32(parts.size())));
        names.append(name);
    }
    QStringList sorted = names;
    sortNames(sorted);
    QCOMPARE(sorted.size(), names.size());
    for (qsizetype i = 1; i < sorted.size(); ++i) {
        const std::vector<qsizetype> pair = sortedOrder({sorted.at(i), sorted.at(i - 1)});
        QVERIFY2(pair.front() == 1 || sorted.at(i) == sorted.at(i - 1),
                 qPrintable(QStringLiteral("%1 before %2").arg(sorted.at(i - 1), sorted.at(i))));
    }
}

QTEST_GUILESS_MAIN(TestNames)
#include "tst_names.moc"
