#include "drivelist.h"
#include "filelist.h"
#include "folderlist.h"
#include "windowfixture.h"

#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <qpa/qwindowsysteminterface.h>
#include <thread>

#ifndef Q_OS_WIN
#include "fuseserver.h"
#include "progresswatchdog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

class TestForm1 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Program::initialize(*static_cast<QApplication *>(QCoreApplication::instance())); }
    void startState();
    void selectEntry_data();
    void selectEntry();
    void parkThenSelectAgainThenEnable();
#ifndef Q_OS_WIN
    // Linux only: a file removed and written anew under the same name while the window has
    // chosen it (Windows keeps a removed file's name while any program holds it open).
    void fileSavedAnewParksAndEnables();
#endif
    void parkRefusedWhenBothNamesPresent();
    void parkRefusedWhenAnotherFolderTookThePlace();
    void fixedFacesReadOnADarkTheme();
    void badPictureEndsTheProgram();
#ifndef Q_OS_WIN
    // Linux only: FIFOs.
    void photoReadOnlyAsAPhoto_data();
    void photoReadOnlyAsAPhoto();
#endif
    void driveNotReadyRevertsSilently();
    void noticeWindowIsOneWindow();
    void parkAndEnableByKeyboard();
    void exitAndCloseEndTheProgram();
    void inventoryRoundTripKeepsState();
    void largeFolderByKeyboard();
#ifndef Q_OS_WIN
    // Linux only: FUSE disks.
    void handlerWaitsForAStoppedDiskWhilePainting();
    void parkOnADiskThatNamesByPath_data();
    void parkOnADiskThatNamesByPath();
    // Linux only: the rename's system calls held back.
    void inputDuringAWaitComesAfterTheHandler_data();
    void inputDuringAWaitComesAfterTheHandler();
    void closeDuringAWaitEndsAtOnce();
#endif

private:
    struct View
    {
        Form1 *window;
        FolderList *dir;
        FileList *file;
        QLabel *label;
        QLabel *image;
        // Shown in place of the photo: after a selection exactly one of notice and image is
        // visible.
        QWidget *notice;
        // Renames aircraft.cfg to aircraft.dis; enabled only while an enabled aircraft is
        // selected.
        QPushButton *park;
        // The reverse rename, from aircraft.dis back to aircraft.cfg.
        QPushButton *enable;
        QProgressBar *progress;
    };
    static View open()
    {
        Form1 &window = Form1::instance(testFileSystem());
        window.showWindow();
        return {&window,
                WindowFixture::control<FolderList>(&window, "Dir1"),
                WindowFixture::control<FileList>(&window, "File1"),
                WindowFixture::control<QLabel>(&window, "Label1"),
                WindowFixture::control<QLabel>(&window, "Image1"),
                WindowFixture::control<QWidget>(&window, "Text4"),
                WindowFixture::control<QPushButton>(&window, "Command1"),
                WindowFixture::control<QPushButton>(&window, "Command2"),
                WindowFixture::control<QProgressBar>(&window, "ProgressBar1")};
    }
    // Opens the main window on the folder Cub and selects an entry the way the user does.
    static View selectInCub(const QString &entry)
    {
        const View view = open();
        view.dir->setPath(QStringLiteral("C:\\FS98\\Aircraft\\Cub"));
        WindowFixture::clickEntry(view.file, entry);
        return view;
    }
};

void TestForm1::startState()
{
    // The argument is the folder the window starts in. Without one it starts in C:\FS98\Aircraft,
    // as driveNotReadyRevertsSilently checks.
    WindowFixture fixture(QStringLiteral("FS98/Aircraft/Cub"));
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.cfg"), "x\r\ntitle=Cub\r\n");
    // Present only to be filtered out: the list must still count one entry.
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/readme.txt"), "");
    const View view = open();
    QCOMPARE(view.dir->path(), QStringLiteral("C:\\FS98\\Aircraft\\Cub"));
    QCOMPARE(view.file->listCount(), 1);
    QCOMPARE(view.file->list(0), QStringLiteral("aircraft.cfg"));
    // Being listed is not being selected: with no file chosen, both buttons stay disabled and the
    // label empty.
    QCOMPARE(view.file->fileName(), QString());
    QVERIFY(!view.park->isEnabled());
    QVERIFY(!view.enable->isEnabled());
    QCOMPARE(view.label->text(), QString());
    QVERIFY(view.notice->isVisible());
    QVERIFY(view.image->isVisible());
    QVERIFY(view.progress->isVisible());
    QCOMPARE(view.window->centralWidget()->size(), QSize(590, 451));
}

