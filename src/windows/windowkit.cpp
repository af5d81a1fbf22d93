#include "windowkit.h"

#include "apperror.h"
#include "drivelist.h"
#include "folderlist.h"
#include "program.h"
#include "screenreaderevents.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QPainter>
#include <QShortcut>
#ifdef STOWBAY_RENDERED_PICTURES
#include <QDir>
#else
#include <QSvgRenderer>
#endif

#include <vector>

namespace {

struct Adopted
{
    QWidget *window;
    std::function<void()> forget;
};

std::vector<Adopted> &adopted()
{
    static std::vector<Adopted> windows;
    return windows;
}

} // namespace

void Windows::adopt(QWidget *window, std::function<void()> forget)
{
    adopted().push_back({window, std::move(forget)});
}

void Windows::destroyAll()
{
    // The last made first: a window made by another's handler may hold on to it.
    while (!adopted().empty()) {
        Adopted last = std::move(adopted().back());
        adopted().pop_back();
        last.forget();
        delete last.window;
    }
}

void setWindowFont(QWidget *window)
{
    window->setFont(defaultFont());
}

void setFrame(QWidget *window, Frame frame, bool taskbarButton)
{
    Qt::WindowFlags flags = (taskbarButton ? Qt::Window : Qt::Tool) | Qt::CustomizeWindowHint
        | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (frame == Frame::Sizable)
        flags |= Qt::WindowMinMaxButtonsHint;
    if (frame == Frame::FixedDialog && taskbarButton)
        flags |= Qt::Dialog;
    window->setWindowFlags(flags);
}

void setClientArea(QWidget *window, int left, int top, int width, int height)
{
    window->setGeometry(pixels(left), pixels(top), pixels(width), pixels(height));
    window->setFixedSize(pixels(width), pixels(height));
}

void setClientArea(QMainWindow *window, int left, int top, int width, int height)
{
    // The menu bar's size hint can be a pixel short of the height it takes once laid out at
    // the window's width, so the layout sizes the frame around the fixed client area and the
    // window is placed by where the layout put the client area's top.
    window->centralWidget()->setFixedSize(pixels(width), pixels(height));
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    window->layout()->activate();
    const int menu = window->centralWidget()->y();
    window->setGeometry(pixels(left), pixels(top) - menu, pixels(width), pixels(height) + menu);
}

void setTabChain(std::initializer_list<QWidget *> widgets)
{
    QWidget *previous = nullptr;
    for (QWidget *widget : widgets) {
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

void showWindow(QWidget *window)
{
    if (window->isVisible())
        window->raise();
    else
        window->show();
    Program::activate(window);
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, int left,
                        int top, int width, int height)
{
    auto *button = makeControl<QPushButton>(parent, name, left, top, width, height);
    button->setText(caption);
    // Enter clicks the button that has the focus, as on the Windows desktop; outside a dialog
    // this makes no button the window's default.
    button->setAutoDefault(true);
    return button;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption, int left, int top,
                  int width, int height)
{
    auto *label = makeControl<QLabel>(parent, name, left, top, width, height);
    // What a label shows is text as it stands, never markup: a title read from a file may hold
    // "<b>" or "<br>" as letters.
    label->setTextFormat(Qt::PlainText);
    label->setText(caption);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLineEdit *makeTextLine(QWidget *parent, const char *name, const QString &text, int left,
                        int top, int width, int height)
{
    auto *line = makeControl<QLineEdit>(parent, name, left, top, width, height);
    line->setText(text);
    line->setReadOnly(true);
    line->setFrame(false);
    line->setFocusPolicy(Qt::NoFocus);
    line->setCursorPosition(0);
    return line;
}

// The pictures are compiled into this static library, whose resources are not registered
// until asked for.
static void registerPictures()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(resources);
#ifdef STOWBAY_RENDERED_ICON
        Q_INIT_RESOURCE(programicon);
#endif
        return true;
    }();
    Q_UNUSED(registered);
}

#ifdef STOWBAY_RENDERED_PICTURES
// Without Qt Svg, each picture was rendered from its drawing when building, at the sizes the
// program draws it at every scale factor the system offers. A size not among them is made
// from the smallest rendering at least as large, else from the largest.
QPixmap programPicture(const QString &name, QSize size, qreal devicePixelRatio)
{
    registerPictures();
    const QSize pixels = size * devicePixelRatio;
    const QString folder = QStringLiteral(":/") + name + QLatin1Char('/');
    const auto file = [&folder](QSize rendered) {
        return folder + QStringLiteral("%1x%2.png").arg(rendered.width()).arg(rendered.height());
    };
    QImage image(file(pixels));
    if (image.isNull()) {
        const auto covers = [&pixels](QSize rendered) {
            return rendered.width() >= pixels.width() && rendered.height() >= pixels.height();
        };
        QSize best;
        for (const QString &entry : QDir(folder).entryList()) {
            const QStringList sides = entry.chopped(4).split(QLatin1Char('x'));
            const QSize rendered(sides.value(0).toInt(), sides.value(1).toInt());
            const bool better = covers(rendered) ? !covers(best) || rendered.width() < best.width()
                                                 : !covers(best) && rendered.width() > best.width();
            if (best.isEmpty() || better)
                best = rendered;
        }
        image = QImage(file(best)).scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    return QPixmap::fromImage(image);
}
#else
// The program's icon is drawn in whole pixels for its own 32 x 32 and below, and with smooth
// shapes for larger sizes, so that a scaled screen shows it drawn rather than its pixels
// enlarged. (cmake/RenderedPictures.cmake follows the same rule.)
static QString drawingFor(const QString &name, QSize pixels)
{
    if (name == QLatin1String("stowbay.svg") && (pixels.width() > 32 || pixels.height() > 32))
        return QStringLiteral("stowbaylarge.svg");
    return name;
}

QPixmap programPicture(const QString &name, QSize size, qreal devicePixelRatio)
{
    registerPictures();
    const QSize pixels = size * devicePixelRatio;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/") + drawingFor(name, pixels));
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    image.setDevicePixelRatio(devicePixelRatio);
    return QPixmap::fromImage(image);
}
#endif

QIcon programIcon()
{
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
#ifdef STOWBAY_RENDERED_ICON
        registerPictures();
        // Rendered when building as programPicture would draw it; loaded in the same format.
        const QImage image(QStringLiteral(":/programicon/%1x%1.png").arg(side));
        icon.addPixmap(QPixmap::fromImage(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)));
#else
        icon.addPixmap(programPicture(QStringLiteral("stowbay.svg"), QSize(side, side)));
#endif
    }
    return icon;
}

