#include "hostnames.h"

#include <QTest>

// Names on the disk as bytes and as the program's text: every name maps to one text and back
// to its exact bytes, and is shown as a Windows program would show it.
class TestHostNames : public QObject
{
    Q_OBJECT

private slots:
    void nameBytesRoundTrip_data();
    void nameBytesRoundTrip();
};

void TestHostNames::nameBytesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ASCII") << QByteArray("Piper Cub") << "Piper Cub";
    QTest::newRow("UTF-8") << QByteArray("Caf\xc3\xa9") << "Caf\u00e9";
    QTest::newRow("Latin-1 byte") << QByteArray("Caf\xe9 Racer") << "Caf\u00e9 Racer";
    QTest::newRow("Windows-1252 byte") << QByteArray("\x80uro") << "\u20acuro";
    QTest::newRow("four-byte UTF-8") << QByteArray("\xf0\x9f\x9b\xa9") << "\U0001F6E9";
    QTest::newRow("code point U+10080, then a stray byte") << QByteArray("\xf0\x90\x82\x80\x80") << "\U00010080\u20ac";
    QTest::newRow("lead byte at the end") << QByteArray("ab\xc3") << "ab\u00c3";
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << "\u00c0\u00af";
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xb3\xa9") << "\u00ed\u00b3\u00a9";
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << "\u00f4\u0090\u20ac\u20ac";
    QTest::newRow("replacement character itself") << QByteArray("\xef\xbf\xbd") << "\ufffd";
    // Characters no Windows name holds show as their full-width forms or control pictures.
    QTest::newRow("backslash") << QByteArray("a\\b") << "a\uff3cb";
    QTest::newRow("the others Windows refuses") << QByteArray(":*?\"<>|") << "\uff1a\uff0a\uff1f\uff02\uff1c\uff1e\uff5c";
    QTest::newRow("control characters") << QByteArray("\x01\t\x1f") << "\u2401\u2409\u241f";
    // A name that really holds a private-use character keeps it as bytes, or it would read
    // like the name holding a backslash.
    QTest::newRow("private-use character of the backslash") << QByteArray("a\xef\x81\x9c" "b") << "a\u00ef\u0081\u0153b";
    QTest::newRow("private-use character of no mapped byte") << QByteArray("\xef\x81\x81") << "\uf041";
}

void TestHostNames::nameBytesRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString name = decodeHostName(bytes);
    QCOMPARE(encodeHostName(name), bytes);
    QCOMPARE(displayText(name), shown);
    // Valid UTF-8 decodes as UTF-8 unless it holds a byte or character that is mapped;
    // anything else differs from every valid name.
    const QString refused = QStringLiteral("\\:*?\"<>|\x01\t\x1f");
    bool mapped = false;
    for (const QChar c : refused)
        mapped = mapped || bytes.contains(char(c.unicode())) || QString::fromUtf8(bytes).contains(QChar(0xF000 + c.unicode()));
    QCOMPARE(name == QString::fromUtf8(bytes), QString::fromUtf8(bytes).toUtf8() == bytes && !mapped);
}

QTEST_GUILESS_MAIN(TestHostNames)
#include "tst_hostnames.moc"