void TestForm1::selectEntry_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("photo");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("parkEnabled");
    QTest::addColumn<bool>("enableEnabled");
    QTest::newRow("enabled, with photo") << "aircraft.cfg" << true << "Piper Cub" << true << false;
    QTest::newRow("enabled, no photo") << "aircraft.cfg" << false << "Piper Cub" << true << false;
    // A parked file shows its whole title line between two blanks, while an enabled one shows only
    // what follows "title=".
    QTest::newRow("parked") << "aircraft.dis" << false << " title=Piper Cub " << false << true;
    // The names are compared with their letter case: this one counts as neither enabled nor
    // parked, so the label falls back to the file name and both buttons stay disabled. The photo
    // is shown all the same.
    QTest::newRow("other letter case") << "AIRCRAFT.CFG" << true << "AIRCRAFT.CFG" << false << false;
}

void TestForm1::selectEntry()
{
    QFETCH(QString, stored);
    QFETCH(bool, photo);
    QFETCH(QString, label);
    QFETCH(bool, parkEnabled);
    QFETCH(bool, enableEnabled);
    WindowFixture fixture;
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/") + stored, "[fltsim]\r\ntitle=Piper Cub\r\n");
    if (photo) {
        QImage picture(400, 120, QImage::Format_RGB32);
        // A new QImage holds uninitialised pixels, so it is filled before it is saved.
        picture.fill(Qt::red);
        QVERIFY(picture.save(fixture.drive.host(QStringLiteral("FS98/Aircraft/Cub/AIRCRAFT.BMP")), "BMP"));
    }
    const View view = selectInCub(stored);

    QCOMPARE(view.label->text(), label);
    QCOMPARE(view.park->isEnabled(), parkEnabled);
    QCOMPARE(view.enable->isEnabled(), enableEnabled);
    QCOMPARE(view.notice->isVisible(), !photo);
    QCOMPARE(view.image->isVisible(), photo);
    if (photo) {
        // The photo keeps its own size from the fixed corner, so a wide one runs past the
        // window's right edge and is cut off there.
        QCOMPARE(view.image->pos(), QPoint(248, 56));
        // The label is one pixel larger than the 400 x 120 picture on each side, hence 402 x 122.
        // Its right edge is 248 + 402 - 1 = 649, beyond the 590 pixels of the window's content.
        QCOMPARE(view.image->size(), QSize(402, 122));
        QVERIFY(view.image->geometry().right() > view.window->centralWidget()->width());
    }
    QVERIFY(fixture.messages.isEmpty());
}

