#include "invent.h"

#include "aircraftfolder.h"
#include "apperror.h"
#include "boolean.h"
#include "cappedlist.h"
#include "drivelist.h"
#include "filelist.h"
#include "folderlist.h"
#include "helpform.h"
#include "inventorysearch.h"
#include "numbers.h"
#include "program.h"
#include "screenreaderevents.h"
#include "textbox.h"

#include <QElapsedTimer>
#include <QMenuBar>

namespace {
constexpr QRgb kWindowBackground = 0x004040;
constexpr QRgb kPaneBackground = 0x008080;
const QString kHint = QStringLiteral(
    "When selecting a folder, you need not select an individual aircraft folder. Instead just "
    "point to the FS98\\aircraft folder and click view !\r\n");
} // namespace

// The walk's view of this window's controls. Painting the count and the result list at every
// folder would cost more than reading the folder: while the walk runs they are painted at most
// every kRepaintInterval milliseconds, at a round of event processing, with the count as the
// label reads then.
class Invent::Controls : public SearchControls
{
public:
    // The folders below start are read ahead of the walk for as long as this lives.
    Controls(Invent &window, const QString &start) : m_window(window)
    {
        m_window.m_fileSystem.beginWalk(start);
    }
    ~Controls() override
    {
        m_window.m_fileSystem.endWalk();
        setPainted(true);
    }
    Controls(const Controls &) = delete;
    Controls &operator=(const Controls &) = delete;

    QString folderPath() override { return m_window.dirList->path(); }
    bool awaitFolder(const QString &path) override
    {
        FileSystem &fileSystem = m_window.m_fileSystem;
        return await([&] { return fileSystem.readsWithoutWaiting(path); });
    }
    bool awaitEntry(int index) override
    {
        FileSystem &fileSystem = m_window.m_fileSystem;
        const FileSystem::Folder &shown = m_window.dirList->folder();
        const QString &name = shown.listing->folders.at(index);
        m_entryWaited = false;
        if (fileSystem.subfolderReadsWithoutWaiting(shown, name))
            return true;
        // Events run while it waits: the entry is then moved to by its path, looked up afresh.
        m_entryWaited = true;
        m_entryPath = m_window.dirList->list(index);
        return awaitFolder(m_entryPath);
    }
    void moveToEntry(int index) override
    {
        if (m_entryWaited)
            moveFolder(m_entryPath);
        else
            m_window.dirList->setPathToEntry(index);
    }
    void moveFolder(const QString &path) override { m_window.dirList->setPath(path); }
    int folderCount() override { return m_window.dirList->listCount(); }
    QString folderEntry(int index) override { return m_window.dirList->list(index); }
    std::shared_ptr<const FolderListing> folderListing() override { return m_window.dirList->folder().listing; }
    bool keysIdentifyFolders() override
    {
        return m_window.m_fileSystem.keysIdentifyFolders(m_window.dirList->folder());
    }
    void checkDisk(const QString &path) override { m_window.m_fileSystem.checkDisk(path); }
    int fileCount() override { return m_window.filList->listCount(); }
    QString fileEntry(int index) override { return m_window.filList->list(index); }
    void addEntry(const QString &entry) override { m_window.lstFoundFiles->addEntry(entry); }
    int count() override { return m_window.m_count; }
    void setCount(int count) override
    {
        m_window.m_count = count;
        m_window.lblCount->setText(numberText(count));
    }
    void processEvents() override
    {
        const bool paint = !m_sincePaint.isValid() || m_sincePaint.elapsed() >= kRepaintInterval;
        if (paint) {
            setPainted(true);
            m_sincePaint.start();
        }
        Program::processEvents();
        if (paint)
            setPainted(false);
    }
    void showMessage(const QString &text) override
    {
        setPainted(true);
        Program::showMessage(text);
    }

private:
    static constexpr int kRepaintInterval = 40;

    // Waits, processing events, until ready says so; false when the walk was stopped meanwhile.
    bool await(const std::function<bool()> &ready)
    {
        if (ready())
            return true;
        // The window answers while the disk does not: Cancel, Reset and closing act at once,
        // and a wait longer than the repaint interval paints the count and the list as well.
        QElapsedTimer waiting;
        waiting.start();
        bool painted = false;
        do {
            if (!painted && waiting.elapsed() >= kRepaintInterval) {
                setPainted(true);
                painted = true;
            }
            Program::waitForEvents(kRepaintInterval);
            if (m_window.SearchActive == kFalse)
                return false;
        } while (!ready());
        if (painted) {
            setPainted(false);
            m_sincePaint.start();
        }
        return true;
    }

    // Turning updates back on repaints the two controls whole.
    void setPainted(bool painted)
    {
        m_window.lblCount->setUpdatesEnabled(painted);
        m_window.lstFoundFiles->setUpdatesEnabled(painted);
    }

    Invent &m_window;
    QElapsedTimer m_sincePaint;
    bool m_entryWaited = false;
    QString m_entryPath;
};

