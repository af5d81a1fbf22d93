// The host the program runs on, its calls made on reader threads so that no disk holds a window.
#include "host.h"
#include "readerhost.h"

#ifdef Q_OS_WIN
#include "windowshost.h"
#else
#include "linuxhost.h"
#endif

std::unique_ptr<Host> Host::createNative()
{
#ifdef Q_OS_WIN
    return std::make_unique<ReaderHost>(std::make_shared<WindowsHost>());
#else
    return std::make_unique<ReaderHost>(std::make_shared<LinuxHost>());
#endif
}