void TestForm1::parkThenSelectAgainThenEnable()
{
    WindowFixture fixture;
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.cfg"), "x\r\ntitle=Cub\r\n");
    const View view = selectInCub(QStringLiteral("aircraft.cfg"));
    QTest::mouseClick(view.park, Qt::LeftButton);

    QCOMPARE(fixture.drive.names(QStringLiteral("FS98/Aircraft/Cub")), QStringList{"aircraft.dis"});
    QVERIFY(Form3::existing() && Form3::existing()->isVisible());
    QCOMPARE(view.file->fileName(), QStringLiteral("aircraft.dis"));
    QCOMPARE(view.label->text(), QStringLiteral("aircraft.dis"));
    QVERIFY(!view.park->isEnabled());
    QVERIFY(view.enable->isEnabled());
    QVERIFY(!view.notice->isVisible());
    QVERIFY(!view.progress->isVisible());
    QCOMPARE(view.progress->maximum(), 250);
    QCOMPARE(view.progress->value(), 0);

    WindowFixture::clickEntry(view.file, QStringLiteral("aircraft.dis"));
    QCOMPARE(view.label->text(), QStringLiteral(" title=Cub "));

    QTest::mouseClick(view.enable, Qt::LeftButton);
    QCOMPARE(fixture.drive.names(QStringLiteral("FS98/Aircraft/Cub")), QStringList{"aircraft.cfg"});
    QVERIFY(Form4::existing() && Form4::existing()->isVisible());
    QCOMPARE(view.file->fileName(), QStringLiteral("aircraft.cfg"));
    QCOMPARE(view.label->text(), QStringLiteral("aircraft.cfg"));
    QVERIFY(view.park->isEnabled());
    QVERIFY(!view.enable->isEnabled());
    QCOMPARE(fixture.drive.readFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.cfg")), QByteArray("x\r\ntitle=Cub\r\n"));
    QVERIFY(fixture.messages.isEmpty());
    QCOMPARE(fixture.ends, 0);
}

#ifndef Q_OS_WIN
void TestForm1::fileSavedAnewParksAndEnables()
{
    // An editor saves the configuration file anew (another file under the same name) between
    // the click and the park: the park takes it, and Enable Aircraft right after, without a
    // click between, enables the file that was parked.
    WindowFixture fixture;
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.cfg"), "x\r\ntitle=Cub\r\n");
    const View view = selectInCub(QStringLiteral("aircraft.cfg"));
    const QString path = fixture.drive.host(QStringLiteral("FS98/Aircraft/Cub/aircraft.cfg"));
    // Held open, the first file keeps its inode number from the one saved after it.
    QFile first(path);
    QVERIFY(first.open(QIODevice::ReadOnly));
    QVERIFY(QFile::remove(path));
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.cfg"), "x\r\ntitle=Cub 2\r\n");
    QTest::mouseClick(view.park, Qt::LeftButton);
    QCOMPARE(fixture.drive.names(QStringLiteral("FS98/Aircraft/Cub")), QStringList{"aircraft.dis"});
    QTest::mouseClick(view.enable, Qt::LeftButton);
    QVERIFY2(fixture.messages.isEmpty(), qPrintable(fixture.messages.join(QLatin1Char('\n'))));
    QCOMPARE(fixture.drive.names(QStringLiteral("FS98/Aircraft/Cub")), QStringList{"aircraft.cfg"});
    QCOMPARE(fixture.drive.readFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.cfg")), QByteArray("x\r\ntitle=Cub 2\r\n"));
    QCOMPARE(fixture.ends, 0);
}
#endif

void TestForm1::parkRefusedWhenBothNamesPresent()
{
    WindowFixture fixture;
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.cfg"), "x\r\ntitle=Cub\r\n");
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.dis"), "x\r\ntitle=Old\r\n");
    const View view = selectInCub(QStringLiteral("aircraft.cfg"));
    QTest::mouseClick(view.park, Qt::LeftButton);

    QCOMPARE(fixture.messages.size(), 1);
    QVERIFY(fixture.messages.first().contains(QStringLiteral("C:\\FS98\\Aircraft\\Cub\\aircraft.dis")));
    // The failed rename ends the program, but here that is only counted, so the state it left can
    // still be checked.
    QCOMPARE(fixture.ends, 1);
    QVERIFY(!view.progress->isVisible()); // the sweep ran before the rename failed
    QVERIFY(!Form3::existing());
    // Still the title and not a file name: the handler stopped at the failing rename, before the
    // step that changes the label.
    QCOMPARE(view.label->text(), QStringLiteral("Cub"));
    // The contents are compared, not just the names, to prove that neither file was overwritten by
    // the other.
    QCOMPARE(fixture.drive.readFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.cfg")), QByteArray("x\r\ntitle=Cub\r\n"));
    QCOMPARE(fixture.drive.readFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.dis")), QByteArray("x\r\ntitle=Old\r\n"));
}

void TestForm1::parkRefusedWhenAnotherFolderTookThePlace()
{
    // Another program swaps two aircraft folders after the user selected Cub's file: the click
    // parks neither, and the error names the folder.
    WindowFixture fixture;
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.cfg"), "x\r\ntitle=Cub\r\n");
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Piper/aircraft.cfg"), "x\r\ntitle=Piper\r\n");
    const View view = selectInCub(QStringLiteral("aircraft.cfg"));
    const QString aircraft = fixture.drive.host(QStringLiteral("FS98/Aircraft/"));
    // The swap goes through a third name because QFile::rename refuses a target that already
    // exists. Afterwards the path Cub is valid again and holds an aircraft.cfg, but it is a
    // different folder from the one selected, so checking the path alone would not notice.
    QVERIFY(QFile::rename(aircraft + QStringLiteral("Cub"), aircraft + QStringLiteral("Swap")));
    QVERIFY(QFile::rename(aircraft + QStringLiteral("Piper"), aircraft + QStringLiteral("Cub")));
    QVERIFY(QFile::rename(aircraft + QStringLiteral("Swap"), aircraft + QStringLiteral("Piper")));
    QTest::mouseClick(view.park, Qt::LeftButton);

    QCOMPARE(fixture.messages, QStringList{"Path not found: C:\\FS98\\Aircraft\\Cub"});
    QCOMPARE(fixture.ends, 1);
    QVERIFY(!Form3::existing());
    QCOMPARE(fixture.drive.names(QStringLiteral("FS98/Aircraft/Cub")), QStringList{"aircraft.cfg"});
    QCOMPARE(fixture.drive.names(QStringLiteral("FS98/Aircraft/Piper")), QStringList{"aircraft.cfg"});
}

namespace {

// The contrast of two colours as readable text needs it: 4.5 or more.
double contrast(const QColor &a, const QColor &b)
{
    // Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted by
    // how bright it looks. The weights add up to 1, so the result runs from 0 for black to 1 for
    // white.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    // Ordering by max and min makes the argument order irrelevant, and the 0.05 keeps black from
    // dividing by zero. On the grey 0xC0C0C0 (luminance about 0.53) black text gives 0.577 / 0.05,
    // about 11.5, but the dark theme's 0xEEEEEE text only 0.905 / 0.577, about 1.6.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

} // namespace

void TestForm1::fixedFacesReadOnADarkTheme()
{
    // A dark desktop theme: light text on dark faces. The buttons whose face the windows fix
    // (light grey) keep dark text with it; the others follow the theme whole.
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, QColor(0xEEEEEE));
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        dark.setColor(role, QColor(0x353535));
    dark.setColor(QPalette::Light, QColor(0x505050));
    dark.setColor(QPalette::Midlight, QColor(0x424242));
    dark.setColor(QPalette::Mid, QColor(0x2A2A2A));
    dark.setColor(QPalette::Dark, QColor(0x232323));
    dark.setColor(QPalette::Shadow, QColor(0x141414));
    QApplication::setPalette(dark);
    const auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });
    WindowFixture fixture;
    Form1 &main = Form1::instance(testFileSystem());
    Invent &inventory = Invent::instance(testFileSystem());
    const QList<QWidget *> fixed = {WindowFixture::control<QWidget>(&main, "Command1"),
                                    WindowFixture::control<QWidget>(&inventory, "cmdSearch"),
                                    WindowFixture::control<QWidget>(&inventory, "cmdExit")};
    for (QWidget *button : fixed) {
        const QPalette palette = button->palette();
        QCOMPARE(palette.color(QPalette::Button), QColor(0xC0C0C0));
        const double ratio = contrast(palette.color(QPalette::Active, QPalette::ButtonText), palette.color(QPalette::Button));
        QVERIFY2(ratio >= 4.5, qPrintable(button->objectName() + QStringLiteral(": %1").arg(ratio)));
    }
    // A face the windows leave to the theme keeps the theme's text.
    QCOMPARE(WindowFixture::control<QWidget>(&main, "Command2")->palette().color(QPalette::ButtonText), QColor(0xEEEEEE));
    // The About text's sunken frame keeps both its edges visible on its fixed background.
    QWidget *text3 = WindowFixture::control<QWidget>(&Form2::instance(), "Text3");
    const QColor face = text3->palette().color(QPalette::Base);
    QVERIFY(contrast(text3->palette().color(QPalette::Light), face) >= 3.0);
    QVERIFY(contrast(text3->palette().color(QPalette::Dark), face) >= 2.5);
}

void TestForm1::badPictureEndsTheProgram()
{
    WindowFixture fixture;
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.cfg"), "x\r\ntitle=Cub\r\n");
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.bmp"), "not a picture");
    const View view = selectInCub(QStringLiteral("aircraft.cfg"));
    QCOMPARE(fixture.messages.size(), 1);
    QVERIFY(fixture.messages.first().contains(QStringLiteral("aircraft.BMP")));
    QCOMPARE(fixture.ends, 1);
    QVERIFY(!view.park->isEnabled()); // no step after the failing one ran
    // Once ended, no further handler runs.
    WindowFixture::clickEntry(view.file, QStringLiteral("aircraft.cfg"));
    QCOMPARE(fixture.messages.size(), 1);
}

#ifndef Q_OS_WIN
void TestForm1::photoReadOnlyAsAPhoto_data()
{
    // What aircraft.BMP holds: a picture saved in a format ("svg:" for an SVG whose image names
    // a file of the folder, "fifo" a FIFO), and whether it shows.
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<bool>("shown");
    QTest::newRow("BMP") << QByteArray("BMP") << true;
    QTest::newRow("JPEG") << QByteArray("JPEG") << true;
    QTest::newRow("ICO") << QByteArray("ICO") << true;
    QTest::newRow("PNG") << QByteArray("PNG") << false;
    QTest::newRow("SVG naming a FIFO") << QByteArray("svg:fifo") << false;
    QTest::newRow("SVG naming a picture") << QByteArray("svg:other.bmp") << false;
}

void TestForm1::photoReadOnlyAsAPhoto()
{
    // A photo is decoded as a raster picture of its own kind from the bytes of the file alone:
    // an SVG under the photo's name opens nothing it names, not even a FIFO that would hold the
    // window's thread for ever, and shows no other picture.
    QFETCH(QByteArray, kind);
    QFETCH(bool, shown);
    WindowFixture fixture;
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.cfg"), "x\r\ntitle=Cub\r\n");
    QImage picture(48, 32, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 5, y * 7, 128));
    }
    const QString folder = fixture.drive.host(QStringLiteral("FS98/Aircraft/Cub"));
    const QString photo = folder + QStringLiteral("/aircraft.BMP");
    const QByteArray fifo = QFile::encodeName(folder + QStringLiteral("/fifo"));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    QVERIFY(picture.save(folder + QStringLiteral("/other.bmp"), "BMP"));
    if (kind.startsWith("svg:")) {
        fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.BMP"),
                                "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                                "width=\"48\" height=\"32\"><image width=\"48\" height=\"32\" xlink:href=\""
                                    + QFile::encodeName(folder) + '/' + kind.mid(4) + "\"/></svg>");
    } else {
        QVERIFY(picture.save(photo, kind.constData()));
    }
    // Whoever opens the FIFO to read is let go at once, and seen.
    std::atomic<bool> fifoOpened = false;
    std::atomic<bool> done = false;
    std::thread watch([&] {
        while (!done) {
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                fifoOpened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto joined = qScopeGuard([&] {
        done = true;
        watch.join();
    });

    const View view = selectInCub(QStringLiteral("aircraft.cfg"));
    QVERIFY(!fifoOpened);
    if (!shown) {
        QCOMPARE(fixture.messages, QStringList{QStringLiteral("Invalid picture: C:\\FS98\\Aircraft\\Cub\\aircraft.BMP")});
        QCOMPARE(fixture.ends, 1);
        return;
    }
    QVERIFY2(fixture.messages.isEmpty(), qPrintable(fixture.messages.join(QLatin1Char('\n'))));
    const QImage seen = view.image->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(seen.size(), picture.size());
    if (kind != "JPEG")
        QCOMPARE(seen, picture);
}
#endif

void TestForm1::driveNotReadyRevertsSilently()
{
    WindowFixture fixture;
    fixture.drive.addDrive(QLatin1Char('E'), fixture.drive.prefix() + QStringLiteral("/missing"));
    fixture.reinstall();
    const View view = open();
    auto *drives = WindowFixture::control<DriveList>(view.window, "Drive1");
    QCOMPARE(drives->count(), 2);
    drives->setDrive(QStringLiteral("e:"));
    QVERIFY(fixture.messages.isEmpty());
    QCOMPARE(fixture.ends, 0);
    QVERIFY(drives->drive().startsWith(QLatin1String("c:")));
    QCOMPARE(view.dir->path(), QStringLiteral("C:\\FS98\\Aircraft"));
}

void TestForm1::noticeWindowIsOneWindow()
{
    WindowFixture fixture;
    for (const char *name : {"A", "B"})
        fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/%1/aircraft.cfg").arg(QLatin1String(name)), "x\r\ny\r\n");
    const View view = open();
    for (const char *name : {"A", "B"}) {
        view.dir->setPath(QStringLiteral("C:\\FS98\\Aircraft\\") + QLatin1String(name));
        WindowFixture::clickEntry(view.file, QStringLiteral("aircraft.cfg"));
        QTest::mouseClick(view.park, Qt::LeftButton);
    }
    int notices = 0;
    // Existing() returns a single pointer and could not reveal a second window, so the visible
    // top-level windows are counted by name; each comparison adds 0 or 1.
    for (QWidget *window : QApplication::topLevelWidgets())
        notices += window->objectName() == QLatin1String("Form3") && window->isVisible();
    QCOMPARE(notices, 1);
    // Form3 has a Command1 of its own; the lookup is limited to the window passed in, so this is
    // not the park button.
    QTest::mouseClick(WindowFixture::control<QPushButton>(Form3::existing(), "Command1"), Qt::LeftButton);
    QVERIFY(!Form3::existing()->isVisible());
}

// Presses a key where the focus is, as the user does.
static void press(Qt::Key key)
{
    // The cast picks the QWidget overload, as a bare nullptr would also match the QWindow one. The
    // key needs a window with the focus, which is why callers wait for the window to become active
    // first.
    QTest::keyClick(static_cast<QWidget *>(nullptr), key);
}

void TestForm1::parkAndEnableByKeyboard()
{
    WindowFixture fixture;
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.cfg"), "x\r\ntitle=Cub\r\n");
    const View view = open();
    QVERIFY(QTest::qWaitForWindowActive(view.window));
    view.dir->setPath(QStringLiteral("C:\\FS98\\Aircraft\\Cub"));
    auto *exit = WindowFixture::control<QPushButton>(view.window, "Command3");
    // The limit of eight keeps a broken tab order from looping for ever; the comparison below then
    // reports it.
    for (int tabs = 0; tabs < 8 && QApplication::focusWidget() != view.file; ++tabs)
        press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), view.file);
    press(Qt::Key_Space); // selects the entry that has the focus
    QCOMPARE(view.label->text(), QStringLiteral("Cub"));
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), view.park);

    struct Step
    {
        QPushButton *button;
        // Looked up when called, not stored in the Step, because the notice may not exist before
        // the button is pressed. The cast gives both branches a common type, since Form3 and Form4
        // pointers do not convert to each other.
        QWidget *notice() const { return button->objectName() == QLatin1String("Command1")
                ? static_cast<QWidget *>(Form3::existing()) : Form4::existing(); }
        QPushButton *undo;
        const char *name;
    };
    // First Command1 parks the file and the focus moves to Command2; then Command2 enables it and
    // the focus moves back. The second round relies on the focus the first one left.
    for (const Step &step : {Step{view.park, view.enable, "aircraft.dis"}, Step{view.enable, view.park, "aircraft.cfg"}}) {
        press(Qt::Key_Return);
        QCOMPARE(fixture.drive.names(QStringLiteral("FS98/Aircraft/Cub")), QStringList{QLatin1String(step.name)});
        // The disabled button passed the focus to the one that undoes the rename, never to
        // "EXIT".
        QCOMPARE(view.window->focusWidget(), step.undo);
        QWidget *notice = step.notice();
        // Return must not be sent before the notice is active, or it would press the undo button
        // and rename the file straight back.
        QVERIFY(QTest::qWaitForWindowActive(notice));
        press(Qt::Key_Return); // OK
        QVERIFY(!notice->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(view.window));
        QCOMPARE(QApplication::focusWidget(), step.undo);
        QVERIFY(QApplication::focusWidget() != exit);
    }
    QCOMPARE(fixture.ends, 0);
    QVERIFY(fixture.messages.isEmpty());
    QVERIFY(view.window->isVisible());
}

