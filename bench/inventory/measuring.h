// What the children measure with: the clock, the peak memory, a window's first paint, and
// the program's services set so that nothing blocks.

#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

class QApplication;

namespace bench {

double monotonicSeconds();
// The processor time of the process, every thread, and of the children it waited for.
double cpuSeconds();

// The peak resident memory of the process, in MiB.
double peakMiB();

// Starts the peak over from the memory in use now.
void resetPeak();

// Processes events until the window is on screen and has been painted at least once.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *window) : m_window(window) { window->installEventFilter(this); }
    bool wait(double timeoutSeconds = 30)
    {
        const double until = monotonicSeconds() + timeoutSeconds;
        while (!(m_painted && m_window->windowHandle() && m_window->windowHandle()->isExposed())) {
            if (monotonicSeconds() > until)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    void reset() { m_painted = false; }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object == m_window && event->type() == QEvent::Paint)
            m_painted = true;
        return false;
    }

private:
    QWidget *m_window;
    bool m_painted = false;
};

template <class T>
T *control(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found) {
        std::fprintf(stderr, "the window %s lacks the control %s\n",
                     qPrintable(window->objectName()), name);
        std::exit(2);
    }
    return found;
}

void installProgramServices(QApplication &app, QStringList &messages);

} // namespace bench
