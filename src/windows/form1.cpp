#include "form1.h"

#include "aircraftfolder.h"
#include "apperror.h"
#include "boolean.h"
#include "drivelist.h"
#include "filelist.h"
#include "folderlist.h"
#include "form2.h"
#include "form3.h"
#include "form4.h"
#include "form5.h"
#include "helpform.h"
#include "invent.h"
#include "photoframe.h"
#include "picture.h"
#include "program.h"
#include "screenreaderevents.h"
#include "textbox.h"

#include <QApplication>
#include <QMenuBar>
#include <QProgressBar>

const QString Form1::kNoPhotoNotice = QStringLiteral(
    "Aircraft PHOTO\r\nnot yet loaded or \r\ncannot be found\r\nfor the aircraft !\r\n \r\n"
    "You may continue \r\nwithout photo..\r\n");

namespace {
constexpr int kPhotoLeft = 3720;
constexpr int kPhotoTop = 840;

// The picture tells a reader nothing by itself; its description says whether it shows a photo.
void describePhoto(QLabel *image, bool shown)
{
    image->setAccessibleDescription(shown ? QStringLiteral("Photo shown") : QStringLiteral("No photo shown"));
}

// What the reader is told of the title label: its text, or, where a sighted user sees the label
// blank, that there is no title.
QString spokenTitle(const QLabel *label)
{
    return label->text().trimmed().isEmpty() ? QStringLiteral("No title") : label->text();
}

// A text and a sentence after it, one full stop between them.
QString withSentence(const QString &text, const QString &sentence)
{
    const QString first = text.trimmed();
    const bool ended = first.endsWith(QLatin1Char('.')) || first.endsWith(QLatin1Char('!')) || first.endsWith(QLatin1Char('?'));
    return first + (ended ? QStringLiteral(" ") : QStringLiteral(". ")) + sentence;
}
} // namespace

ProgramWindow &mainWindow()
{
    return Form1::instance();
}

Form1::Form1(FileSystem &fileSystem) : m_fileSystem(fileSystem)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Aircraft Stowbay"));
    // The program's icon is every window's that has none of its own (the notice and
    // information windows, the message box): the desktop shows it in the task bar.
    QApplication::setWindowIcon(programIcon());
    setFrame(this, Frame::FixedSingle);
    createMenu();
    createControls();
    connectHandlers();
    setClientArea(this, 1515, 1770, 8850, 6765);
    Form_Load();
}

void Form1::createMenu()
{
    QAction *about = menuBar()->addAction(QStringLiteral("About"));
    about->setObjectName(QStringLiteral("About"));
    QAction *photos = menuBar()->addAction(QStringLiteral("Photos"));
    photos->setObjectName(QStringLiteral("Photos"));
    QAction *inventory = menuBar()->addAction(QStringLiteral("Inventory Tool"));
    inventory->setObjectName(QStringLiteral("Inventory"));
    onClick(about, [] { Form2::instance().showWindow(); });
    onClick(photos, [] { Form5::instance().showWindow(); });
    onClick(inventory, [this] { Inventory_Click(); });
}