void TestForm1::exitAndCloseEndTheProgram()
{
    {
        // Each block has a fixture of its own, so the second count starts at zero again.
        WindowFixture fixture;
        const View view = open();
        QTest::mouseClick(WindowFixture::control<QPushButton>(view.window, "Command3"), Qt::LeftButton);
        QCOMPARE(fixture.ends, 1);
        QVERIFY(fixture.messages.isEmpty());
    }
    {
        WindowFixture fixture;
        const View view = open();
        // A second window is left open on purpose: closing the main window must end the program
        // even when it is not the last one visible.
        Form2::instance().showWindow();
        view.window->close();
        QCOMPARE(fixture.ends, 1);
    }
}

void TestForm1::inventoryRoundTripKeepsState()
{
    WindowFixture fixture;
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.cfg"), "x\r\ntitle=Cub\r\n");
    const View view = selectInCub(QStringLiteral("aircraft.cfg"));
    QTest::mouseClick(WindowFixture::control<QPushButton>(view.window, "Command4"), Qt::LeftButton);
    QVERIFY(!view.window->isVisible());
    QVERIFY(Invent::existing()->isVisible());
    QTest::mouseClick(WindowFixture::control<QPushButton>(Invent::existing(), "cmdExit"), Qt::LeftButton);
    QVERIFY(view.window->isVisible());
    QVERIFY(!Invent::existing()->isVisible());
    // The main window was only hidden, so the selection, label and buttons are as they were;
    // leaving the inventory must not reset them.
    QCOMPARE(view.label->text(), QStringLiteral("Cub"));
    QCOMPARE(view.file->fileName(), QStringLiteral("aircraft.cfg"));
    QVERIFY(view.park->isEnabled());
}