void onClick(QAbstractButton *button, std::function<void()> handler)
{
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [handler = std::move(handler)] { Program::guard(handler); });
}

void onClick(QAction *entry, std::function<void()> handler)
{
    QObject::connect(entry, &QAction::triggered, entry,
                     [handler = std::move(handler)] { Program::guard(handler); });
}

void followDrive(DriveList *drives, FolderList *folders)
{
    try {
        folders->setPath(drives->drive());
    } catch (const AppError &) {
        drives->setDrive(folders->path());
    }
}

ProgramWindow::ProgramWindow()
{
    setWindowFont(this);
    // F10 puts the keyboard on the menu bar, its first entry highlighted; arrows move along it,
    // Enter chooses, Esc or F10 leaves. The control that had the focus gets it back, also when
    // Alt alone took the keyboard there (which Qt's menu bar does by itself).
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this, [this] {
        if (menuBar()->hasFocus()) {
            leaveMenuBar();
            return;
        }
        menuBar()->setFocus(Qt::MenuBarFocusReason);
        menuBar()->setActiveAction(menuBar()->actions().value(0));
    });
    // The menu bar reports a choice before the entry's own handler runs, which may hide this
    // window; the focus goes back once that handler is done.
    connect(menuBar(), &QMenuBar::triggered, this, [this] {
        if (menuBar()->hasFocus())
            QMetaObject::invokeMethod(this, [this] { leaveMenuBar(); }, Qt::QueuedConnection);
    });
    menuBar()->installEventFilter(this);
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (now == menuBar() && old && old != menuBar() && old->window() == this)
            m_beforeMenu = old;
    });
}

// The focus moves while the window's widgets are destroyed, after this part of it has gone.
ProgramWindow::~ProgramWindow()
{
    disconnect(m_focusWatch);
}

bool ProgramWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == menuBar() && event->type() == QEvent::FocusIn && menuBar()->activeAction()) {
        // Alt highlights the first entry before the menu bar takes the focus: the reader was
        // told of the entry while the keyboard was still on a control, and that was dropped
        // (ScreenReaderEvents). It is told again now that the menu bar has the focus. F10 takes the
        // focus first and highlights after, so it comes here with nothing highlighted yet.
        QAccessibleEvent focus(menuBar(), QAccessible::Focus);
        focus.setChild(static_cast<int>(menuBar()->actions().indexOf(menuBar()->activeAction())));
        ScreenReaderEvents::send(&focus);
    }
    if (watched == menuBar() && event->type() == QEvent::KeyPress && !m_passingEscape
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && menuBar()->hasFocus()) {
        // The menu bar sees Esc first: after Alt it leaves its keyboard mode, and gives the
        // focus back itself, so that the next Alt enters it again. After F10 it keeps the
        // focus, and the control that had it gets it back here.
        m_passingEscape = true;
        QCoreApplication::sendEvent(menuBar(), event);
        m_passingEscape = false;
        if (menuBar()->hasFocus())
            leaveMenuBar();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void ProgramWindow::leaveMenuBar()
{
    menuBar()->setActiveAction(nullptr);
    QWidget *back = m_beforeMenu && m_beforeMenu->window() == this && m_beforeMenu->isEnabled()
            && m_beforeMenu->isVisibleTo(this)
        ? m_beforeMenu.data()
        : firstControl();
    // A hidden window takes the focus when it is shown again, not while another is active.
    if (isVisible() && back)
        back->setFocus(Qt::MenuBarFocusReason);
    else
        m_focusOnShow = back;
}

QWidget *ProgramWindow::firstControl()
{
    for (QWidget *next = nextInFocusChain(); next != this; next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->isVisibleTo(this)
            && !qobject_cast<QMenuBar *>(next))
            return next;
    }
    return nullptr;
}

void ProgramWindow::showWindow()
{
    ::showWindow(this);
    // Left through its menu bar, the window would come back with the focus on the menu bar
    // and nothing highlighted; the first control of its tab chain takes it instead.
    QWidget *focus = focusWidget();
    if (m_focusOnShow && m_focusOnShow->window() == this)
        focus = m_focusOnShow;
    else if (!focus || qobject_cast<QMenuBar *>(focus))
        focus = firstControl();
    m_focusOnShow = nullptr;
    if (focus && focus != focusWidget())
        focus->setFocus(Qt::OtherFocusReason);
}

void ProgramWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    Program::closeWindow();
}
