// Renders every window to a PNG in the folder given, on a small sample aircraft tree, so
// that the layouts can be looked at beside their tables. Each window is shown and rendered
// once it is on screen; the first line printed names the application's general and fixed
// fonts, which tells whether a desktop theme was in force.
#include "filelist.h"
#include "filesystem.h"
#include "folderlist.h"
#include "form1.h"
#include "form2.h"
#include "form3.h"
#include "form4.h"
#include "form5.h"
#include "helpform.h"
#include "invent.h"
#include "linuxhost.h"
#include "program.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// A sample photo: a light aircraft in flight against the sky, 240 x 150.
void drawSamplePhoto(const QString &path)
{
    QImage photo(240, 150, QImage::Format_RGB888);
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 150);
    sky.setColorAt(0, QColor(0x3a, 0x6e, 0xb5));
    sky.setColorAt(1, QColor(0xb8, 0xd8, 0xf0));
    painter.fillRect(photo.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x4d, 0x7a, 0x3a));
    painter.drawRect(0, 120, 240, 30);
    painter.setBrush(QColor(0xf2, 0xc9, 0x1d));
    painter.drawRoundedRect(50, 66, 130, 20, 9, 9);         // fuselage
    painter.drawRect(95, 52, 50, 8);                         // wing
    painter.drawPolygon(QPolygon({{52, 70}, {40, 48}, {62, 48}, {72, 70}})); // tail
    painter.setBrush(QColor(0x30, 0x30, 0x30));
    painter.drawRect(120, 60, 6, 10);                        // strut
    painter.setBrush(QColor(0x9b, 0xd3, 0xf5));
    painter.drawRect(140, 68, 18, 8);                        // windscreen
    painter.setBrush(Qt::red);
    painter.drawEllipse(176, 70, 10, 12);                    // nose
    painter.end();
    photo.save(path, "BMP");
}

void save(QWidget *window, const QString &folder, const QString &name)
{
    if (!QTest::qWaitForWindowExposed(window))
        std::printf("not exposed: %s\n", qPrintable(name));
    // Active, so that its focused control is drawn as such in every run, whenever the window
    // manager gets round to activating it.
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        std::printf("not active: %s\n", qPrintable(name));
    window->grab().save(folder + QLatin1Char('/') + name);
    std::printf("%s/%s\n", qPrintable(folder), qPrintable(name));
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Program::initialize(app);
    // A desktop theme applies its settings once the program runs.
    QCoreApplication::processEvents();
    std::printf("fonts: general %s, fixed %s\n", qPrintable(QApplication::font().toString()),
                qPrintable(QFontDatabase::systemFont(QFontDatabase::FixedFont).toString()));
    const QString out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".")).absolutePath();
    QDir().mkpath(out);

    QTemporaryDir root;
    const QString aircraft = root.path() + QStringLiteral("/drive_c/FS98/Aircraft");
    const char *planes[][2] = {{"Cessna182", "aircraft.cfg"}, {"Cub", "aircraft.cfg"},
                               {"Learjet45", "aircraft.dis"}, {"Sopwith", "aircraft.cfg"},
                               {"Beaver", "aircraft.dis"}};
    for (const auto &plane : planes) {
        const QString folder = aircraft + QLatin1Char('/') + QLatin1String(plane[0]);
        write(folder + QLatin1Char('/') + QLatin1String(plane[1]),
              QByteArray("[fltsim]\r\ntitle=") + plane[0] + "\r\n");
        QDir().mkpath(folder + QStringLiteral("/model"));
        QDir().mkpath(folder + QStringLiteral("/texture"));
    }
    write(aircraft + QStringLiteral("/Cub/aircraft.cfg"), "[fltsim]\r\ntitle=Piper J-3 Cub 65hp\r\n");
    drawSamplePhoto(aircraft + QStringLiteral("/Cub/aircraft.BMP"));
    QDir().mkpath(root.path() + QStringLiteral("/prefix/dosdevices"));
    QFile::link(root.path() + QStringLiteral("/drive_c"), root.path() + QStringLiteral("/prefix/dosdevices/c:"));
    QDir::setCurrent(aircraft);
    FileSystem fileSystem(std::make_unique<LinuxHost>(root.path() + QStringLiteral("/prefix")));
    Program::setFileSystem(&fileSystem);
    Program::setMessageBox([](const QString &text) { std::printf("message: %s\n", qPrintable(text)); });

    int status = 1;
    Program::guard([&] {
        Form1 &main = Form1::instance(fileSystem);
        main.showWindow();
        save(&main, out, QStringLiteral("form1-start.png"));
        auto *dir = main.findChild<FolderList *>(QStringLiteral("Dir1"));
        auto *files = main.findChild<FileList *>(QStringLiteral("File1"));
        dir->setPath(QStringLiteral("C:\\FS98\\Aircraft\\Cub"));
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(files->item(0)).center());
        save(&main, out, QStringLiteral("form1.png"));
        main.findChild<QPushButton *>(QStringLiteral("Command1"))->click();
        save(&Form3::instance(), out, QStringLiteral("form3.png"));
        main.findChild<QPushButton *>(QStringLiteral("Command2"))->click();
        save(&Form4::instance(), out, QStringLiteral("form4.png"));

        Invent &invent = Invent::instance(fileSystem);
        invent.showWindow();
        save(&invent, out, QStringLiteral("invent-fresh.png"));
        invent.findChild<QPushButton *>(QStringLiteral("cmdSearch"))->click();
        save(&invent, out, QStringLiteral("invent-done.png"));

        Form2::instance().showWindow();
        save(&Form2::instance(), out, QStringLiteral("form2.png"));
        Form5::instance().showWindow();
        save(&Form5::instance(), out, QStringLiteral("form5.png"));
        HelpForm::instance().showWindow();
        save(&HelpForm::instance(), out, QStringLiteral("helpform.png"));
        status = 0;
    });
    // The windows go before the application does, as when the program ends.
    Windows::destroyAll();
    return status;
}