void Form1::createControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setPaneBackground(client, 0x404040);
    setCentralWidget(client);

    // The photo is drawn on the window's own surface, beneath every other control.
    Image1 = makeControl<PhotoFrame>(client, "Image1", kPhotoLeft, kPhotoTop, 4935, 3495);
    Image1->setAccessibleName(QStringLiteral("Aircraft photo"));
    describePhoto(Image1, false);

    Label2 = makeLabel(client, "Label2", QStringLiteral("Personal Aircraft Stowbay"), 240, 120, 7695, 495);
    setColours(Label2, 0xFFFFFF, 0x404040);
    Label2->setFont(namedFont(QStringLiteral("MS Sans Serif"), 18, true));
    Label2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Label2->setAlignment(Qt::AlignCenter);

    Picture1 = makeControl<QLabel>(client, "Picture1", 8160, 120, 495, 495);
    setBackground(Picture1, 0x404040);
    Picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Picture1->setPixmap(programPicture(QStringLiteral("stowbay.svg"), QSize(32, 32), devicePixelRatioF()));
    Picture1->setAccessibleName(QStringLiteral("Aircraft Stowbay icon"));

    Drive1 = makeControl<DriveList>(client, "Drive1", 240, 840, 3375, 420, m_fileSystem);
    setColours(Drive1, 0x00FFFF, 0x000000);
    Drive1->setFont(namedFont(QStringLiteral("MS Sans Serif"), 12));
    Drive1->setAccessibleName(QStringLiteral("Drive"));
    // Readers on Linux name a drop-down list by its current entry, so its purpose goes
    // into the description as well.
    Drive1->setAccessibleDescription(QStringLiteral("Drive"));

    Dir1 = makeControl<FolderList>(client, "Dir1", 240, 1320, 3375, 2460, m_fileSystem);
    Dir1->setPath(m_fileSystem.programFolder());
    setColours(Dir1, 0x00FFFF, 0x000000);
    Dir1->setFont(namedFont(QStringLiteral("MS Sans Serif"), 9.75));
    Dir1->setAccessibleName(QStringLiteral("Folders"));

    File1 = makeControl<FileList>(client, "File1", 240, 3840, 3375, 960, m_fileSystem);
    File1->setFolder(Dir1->folder());
    setColours(File1, 0xFFFF00, 0x000000);
    File1->setFont(namedFont(QStringLiteral("MS Sans Serif"), 12));
    File1->setAccessibleName(QStringLiteral("Aircraft configuration files"));

    Text4 = makeControl<TextBox>(client, "Text4", 4800, 1680, 2655, 1815);
    setColours(Text4, 0xFFFFFF, 0x000040);
    Text4->setFont(namedFont(QStringLiteral("MS Sans Serif"), 9.75, true));
    Text4->setCentred(true);
    Text4->setText(kNoPhotoNotice);
    Text4->setFocusPolicy(Qt::NoFocus);

    ProgressBar1 = makeControl<QProgressBar>(client, "ProgressBar1", 3720, 4560, 4935, 255);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setAccessibleName(QStringLiteral("Progress"));

    Label1 = makeLabel(client, "Label1", QString(), 240, 4920, 8445, 435);
    setColours(Label1, 0xFF8000, 0x000000);
    Label1->setFont(namedFont(QStringLiteral("Arial Narrow"), 15.75));
    Label1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The label's text is what a screen reader reads out; its purpose is the description.
    Label1->setAccessibleDescription(QStringLiteral("Aircraft title"));

    Command1 = makeButton(client, "Command1", QStringLiteral("STOWBAY Aircraft"), 5280, 5520, 1575, 375);
    setBackground(Command1, 0xC0C0C0);
    Command2 = makeButton(client, "Command2", QStringLiteral("Enable Aircraft"), 7080, 5520, 1575, 375);

    Line1 = new QWidget(client);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setGeometry(pixels(240), pixels(5880), pixels(5040 - 240), 2);
    setBackground(Line1, palette().color(QPalette::WindowText).rgb());

    Command4 = makeButton(client, "Command4", QStringLiteral("View your Inventory"), 5280, 6000, 3375, 255);

    Text3 = makeTextLine(client, "Text3", QStringLiteral("Qo"), 120, 6000, 975, 690);
    setColours(Text3, 0xFF8000, 0x404040);
    Text3->setFont(namedFont(QStringLiteral("Blockey"), 27.75));
    Text6 = makeTextLine(client, "Text6", kMakerNotice, 1200, 6120, 3855, 285);
    setColours(Text6, 0x00C0C0, 0x404040);
    Text6->setAlignment(Qt::AlignHCenter);
    Text7 = makeTextLine(client, "Text7", kMakerContact, 1560, 6360, 3015, 285);
    setColours(Text7, 0x00C0C0, 0x404040);
    Text7->setAlignment(Qt::AlignHCenter);

    Command3 = makeButton(client, "Command3", QStringLiteral("EXIT"), 5280, 6360, 3375, 255);
    Command3->setFont(namedFont(QStringLiteral("MS Sans Serif"), 8.25, true));

    for (QWidget *passive : {static_cast<QWidget *>(Picture1), static_cast<QWidget *>(Image1)})
        passive->setFocusPolicy(Qt::NoFocus);
    setTabChain({Drive1, Dir1, File1, Command1, Command2, Command3, Command4});
}