void TestForm1::largeFolderByKeyboard()
{
    // A folder of thousands of folders: End, pressed as soon as the window shows, lands on the
    // last folder and scrolls it into view (rows laid out in batches after the first paint
    // would leave it on the last row laid out so far).
    WindowFixture fixture(QStringLiteral("FS98/Aircraft"));
    constexpr int kFolders = 3000;
    for (int i = 0; i < kFolders; ++i)
        QVERIFY(QDir(fixture.drive.host(QStringLiteral("FS98/Aircraft"))).mkdir(QStringLiteral("Plane %1").arg(i, 4, 10, QLatin1Char('0'))));
    const View view = open();
    QVERIFY(QTest::qWaitForWindowActive(view.window));
    QCOMPARE(view.dir->listCount(), kFolders);
    view.dir->setFocus();
    press(Qt::Key_End);
    QTRY_COMPARE(view.dir->currentIndex().row(), view.dir->model()->rowCount() - 1);
    QTRY_VERIFY(view.dir->viewport()->rect().contains(view.dir->visualRect(view.dir->currentIndex())));
    QCOMPARE(view.dir->currentIndex().data().toString(), QStringLiteral("Plane 2999"));
}

#ifndef Q_OS_WIN
namespace {

// Renames that wait, on their disk thread, until the test lets the disk answer: a handler
// that parks waits for the disk meanwhile.
struct HeldDisk
{
    std::mutex mutex;
    std::condition_variable answered;
    bool answering = false;

