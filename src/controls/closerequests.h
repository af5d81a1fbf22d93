#pragma once

class QWidget;

// A window closed by the user while a handler waits for a disk. Qt holds back what the user
// does meanwhile, closing included, until the handler has finished; a disk that never answers
// would keep a window that ends the program on closing from ever closing. The request is
// caught as it arrives from the window system (X11), so the wait can end the program.
namespace CloseRequests {

// Starts listening; asks are only caught while watching() says so.
void install(bool (*watching)());
// Marks a window whose closing ends the program.
void setEndsProgram(QWidget *window);
// Whether such a window was asked to close since the last call.
bool take();

} // namespace CloseRequests
