#pragma once

#include "windowkit.h"


class CappedList;
class DriveList;
class FileList;
class FileSystem;
class FolderList;
class TextBox;

// The inventory tool: lists every aircraft configuration file, enabled and parked, below a
// folder, with a count, a cancel and a reset.
class Invent : public ProgramWindow, public SingleWindow<Invent>
{
    Q_OBJECT
public:
    explicit Invent(FileSystem &fileSystem);

    // True (-1) while a search may go on; the walk sets it, a cancel and the reset clear it.
    int SearchActive = 0;

private:
    class Controls;

    // What the window is doing: it alone decides what the search and exit buttons do. Their
    // captions follow it and are never read back.
    enum class InventoryState {
        Choosing,      // the folder list, as the window first shows
        Searching,     // the walk runs: the exit button cancels it
        Showing,       // what was found: the search button resets, the exit button leaves
        ChoosingAgain, // the folder list after a reset, with shorter captions
    };

    void createControls();
    void setState(InventoryState state);
    void connectHandlers();

    void Form_Load();
    void dirList_Change();
    void dirList_LostFocus();
    void cmdSearch_Click();
    void cmdExit_Click();
    void Return_Click();
    void ResetInventory();

    TextBox *Text1 = nullptr;
    QWidget *Picture1 = nullptr;
    QLineEdit *txtSearchSpec = nullptr;
    FileList *filList = nullptr;
    FolderList *dirList = nullptr;
    DriveList *drvList = nullptr;
    QLabel *lblCriteria = nullptr;
    QWidget *Picture2 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Return = nullptr;
    CappedList *lstFoundFiles = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *lblfound = nullptr;
    QLabel *lblCount = nullptr;
    QPushButton *cmdSearch = nullptr;
    QPushButton *cmdExit = nullptr;

    // The program's file system: the lists show it and the walk reads it.
    FileSystem &m_fileSystem;
    InventoryState m_state = InventoryState::Choosing;
    // The count of aircraft found, which lblCount shows.
    int m_count = 0;
};
