#pragma once

#include "handlerguard.h"

#include <QString>
#include <functional>

class FileSystem;
class QApplication;
class QWidget;

// Thrown to unwind the handlers still on the stack once the program has ended. It only ever
// travels where the end service returned, as the recorder that tests install does; the real
// end leaves the process at once.
struct ProgramEnded
{
};

// The program-wide services: the message box, the end of the program, event processing, and
// the guard that every handler runs in.
namespace Program {

// Sets the look shared by every window: the classic style, the default font (which each
// window also holds as its own, see setWindowFont) and the substitutes for the fonts the
// windows name; and what screen readers see of the program's own controls.
void initialize(QApplication &app);

// A message box with the text and one OK button, titled "Ru11"; returns when it is closed.
void showMessage(const QString &text);

// Ends the program at once: every window goes and no further handler or step runs.
[[noreturn]] void end();

// The user closed a window whose close ends the program: it ends at once, also while a handler
// waits for a disk (that handler is given up).
void closeWindow();

// Makes a window the active one. Keys the user typed while a handler waited for a disk go to
// the window the handler made active last, as they would have had the handler not waited.
void activate(QWidget *window);

// Processes pending window events once.
void processEvents();
// Processes window events as they come, waiting up to timeout milliseconds for one; a reader
// thread that has finished wakes it (DiskThreads::wake).
void waitForEvents(int timeout);

// The file system whose turns the guard and event processing start: a turn before each
// handler, and one right after each round of event processing (FileSystem::beginTurn). None
// until it is set; the caller keeps it for as long as it is set.
void setFileSystem(FileSystem *fileSystem);

// For tests: replace the message box and the end, and start afresh.
void setMessageBox(std::function<void(const QString &)> messageBox);
void setEnd(std::function<void()> end);
void reset();

} // namespace Program