void Form1::connectHandlers()
{
    Drive1->onChange = [this] { followDrive(Drive1, Dir1); };
    Dir1->onChange = [this] { Dir1_Change(); };
    File1->onClick = [this] { File1_Click(); };
    onClick(Command1, [this] { Command1_Click(); });
    onClick(Command2, [this] { Command2_Click(); });
    onClick(Command3, [] { Program::end(); });
    onClick(Command4, [this] { Inventory_Click(); });
}

void Form1::Form_Load()
{
    File1->setPattern(kAircraftPattern);
    Command1->setEnabled(false);
    Command2->setEnabled(false);
}

void Form1::Dir1_Change()
{
    File1->setFolder(Dir1->folder());
    File1->setPattern(kAircraftPattern);
    m_choice = {};
    Label1->setText(File1->fileName());
    Command1->setEnabled(false);
    Command2->setEnabled(false);
}

void Form1::File1_Click()
{
    const QString selected = File1->fileName();
    m_choice = ChooseAircraftFile(m_fileSystem, Dir1->path(), selected);
    const bool photoShown = HasPhoto(m_fileSystem, Dir1->path()) == kTrue;
    if (photoShown) {
        Text4->hide();
        Image1->show();
        const QPixmap photo = loadPicture(m_fileSystem, PhotoPath(Dir1->path()));
        // The image takes the photo's size from its fixed corner, border included.
        Image1->setPixmap(photo);
        Image1->resize(photo.width() + 2, photo.height() + 2);
    } else {
        Text4->show();
        Image1->hide();
    }
    describePhoto(Image1, photoShown);
    // The label shows the name as selected until a title replaces it; a name stored in other
    // letter case gets no title and no button.
    Label1->setText(selected);
    if (selected == kEnabledFile) {
        Command1->setEnabled(true);
        Command2->setEnabled(false);
        Label1->setText(ReadEnabledTitle(m_fileSystem, Dir1->path()));
    } else if (selected == kParkedFile) {
        Command1->setEnabled(false);
        Command2->setEnabled(true);
        Label1->setText(ReadParkedTitle(m_fileSystem, Dir1->path()));
    }
    // The focus stays on the file list: the title, and whether the photo or the notice took
    // the photo area, are told to the reader as a notification.
    ScreenReaderEvents::announce(Label1, withSentence(spokenTitle(Label1), Image1->accessibleDescription()));
}

void Form1::ProgressSweep()
{
    ProgressBar1->setMinimum(0);
    ProgressBar1->setMaximum(250);
    ProgressBar1->show();
    ProgressBar1->setValue(ProgressBar1->minimum());
    for (int step = 0; step <= 250; ++step)
        ProgressBar1->setValue(step);
    ProgressBar1->hide();
    ProgressBar1->setValue(ProgressBar1->minimum());
}

void Form1::Command1_Click()
{
    ProgressSweep();
    ParkAircraft(m_fileSystem, Dir1->path(), m_choice);
    // The file parked may be one an editor saved in the chosen one's place: the choice is the
    // file that now stands under the new name, as a click on it would make it.
    m_choice = ChooseAircraftFile(m_fileSystem, Dir1->path(), kParkedFile);
    Form3::instance().showWindow();
    File1->setFileName(kParkedFile);
    Label1->setText(kParkedFile);
    ScreenReaderEvents::announce(Label1, Label1->text());
    SwapRenameButtons(Command1, Command2);
    Text4->hide();
}

void Form1::Command2_Click()
{
    ProgressSweep();
    EnableAircraft(m_fileSystem, Dir1->path(), m_choice);
    m_choice = ChooseAircraftFile(m_fileSystem, Dir1->path(), kEnabledFile);
    Form4::instance().showWindow();
    File1->setFileName(kEnabledFile);
    Label1->setText(kEnabledFile);
    ScreenReaderEvents::announce(Label1, Label1->text());
    SwapRenameButtons(Command2, Command1);
    Text4->hide();
}

void Form1::SwapRenameButtons(QPushButton *done, QPushButton *undo)
{
    // Disabling the button that holds the focus would pass the focus along the chain to
    // "EXIT", where the next Enter ends the program; it goes to the button that undoes the
    // rename instead, so the window gets it back there when the notice closes.
    const bool hadFocus = focusWidget() == done;
    undo->setEnabled(true);
    if (hadFocus)
        undo->setFocus();
    done->setEnabled(false);
}

void Form1::Inventory_Click()
{
    hide();
    Invent::instance(m_fileSystem).showWindow();
}