Invent::Invent(FileSystem &fileSystem) : m_fileSystem(fileSystem)
{
    setObjectName(QStringLiteral("Invent"));
    setWindowTitle(QStringLiteral("Aircraft Inventory"));
    QIcon icon(programPicture(QStringLiteral("inventory.svg"), QSize(32, 32)));
    icon.addPixmap(programPicture(QStringLiteral("inventory16.svg"), QSize(16, 16)));
    setWindowIcon(icon);
    setFrame(this, Frame::FixedDialog);
    QAction *help = menuBar()->addAction(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("Help"));
    onClick(help, [] { HelpForm::instance().showWindow(); });
    createControls();
    connectHandlers();
    setClientArea(this, 1875, 1335, 9840, 6960);
    Form_Load();
}

void Invent::createControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setPaneBackground(client, kWindowBackground);
    QPalette foreground = client->palette();
    foreground.setColor(QPalette::WindowText, QColor(0xFFFFFF));
    client->setPalette(foreground);
    client->setFont(namedFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    setCentralWidget(client);

    Text1 = makeControl<TextBox>(client, "Text1", 0, 4920, 9855, 615);
    setColours(Text1, 0xFFFF00, kWindowBackground);
    Text1->setFont(namedFont(QStringLiteral("MS Sans Serif"), 9.75));
    Text1->setCentred(true);
    Text1->setText(kHint);
    // The box wraps the hint after "folder and": a reader reads it whole, once.
    Text1->setReadByParagraphs();

    Picture1 = makeControl<QWidget>(client, "Picture1", 0, 240, 4095, 4695);
    setPaneBackground(Picture1, kPaneBackground);
    txtSearchSpec = makeControl<QLineEdit>(Picture1, "txtSearchSpec", 3840, 4080, 1575, 285);
    txtSearchSpec->setText(kAircraftPattern);
    txtSearchSpec->hide();
    filList = makeControl<FileList>(Picture1, "filList", 120, 4080, 2415, 255, m_fileSystem);
    filList->hide();
    dirList = makeControl<FolderList>(Picture1, "dirList", 120, 480, 3855, 3405, m_fileSystem);
    dirList->setPath(m_fileSystem.programFolder());
    filList->setFolder(dirList->folder());
    dirList->setAccessibleName(QStringLiteral("Folder to search"));
    drvList = makeControl<DriveList>(Picture1, "drvList", 120, 120, 1575, 315, m_fileSystem);
    drvList->setAccessibleName(QStringLiteral("Drive"));
    drvList->setAccessibleDescription(QStringLiteral("Drive"));
    lblCriteria = makeLabel(Picture1, "lblCriteria", QStringLiteral("Search &Criteria:"), 2520, 4080, 1335, 255);
    setColours(lblCriteria, 0xFFFFFF, kPaneBackground);
    lblCriteria->hide();

    Picture2 = makeControl<QWidget>(client, "Picture2", 0, 240, 9855, 4575);
    setPaneBackground(Picture2, kPaneBackground);
    Picture2->hide();
    Command1 = makeButton(Picture2, "Command1", QStringLiteral("Command1"), 5760, 4920, 1815, 375);
    Return = makeButton(Picture2, "Return", QStringLiteral("Return to Qo"), 7680, 4920, 2055, 375);
    Return->setFont(namedFont(QStringLiteral("MS Sans Serif"), 9.75, true));
    Return->setDefault(true);
    lstFoundFiles = makeControl<CappedList>(Picture2, "lstFoundFiles", 120, 720, 9615, 3885);
    setColours(lstFoundFiles, 0x00FFFF, 0x000000);
    lstFoundFiles->setFont(namedFont(QStringLiteral("PrimaSans BT"), 9.75));
    lstFoundFiles->setAccessibleName(QStringLiteral("Aircraft found"));
    Label3 = makeLabel(Picture2, "Label3",
                       QStringLiteral("If AIRCRAFT file has extention . DIS, aircraft is STOWBAYED !"),
                       120, 5040, 5295, 255);
    setColours(Label3, 0xFFFF00, kWindowBackground);
    Label2 = makeLabel(Picture2, "Label2",
                       QStringLiteral("If AIRCRAFT file has extention . CFG , aircraft is enabled !"),
                       120, 4800, 5055, 255);
    setColours(Label2, 0xFFFF00, kWindowBackground);
    lblfound = makeLabel(Picture2, "lblfound", QStringLiteral("Aircraft Detected :"), 120, 360, 1695, 255);
    setColours(lblfound, 0xFFFFFF, kPaneBackground);
    lblCount = makeLabel(Picture2, "lblCount", QStringLiteral("0"), 1800, 360, 1095, 255);
    setColours(lblCount, 0x00FFFF, 0x000000);
    // Its text changes with every aircraft found: at a fixed size it asks its pane for no
    // layout each time, which would wake the event loop once a folder.
    lblCount->setFixedSize(lblCount->size());
    lblCount->setAccessibleDescription(QStringLiteral("Aircraft count"));

    // The two buttons take their captions from the state.
    cmdSearch = makeButton(client, "cmdSearch", QString(), 240, 5640, 2040, 375);
    setBackground(cmdSearch, 0xC0C0C0);
    cmdExit = makeButton(client, "cmdExit", QString(), 2760, 5640, 1200, 375);
    setBackground(cmdExit, 0xC0C0C0);
    setState(InventoryState::Choosing);

    // The pane clips these four away; the two buttons stay in the tab chain.
    for (QWidget *clipped : std::initializer_list<QWidget *>{Command1, Return, Label2, Label3})
        ScreenReaderEvents::setClipped(clipped);
    // The hint ends the chain: the user can tab to it and select its text.
    Text1->setFocusPolicy(Qt::StrongFocus);
    setTabChain({cmdSearch, cmdExit, lstFoundFiles, drvList, dirList, filList, txtSearchSpec, Return,
                 Command1, Text1});
    cmdSearch->setFocus();
}

