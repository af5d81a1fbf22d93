// A test-only library for the install checks, never installed. Preloaded into the installed
// program (LD_PRELOAD), it waits for the main window to be on screen, prints what the window
// shows at start, and ends the program:
//
//     window: Aircraft Stowbay
//     Dir1: c:\FS98\Aircraft        the folder the folder list has open
//     Picture1: drawn               the program's icon, drawn from the pictures built in
//
// It reads the widgets through Qt alone, so it needs nothing of the program's own code.

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QAbstractItemView>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

const QString kMainTitle = QStringLiteral("Aircraft Stowbay");

// The folder list shows the path from the drive root down to the open folder, one entry per
// level, the open folder highlighted.
QString openFolder(const QAbstractItemView *list)
{
    const QAbstractItemModel *model = list->model();
    const int current = list->currentIndex().row();
    if (!model || current < 0 || model->rowCount() == 0)
        return QStringLiteral("(none)");
    const auto text = [model](int row) { return model->index(row, 0).data().toString(); };
    QString path = text(0);
    for (int row = 1; row <= current; ++row) {
        if (!path.endsWith(QLatin1Char('\\')))
            path += QLatin1Char('\\');
        path += text(row);
    }
    return path;
}

bool isDrawn(const QLabel *label)
{
    const QImage image = label->pixmap().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                return true;
    return false;
}

void report(const QWidget *window)
{
    std::printf("window: %s\n", qUtf8Printable(window->windowTitle()));
    const auto *dir1 = window->findChild<QAbstractItemView *>(QStringLiteral("Dir1"));
    std::printf("Dir1: %s\n", dir1 ? qUtf8Printable(openFolder(dir1)) : "(missing)");
    const auto *picture1 = window->findChild<QLabel *>(QStringLiteral("Picture1"));
    std::printf("Picture1: %s\n", picture1 && isDrawn(picture1) ? "drawn" : "empty");
    std::fflush(stdout);
}

void startProbe()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [] {
        for (const QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->windowTitle() == kMainTitle) {
                report(window);
                std::_Exit(0);
            }
        }
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
