// Runs on a real X display (see on-xvfb): the size and place of a window's client area
// depend on the menu bar's height as the display's fonts and style lay it out, which an
// offscreen run does not show.
#include "layout.h"
#include "windowfixture.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>

class TestClientArea : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clientAreaIsExact_data();
    void clientAreaIsExact();

private:
    // What the X server tells of a window: its place on the screen and its size.
    static QRect serverGeometry(WId window)
    {
        QProcess xwininfo;
        xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
        if (!xwininfo.waitForFinished(10000))
            return {};
        const QString out = QString::fromLocal8Bit(xwininfo.readAllStandardOutput());
        auto field = [&out](const char *name) {
            const QRegularExpression pattern(QLatin1String(name) + QStringLiteral(":\\s+(-?\\d+)"));
            return pattern.match(out).captured(1).toInt();
        };
        return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                     field("Height"));
    }
};

void TestClientArea::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "this test measures windows on an X display; run it through on-xvfb");
    Program::initialize(*static_cast<QApplication *>(QCoreApplication::instance()));
}

void TestClientArea::clientAreaIsExact_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QRgb>("background");
    QTest::addColumn<QRect>("client");
    QTest::newRow("main window") << "Form1" << QRgb(0x404040)
                                 << QRect(pixels(1515), pixels(1770), pixels(8850), pixels(6765));
    QTest::newRow("inventory window") << "Invent" << QRgb(0x004040)
                                      << QRect(pixels(1875), pixels(1335), pixels(9840), pixels(6960));
}

void TestClientArea::clientAreaIsExact()
{
    QFETCH(QString, window);
    QFETCH(QRgb, background);
    QFETCH(QRect, client);
    WindowFixture fixture;
    ProgramWindow *shown = &Form1::instance();
    if (window == QLatin1String("Invent"))
        shown = &Invent::instance();
    shown->showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QTest::qWait(200); // lets the window manager's placement arrive

    // Inside: the client area has its size and place, and lies wholly inside the window.
    QWidget *area = shown->centralWidget();
    QCOMPARE(area->size(), client.size());
    QCOMPARE(area->mapToGlobal(QPoint(0, 0)), client.topLeft());
    QVERIFY(shown->rect().contains(area->geometry()));

    // Outside: the X server's window, and the rows of it painted in the client area's
    // background, counted up from the bottom along the left edge, where no control lies.
    const QRect server = serverGeometry(shown->winId());
    const int menu = client.top() - server.top();
    QCOMPARE(server, QRect(client.left(), client.top() - menu, client.width(), client.height() + menu));
    const QImage picture = shown->screen()->grabWindow(shown->winId()).toImage();
    QCOMPARE(picture.height(), server.height());
    int rows = 0;
    while (rows < picture.height() && (picture.pixel(3, picture.height() - 1 - rows) & 0xFFFFFF) == background)
        ++rows;
    qInfo("%s: window %dx%d at %d,%d, menu bar %d, client area rows %d",
          qPrintable(window), server.width(), server.height(), server.x(), server.y(), menu, rows);
    QCOMPARE(rows, client.height());
    QVERIFY(menu > 0);
}

QTEST_MAIN(TestClientArea)
#include "tst_clientarea.moc"
