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
    void everyWindowCarriesAnIcon();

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
    ProgramWindow *shown = &Form1::instance(testFileSystem());
    if (window == QLatin1String("Invent"))
        shown = &Invent::instance(testFileSystem());
    shown->showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QTest::qWait(200); // lets the window manager's placement arrive

    // Outside: the X server's window, and the rows of it painted in the client area's
    // background, counted up from the bottom along the left edge, where no control lies.
    const QRect server = serverGeometry(shown->winId());
    const QImage picture = shown->screen()->grabWindow(shown->winId()).toImage();
    int rows = 0;
    while (rows < picture.height() && (picture.pixel(3, picture.height() - 1 - rows) & 0xFFFFFF) == background)
        ++rows;
    QWidget *area = shown->centralWidget();
    const QPoint areaCorner = area->mapToGlobal(QPoint(0, 0));
    qInfo("%s: window %dx%d at %d,%d; client area %dx%d at %d,%d; rows painted as client area %d",
          qPrintable(window), server.width(), server.height(), server.x(), server.y(), area->width(),
          area->height(), areaCorner.x(), areaCorner.y(), rows);

    // The client area has its size and place, and lies wholly inside the window.
    QCOMPARE(area->size(), client.size());
    QCOMPARE(areaCorner, client.topLeft());
    QVERIFY(shown->rect().contains(area->geometry()));
    const int menu = client.top() - server.top();
    QVERIFY(menu > 0);
    QCOMPARE(server, QRect(client.left(), client.top() - menu, client.width(), client.height() + menu));
    QCOMPARE(picture.height(), server.height());
    QCOMPARE(rows, client.height());
}

// What the desktop shows in the task bar and the title bar: the icon the window hands the
// window manager (_NET_WM_ICON), the program's own or, for the inventory window, its own.
void TestClientArea::everyWindowCarriesAnIcon()
{
    WindowFixture fixture;
    const QList<QWidget *> windows = {&Form1::instance(testFileSystem()), &Form2::instance(), &Form3::instance(),
                                      &Form4::instance(), &Form5::instance(), &HelpForm::instance(),
                                      &Invent::instance(testFileSystem())};
    for (QWidget *window : windows) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                               QStringLiteral("_NET_WM_ICON")});
        QVERIFY(xprop.waitForFinished(10000));
        const QString out = QString::fromLocal8Bit(xprop.readAllStandardOutput());
        QVERIFY2(out.contains(QLatin1String("Icon (32 x 32)")),
                 qPrintable(window->objectName() + QStringLiteral(": ") + out.left(80)));
        window->hide();
    }
}

QTEST_MAIN(TestClientArea)
#include "tst_clientarea.moc"
