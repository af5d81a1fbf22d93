#include "form1.h"
#include "program.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(STOWBAY_APP_ID));
    Program::initialize(app);
    Program::guard([] { Form1::instance().showWindow(); });
    return app.exec();
}