void Invent::setState(InventoryState state)
{
    m_state = state;
    switch (state) {
    case InventoryState::Choosing:
        cmdSearch->setText(QStringLiteral("View Inventory"));
        cmdExit->setText(QStringLiteral("&Exit"));
        break;
    case InventoryState::Searching:
        // The search button keeps the caption it had; a click on it does nothing meanwhile.
        cmdExit->setText(QStringLiteral("Cancel"));
        break;
    case InventoryState::Showing:
        cmdSearch->setText(QStringLiteral("Reset"));
        cmdExit->setText(QStringLiteral("Exit"));
        break;
    case InventoryState::ChoosingAgain:
        cmdSearch->setText(QStringLiteral("View"));
        cmdExit->setText(QStringLiteral("E&xit"));
        break;
    }
}

void Invent::connectHandlers()
{
    drvList->onChange = [this] { followDrive(drvList, dirList); };
    dirList->onChange = [this] { dirList_Change(); };
    dirList->onLostFocus = [this] { dirList_LostFocus(); };
    onClick(cmdSearch, [this] { cmdSearch_Click(); });
    onClick(cmdExit, [this] { cmdExit_Click(); });
    onClick(Return, [this] { Return_Click(); });
}

void Invent::Form_Load()
{
    const int clientWidth = centralWidget()->width();
    Picture2->move(0, 0);
    Picture2->resize(clientWidth, Picture2->height());
    setPaneBackground(Picture2, kWindowBackground);
    for (QLabel *label : {lblCount, lblCriteria, lblfound})
        setBackground(label, kWindowBackground);
    Picture1->move(0, 0);
    Picture1->resize(clientWidth, Picture1->height());
    setPaneBackground(Picture1, kWindowBackground);
}

void Invent::dirList_Change()
{
    filList->setFolder(dirList->folder());
}

void Invent::dirList_LostFocus()
{
    dirList->setPath(dirList->list(dirList->listIndex()));
}

void Invent::cmdSearch_Click()
{
    // A click that arrives while a walk runs would start a second walk inside the first one;
    // it does nothing.
    if (m_state == InventoryState::Searching)
        return;
    if (m_state == InventoryState::Showing) {
        ResetInventory();
        return;
    }
    if (dirList->path() != dirList->list(dirList->listIndex())) {
        dirList->setPath(dirList->list(dirList->listIndex()));
        return;
    }
    Picture2->move(0, 0);
    Picture1->hide();
    Picture2->show();
    setState(InventoryState::Searching);
    filList->setPattern(txtSearchSpec->text());
    const QString start = dirList->path();
    // A sighted user sees Exit become Cancel and the count grow; the reader is told once.
    ScreenReaderEvents::announce(lblCount, QStringLiteral("Searching %1").arg(start));

    Controls controls(*this, start);
    InventorySearch(controls, SearchActive).SearchFolder(start, QString());

    filList->setFolder(dirList->folder());
    setState(InventoryState::Showing);
    cmdSearch->setFocus();
    // The focus does not move, so the reader is told the count and the new caption, and that
    // the search was cancelled, which it learns here rather than at the click: the walk ends
    // at once then.
    const QString cancelled = SearchActive == kFalse ? QStringLiteral("Search cancelled. ") : QString();
    ScreenReaderEvents::announce(lblCount, cancelled + lblfound->text() + QLatin1Char(' ') + lblCount->text().trimmed()
                                         + QStringLiteral(". ") + cmdSearch->text());
}

void Invent::cmdExit_Click()
{
    if (m_state == InventoryState::Searching) {
        SearchActive = kFalse;
    } else {
        hide();
        mainWindow().showWindow();
    }
}

void Invent::Return_Click()
{
    hide();
    mainWindow().showWindow();
}

void Invent::ResetInventory()
{
    lstFoundFiles->clear();
    m_count = 0;
    lblCount->setText(QStringLiteral("0"));
    SearchActive = kFalse;
    Picture2->hide();
    setState(InventoryState::ChoosingAgain);
    Picture1->show();
    dirList->setPath(m_fileSystem.programFolder());
    drvList->setDrive(dirList->path());
    // The focus stays on the button while the whole pane changes under it: the reader is told
    // what a sighted user sees change, the results gone, the folders back and the new caption.
    ScreenReaderEvents::announce(cmdSearch, QStringLiteral("Results cleared. Folders shown: %1. %2")
                                          .arg(dirList->path(), cmdSearch->text()));
}