    void answer()
    {
        {
            std::lock_guard lock(mutex);
            answering = true;
        }
        answered.notify_all();
    }
    void await()
    {
        std::unique_lock lock(mutex);
        answered.wait_for(lock, std::chrono::seconds(20), [this] { return answering; });
    }
};

class HeldRenames : public RenameCalls
{
public:
    explicit HeldRenames(std::shared_ptr<HeldDisk> disk) : m_disk(std::move(disk)) {}
    int renameNoReplace(int folder, const char *from, const char *to) override
    {
        m_disk->await();
        return RenameCalls::renameNoReplace(folder, from, to);
    }

private:
    std::shared_ptr<HeldDisk> m_disk;
};

// Input as the window system hands it over: queued, and delivered by event processing.
void typeKey(QWindow *window, Qt::Key key, const QString &text)
{
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, QEvent::KeyPress, key, Qt::NoModifier, text);
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, QEvent::KeyRelease, key, Qt::NoModifier, text);
}

} // namespace

void TestForm1::inputDuringAWaitComesAfterTheHandler_data()
{
    QTest::addColumn<int>("spaces");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("enabledAgain");
    QTest::newRow("one Space: the notice's OK") << 1 << "aircraft.dis" << false;
    QTest::newRow("two: OK, then the button that undoes the park") << 2 << "aircraft.cfg" << true;
}

