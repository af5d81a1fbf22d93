// The yardstick of the program's start-up on Windows: a bare Qt window of the program's size,
// built with the same Qt and compiler, deployed beside the program and started the same way.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    window.resize(590, 490);
    window.show();
    return app.exec();
}
