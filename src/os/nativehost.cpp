// The host the program runs on, its calls made on disk threads so that no disk holds a window.
#include "host.h"
#include "threadedhost.h"

#ifdef Q_OS_WIN
#include "windowshost.h"
#else
#include "linuxhost.h"
#endif

namespace {

std::unique_ptr<ThreadedHost> threadedNative()
{
#ifdef Q_OS_WIN
    return std::make_unique<ThreadedHost>(std::make_shared<WindowsHost>());
#else
    return std::make_unique<ThreadedHost>(std::make_shared<LinuxHost>());
#endif
}

} // namespace

std::unique_ptr<Host> Host::createNative()
{
    return threadedNative();
}

std::unique_ptr<Host> Host::createNativeReadingCurrentFolder()
{
    auto host = threadedNative();
    host->readEarly(host->currentFolder());
    return host;
}
