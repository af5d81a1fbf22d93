#pragma once

#include "host.h"
#include "windowkit.h"

class DriveList;
class FileList;
class FileSystem;
class FolderList;
class QProgressBar;
class TextBox;

// The main window: browse to an aircraft's configuration file, see its photo and title, park
// it or enable it again.
class Form1 : public ProgramWindow, public SingleWindow<Form1>
{
    Q_OBJECT
public:
    explicit Form1(FileSystem &fileSystem);

    // The no-photo notice.
    static const QString kNoPhotoNotice;

private:
    void createControls();
    void createMenu();
    void connectHandlers();

    void Form_Load();
    void Dir1_Change();
    void File1_Click();
    void Command1_Click();
    void Command2_Click();
    void Inventory_Click();
    void ProgressSweep();
    void SwapRenameButtons(QPushButton *done, QPushButton *undo);

    QLabel *Label2 = nullptr;
    QLabel *Picture1 = nullptr;
    DriveList *Drive1 = nullptr;
    FolderList *Dir1 = nullptr;
    FileList *File1 = nullptr;
    QLabel *Image1 = nullptr;
    TextBox *Text4 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QWidget *Line1 = nullptr;
    QPushButton *Command4 = nullptr;
    QLineEdit *Text3 = nullptr;
    QLineEdit *Text6 = nullptr;
    QLineEdit *Text7 = nullptr;
    QPushButton *Command3 = nullptr;

    // The program's file system: the lists show it and the aircraft operations act on it.
    FileSystem &m_fileSystem;

    // The configuration file selected in the file list, by identity: the rename buttons act on
    // that file only, whatever another program puts in its place meanwhile.
    FileChoice m_choice;
};
