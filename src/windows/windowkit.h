#pragma once

#include "layout.h"

#include <QLabel>
#include <QLineEdit>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

#include <QMainWindow>
#include <functional>
#include <type_traits>
#include <utility>

class DriveList;
class FolderList;
class QAbstractButton;

// Building blocks shared by the windows: each window is a table of controls placed in twips.

// The program's windows, each made once: the one owner of them all, which closes them, the
// last made first.
class Windows
{
public:
    // Takes a window just made; forget clears the caller's pointer to it when it goes.
    static void adopt(QWidget *window, std::function<void()> forget);
    // Deletes every window made so far.
    static void destroyAll();
};

// A window that exists once: created on first use, with the arguments its constructor takes
// (the file system it works on, for the main and the inventory window), then only hidden and
// shown again. Windows owns it.
template <class T>
class SingleWindow
{
public:
    template <class... Args>
    static T &instance(Args &&...args)
    {
        if (!s_window) {
            if constexpr (std::is_constructible_v<T, Args...>) {
                s_window = new T(std::forward<Args>(args)...);
                Windows::adopt(s_window, [] { s_window = nullptr; });
            } else {
                qFatal("a window that needs its file system was asked for before it was made");
            }
        }
        return *s_window;
    }
    static T *existing() { return s_window; }

private:
    static inline T *s_window = nullptr;
};

// Gives a window the default font as its own: its controls without a font of their own and
// its menu bar take it from the window, so a font that a desktop theme sets for the whole
// application (qt6ct, Plasma) changes nothing in it.
void setWindowFont(QWidget *window);

// Window frames.
enum class Frame { FixedSingle, FixedDialog, Sizable };
void setFrame(QWidget *window, Frame frame, bool taskbarButton = true);

// Sets a window's client area, in twips, where it opens on the screen. For a window with a
// menu bar the client area lies below the menu.
void setClientArea(QWidget *window, int left, int top, int width, int height);
void setClientArea(QMainWindow *window, int left, int top, int width, int height);

// The order in which the Tab key moves the focus.
void setTabChain(std::initializer_list<QWidget *> widgets);

// Shows a window modeless, or brings it to the front when it is already shown.
void showWindow(QWidget *window);

template <class T, class... Args>
T *makeControl(QWidget *parent, const char *name, int left, int top, int width, int height, Args &&...args)
{
    auto *control = new T(std::forward<Args>(args)..., parent);
    control->setObjectName(QLatin1String(name));
    place(control, left, top, width, height);
    return control;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, int left,
                        int top, int width, int height);
QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption, int left, int top,
                  int width, int height);
// A read-only, single-line text box without a border.
QLineEdit *makeTextLine(QWidget *parent, const char *name, const QString &text, int left,
                        int top, int width, int height);

// Runs a handler, under the program's guard, when the button is clicked or the menu entry
// chosen.
void onClick(QAbstractButton *button, std::function<void()> handler);
void onClick(QAction *entry, std::function<void()> handler);

// The drive list's Change: the folder list moves to the drive chosen; a drive that is not
// ready puts the drive list quietly back on the drive of the folder still shown.
void followDrive(DriveList *drives, FolderList *folders);

// A window with a menu bar whose closing ends the program: the main and the inventory window.
class ProgramWindow : public QMainWindow
{
    Q_OBJECT
public:
    // F10 opens the menu bar, as Alt does; the window holds the default font as its own.
    ProgramWindow();
    ~ProgramWindow() override;
    // Shows the window with the focus on one of its controls.
    void showWindow();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void leaveMenuBar();
    QWidget *firstControl();

    // The control that had the focus before F10 or Alt put the keyboard on the menu bar, and
    // the one that takes it when the window, left through its menu bar, is shown again.
    QPointer<QWidget> m_beforeMenu;
    QMetaObject::Connection m_focusWatch;
    bool m_passingEscape = false;
    QPointer<QWidget> m_focusOnShow;
};

// The main window, which the inventory window hands back to; it is made first, with the file
// system. Declared here, below both, so that neither window's unit includes the other's.
ProgramWindow &mainWindow();

// The pictures drawn for the program, rendered at the size given, in device pixels for the
// ratio given (2 on a screen scaled to 200 %), so that they are drawn sharp at every scale.
QPixmap programPicture(const QString &name, QSize size, qreal devicePixelRatio = 1.0);
// The program's icon, 32 x 32, rendered for every scale a desktop shows it at.
QIcon programIcon();

// The maker's notice and contact lines shown in several windows.
inline const QString kMakerNotice = QStringLiteral("Aircraft Stowbay - free to use and share");
inline const QString kMakerContact = QStringLiteral("Questions? See the README");
