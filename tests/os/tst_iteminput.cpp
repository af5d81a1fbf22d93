#include "apperror.h"
#include "iteminput.h"
#include "raised.h"
#include "testdrive.h"

#include <QTest>

// Reading a configuration file item by item, whatever the file holds.
class TestItemInput : public QObject
{
    Q_OBJECT

private slots:
    void sparseFiles_data();
    void sparseFiles();
};

namespace {
#ifndef Q_OS_WIN
// Bytes this process has read from files so far, as the kernel counts them.
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    }
    return -1;
}
#endif
} // namespace

void TestItemInput::sparseFiles_data()
{
    // Each file in pieces, "hole:n" for n bytes never written; the second item it reads, or the
    // error that reading it raises.
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("number");
    QTest::newRow("hole before the first item")
        << QByteArrayList{"hole:67108864", "[fltsim]\r\ntitle=After the hole\r\n"} << "title=After the hole" << 0;
    QTest::newRow("hole in the first item")
        << QByteArrayList{"[fltsim", "hole:67108864", "]\r\ntitle=After the hole\r\n"} << "title=After the hole" << 0;
    QTest::newRow("hole in the second item") << QByteArrayList{"[fltsim]\r\ntitle=", "hole:67108864", "\r\n"}
                                             << "title=" + QString(ItemInput::kItemLimit - 6, QChar(0)) << 0;
    QTest::newRow("file that is one hole") << QByteArrayList{"hole:1073741824"} << QString()
                                           << ErrorNumber::InputPastEnd;
}

void TestItemInput::sparseFiles()
{
    // Holes read as zero bytes: one in the first item is passed over, one in the second is kept
    // up to the reader's limit of 64 Ki characters an item, and a file that is one hole holds
    // no second item. The holes are skipped, not read: each file is 64 MiB or more, and the
    // reader, through the device the windows read through, reads a few blocks of it.
    QFETCH(QByteArrayList, pieces);
    QFETCH(QString, item);
    QFETCH(int, number);
    TestDrive drive;
    drive.makeFolder(QStringLiteral("Cub"));
    QFile file(drive.host(QStringLiteral("Cub/aircraft.cfg")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (const QByteArray &piece : pieces) {
        if (piece.startsWith("hole:"))
            QVERIFY(file.seek(file.pos() + piece.mid(5).toLongLong()));
        else
            file.write(piece);
    }
    QVERIFY(file.resize(file.pos()));
    file.close();
    QString read;
#ifndef Q_OS_WIN
    const qint64 before = bytesRead();
    QVERIFY(before >= 0);
#endif
    QCOMPARE(raisedBy([&] {
                 ItemInput reader(testFileSystem(), QStringLiteral("C:\\Cub\\aircraft.cfg"));
                 reader.skipItem();
                 read = reader.readItem();
             }).number,
             number);
    QCOMPARE(read, item);
#ifndef Q_OS_WIN
    // Counted through Linux's /proc.
    const qint64 readBytes = bytesRead() - before;
    QVERIFY2(readBytes < 4 * 1024 * 1024, qPrintable(QString::number(readBytes)));
#endif
}

QTEST_GUILESS_MAIN(TestItemInput)
#include "tst_iteminput.moc"