void TestForm1::inputDuringAWaitComesAfterTheHandler()
{
    // Keys typed while Park waits for the disk come after the handler, in order, each to the
    // control that has the keyboard by then: the first to the OK of the notice the handler
    // opened, which hides it (the main window's focus has meanwhile moved to "Enable
    // Aircraft", which must not get that key); a second, once the notice has gone, to the main
    // window again, where it enables the aircraft as it would have had the park not waited.
    QFETCH(int, spaces);
    QFETCH(QString, file);
    QFETCH(bool, enabledAgain);
    auto disk = std::make_shared<HeldDisk>();
    WindowFixture fixture(QStringLiteral("FS98/Aircraft"), [disk] { return std::make_unique<HeldRenames>(disk); });
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.cfg"), "x\r\ntitle=Cub\r\n");
    const View view = selectInCub(QStringLiteral("aircraft.cfg"));
    QVERIFY(QTest::qWaitForWindowActive(view.window));
    view.park->setFocus();
    QTimer::singleShot(100, view.window, [&] {
        for (int i = 0; i < spaces; ++i)
            typeKey(view.window->windowHandle(), Qt::Key_Space, QStringLiteral(" "));
        QTimer::singleShot(100, view.window, [&] { disk->answer(); });
    });
    QTest::keyClick(view.park, Qt::Key_Return);
    QWidget *parked = Form3::existing();
    QVERIFY(parked);
    QTRY_VERIFY(!parked->isVisible());
    QTest::qWait(100);
    QCOMPARE(fixture.drive.names(QStringLiteral("FS98/Aircraft/Cub")), QStringList{file});
    QCOMPARE(Form4::existing() && Form4::existing()->isVisible(), enabledAgain);
    QVERIFY2(fixture.messages.isEmpty(), qPrintable(fixture.messages.join(QLatin1Char('\n'))));
    QCOMPARE(fixture.ends, 0);
}

void TestForm1::closeDuringAWaitEndsAtOnce()
{
    // The window manager's close while Park waits for a disk that does not answer ends the
    // program at once; the handler is given up, and nothing it would have done afterwards runs.
    auto disk = std::make_shared<HeldDisk>();
    const auto answer = qScopeGuard([disk] { disk->answer(); });
    WindowFixture fixture(QStringLiteral("FS98/Aircraft"), [disk] { return std::make_unique<HeldRenames>(disk); });
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.cfg"), "x\r\ntitle=Cub\r\n");
    const View view = selectInCub(QStringLiteral("aircraft.cfg"));
    QVERIFY(QTest::qWaitForWindowActive(view.window));
    QElapsedTimer clock;
    qint64 endedAfter = -1;
    QTimer::singleShot(100, view.window, [&] {
        clock.start();
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(view.window->windowHandle());
    });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, view.window, [&] {
        if (fixture.ends > 0 && endedAfter < 0)
            endedAfter = clock.elapsed();
    });
    watch.start(5);
    view.park->click();
    const qint64 returnedAfter = clock.elapsed();
    watch.stop();
    QCOMPARE(fixture.ends, 1);
    QVERIFY2(returnedAfter < 1000, qPrintable(QString::number(returnedAfter)));
    QVERIFY(!Form3::existing() || !Form3::existing()->isVisible());
    QVERIFY(fixture.messages.isEmpty());
}

void TestForm1::handlerWaitsForAStoppedDiskWhilePainting()
{
    // The aircraft's folder is on a FUSE disk whose server stops answering just before the
    // user selects the aircraft: the handler waits for the disk, the window keeps painting
    // meanwhile, and once the disk answers again the handler ends as if it had never stopped.
    if (const QString missing = Fuse::missing({QStringLiteral("bindfs")}); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    WindowFixture fixture;
    QTemporaryDir source;
    {
        QFile config(source.path() + QStringLiteral("/aircraft.cfg"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[fltsim]\r\ntitle=Piper Cub\r\n");
    }
    fixture.drive.makeFolder(QStringLiteral("FS98/Aircraft/Cub"));
    const QString point = fixture.drive.host(QStringLiteral("FS98/Aircraft/Cub"));
    Fuse::Server server;
    QString why;
    QVERIFY2(server.start(QStringLiteral("bindfs"), {QStringLiteral("-f"), source.path(), point}, point, &why), qPrintable(why));
    const View view = open();
    view.dir->setPath(QStringLiteral("C:\\FS98\\Aircraft\\Cub"));

    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    view.label->installEventFilter(&counter);
    QVERIFY(QTest::qWaitForWindowExposed(view.window));
    bool handlerDone = false;
    bool paintedWhileStopped = false;
    int paintsBefore = -1;
    // Events are handled only inside the handler's wait for the disk, so the first turn of the
    // window's event loop asks for the paint. The disk answers again once the label has been
    // painted, or, where it never is, after many more turns of the loop: a loaded machine turns
    // it slowly and takes its time to paint alike. A loop that stops turning fails the test in
    // seconds.
    constexpr int kTurnsForAPaint = 500;
    int turns = 0;
    ProgressWatchdog progress(std::chrono::seconds(5), [&server] { server.resume(); });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, view.window, [&] {
        progress.advance();
        if (paintsBefore < 0) {
            paintsBefore = counter.paints;
            view.label->update();
            return;
        }
        const bool painted = counter.paints > paintsBefore;
        if (!painted && ++turns < kTurnsForAPaint)
            return;
        paintedWhileStopped = painted && !handlerDone;
        watch.stop();
        server.resume();
    });
    watch.start(20);
    server.stop();
    WindowFixture::clickEntry(view.file, QStringLiteral("aircraft.cfg"));
    handlerDone = true;
    server.resume();
    QVERIFY2(!progress.stalled(), "the window's event loop stopped turning while the handler waited");
    QVERIFY(paintedWhileStopped);
    QCOMPARE(view.label->text(), QStringLiteral("Piper Cub"));
    QVERIFY(view.park->isEnabled());
    QVERIFY2(fixture.messages.isEmpty(), qPrintable(fixture.messages.join(QLatin1Char('\n'))));
}

void TestForm1::parkOnADiskThatNamesByPath_data()
{
    QTest::addColumn<bool>("swapped");
    QTest::newRow("nothing changed") << false;
    QTest::newRow("folders swapped on the far side") << true;
}

void TestForm1::parkOnADiskThatNamesByPath()
{
    // The aircraft folders are on bindfs, and another program swaps two of them in the folder
    // bindfs mirrors after the user selected Cub's file: the park renames neither file and
    // opens no notice. Untouched, the park is proved and the notice opens.
    QFETCH(bool, swapped);
    if (const QString missing = Fuse::missing({QStringLiteral("bindfs")}); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    WindowFixture fixture;
    QTemporaryDir source;
    for (const char *aircraft : {"Cub", "Piper"}) {
        QVERIFY(QDir(source.path()).mkpath(QLatin1String(aircraft)));
        QFile config(source.path() + QLatin1Char('/') + QLatin1String(aircraft) + QStringLiteral("/aircraft.cfg"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[fltsim]\r\ntitle=" + QByteArray(aircraft) + "\r\n");
    }
    fixture.drive.makeFolder(QStringLiteral("FS98/Aircraft"));
    const QString point = fixture.drive.host(QStringLiteral("FS98/Aircraft"));
    Fuse::Server server;
    QString why;
    QVERIFY2(server.start(QStringLiteral("bindfs"), {QStringLiteral("-f"), source.path(), point}, point, &why), qPrintable(why));
    const View view = selectInCub(QStringLiteral("aircraft.cfg"));
    QCOMPARE(view.label->text(), QStringLiteral("Cub"));
    const QString far = source.path() + QLatin1Char('/');
    if (swapped) {
        QVERIFY(QFile::rename(far + QStringLiteral("Cub"), far + QStringLiteral("Swap")));
        QVERIFY(QFile::rename(far + QStringLiteral("Piper"), far + QStringLiteral("Cub")));
        QVERIFY(QFile::rename(far + QStringLiteral("Swap"), far + QStringLiteral("Piper")));
    }
    QTest::mouseClick(view.park, Qt::LeftButton);

    const auto names = [&](const QString &folder) { return QDir(far + folder).entryList(QDir::Files | QDir::Hidden); };
    if (swapped) {
        QCOMPARE(fixture.messages, QStringList{"File not found: C:\\FS98\\Aircraft\\Cub\\aircraft.cfg"});
        QCOMPARE(fixture.ends, 1);
        QVERIFY(!Form3::existing() || !Form3::existing()->isVisible());
        QCOMPARE(names(QStringLiteral("Cub")), QStringList{"aircraft.cfg"});
        QCOMPARE(names(QStringLiteral("Piper")), QStringList{"aircraft.cfg"});
    } else {
        QVERIFY2(fixture.messages.isEmpty(), qPrintable(fixture.messages.join(QLatin1Char('\n'))));
        QVERIFY(Form3::existing() && Form3::existing()->isVisible());
        QCOMPARE(names(QStringLiteral("Cub")), QStringList{"aircraft.dis"});
        QCOMPARE(names(QStringLiteral("Piper")), QStringList{"aircraft.cfg"});
    }
}
#endif

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
