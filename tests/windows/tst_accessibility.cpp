#include "cappedlist.h"
#include "cappedlistaccessible.h"
#include "drivelist.h"
#include "filelist.h"
#include "folderlist.h"
#include "screenreaderevents.h"
#include "rowfocus.h"
#include "textbox.h"
#include "windowfixture.h"

#include <QAccessible>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

// What the program tells a reader of its own, beyond what Qt tells by itself, while it lives.
class Ear
{
public:
    Ear()
    {
        ScreenReaderEvents::setListener([this](QAccessibleEvent *event) {
            QAccessibleInterface *iface = event->accessibleInterface();
            if (!iface)
                return;
            if (event->type() == QAccessible::ObjectShow && iface->role() == QAccessible::Notification)
                announced.append(iface->text(QAccessible::Name));
            else if (event->type() == QAccessible::Focus)
                focused.append(iface->text(QAccessible::Name));
        });
    }
    ~Ear() { ScreenReaderEvents::setListener({}); }
    Ear(const Ear &) = delete;
    Ear &operator=(const Ear &) = delete;

    // The notifications spoken, and the names of what took the focus, in order.
    QStringList announced;
    QStringList focused;
};


// What a screen reader gets from the windows, asked through the same interfaces that the
// desktop's accessibility bridge asks.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Program::initialize(*static_cast<QApplication *>(QCoreApplication::instance())); }
    void noticesAreDialogsWithTheirMessage();
    void clippedControlsAreOffScreen();
    void titleLabelReadsItsText_data();
    void titleLabelReadsItsText();
    void resultListReadsAsAList();
    void focusOnARowKeepsItsListFocused();
    void fullListBuildsOnlyTheRowsAskedFor();
    void addedRowsAreAnnouncedInBatches();
    void driveChangedByKeyIsAnnounced_data();
    void driveChangedByKeyIsAnnounced();
    void folderRowsReadAsATree();
    void photoIsDescribed_data();
    void photoIsDescribed();
    void resetTellsWhatTheWindowShowsNow();
    void searchIsToldOnce_data();
    void searchIsToldOnce();
    void hintReadsWhole();
    void altTellsTheMenuBarEntry();
    void menuBarGivesTheFocusBack_data();
    void menuBarGivesTheFocusBack();

private:
    static QAccessibleInterface *accessible(QObject *object)
    {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
        if (!iface)
            qFatal("no accessible interface for %s", qPrintable(object->objectName()));
        return iface;
    }
};

void TestAccessibility::titleLabelReadsItsText_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QByteArray>("titleItem");
    QTest::addColumn<QString>("read");
    // What the notification says as the entry is selected, the focus staying on the file list.
    QTest::addColumn<QString>("spoken");
    // Then whether a photo is shown: this folder has none.
    QTest::newRow("enabled") << "aircraft.cfg" << QByteArray("Piper J-3 Cub") << "Piper J-3 Cub"
                             << "Piper J-3 Cub. No photo shown";
    QTest::newRow("parked") << "aircraft.dis" << QByteArray("Piper J-3 Cub") << " title=Piper J-3 Cub "
                            << "title=Piper J-3 Cub. No photo shown";
    QTest::newRow("other letter case") << "Aircraft.Cfg" << QByteArray("Piper J-3 Cub") << "Aircraft.Cfg"
                                       << "Aircraft.Cfg. No photo shown";
    // A title is text, letter for letter, never markup.
    QTest::newRow("markup") << "aircraft.cfg" << QByteArray("<b>Bold</b> Cub") << "<b>Bold</b> Cub"
                            << "<b>Bold</b> Cub. No photo shown";
    QTest::newRow("markup, parked") << "aircraft.dis" << QByteArray("Piper <i>Cub</i>") << " title=Piper <i>Cub</i> "
                                    << "title=Piper <i>Cub</i>. No photo shown";
    QTest::newRow("line break tag") << "aircraft.cfg" << QByteArray("Cub<br>Mk II") << "Cub<br>Mk II"
                                    << "Cub<br>Mk II. No photo shown";
    // A title that ends a sentence of its own gets no second full stop.
    QTest::newRow("title ending in a stop") << "aircraft.cfg" << QByteArray("Cub Mk. II!") << "Cub Mk. II!"
                                            << "Cub Mk. II! No photo shown";
    // The label goes blank: the reader is told so rather than nothing.
    QTest::newRow("empty title") << "aircraft.cfg" << QByteArray() << "" << "No title. No photo shown";
    QTest::newRow("blank title") << "aircraft.cfg" << QByteArray("   ") << "   " << "No title. No photo shown";
}

void TestAccessibility::titleLabelReadsItsText()
{
    QFETCH(QString, stored);
    QFETCH(QByteArray, titleItem);
    QFETCH(QString, read);
    QFETCH(QString, spoken);
    WindowFixture fixture;
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/") + stored, "[fltsim]\r\ntitle=" + titleItem + "\r\n");
    Form1 &window = Form1::instance(testFileSystem());
    window.showWindow();
    auto *label = WindowFixture::control<QLabel>(&window, "Label1");
    QAccessibleInterface *title = accessible(label);
    QCOMPARE(title->text(QAccessible::Name), QString());
    QCOMPARE(title->text(QAccessible::Description), QStringLiteral("Aircraft title"));
    // A drop-down list reads as its current entry; what it is for is in its description.
    QCOMPARE(accessible(WindowFixture::control<QWidget>(&window, "Drive1"))->text(QAccessible::Description),
             QStringLiteral("Drive"));

    WindowFixture::control<FolderList>(&window, "Dir1")->setPath(QStringLiteral("C:\\FS98\\Aircraft\\Cub"));
    Ear ear;
    WindowFixture::clickEntry(WindowFixture::control<FileList>(&window, "File1"), stored);
    QCOMPARE(title->text(QAccessible::Name), read);
    QCOMPARE(title->text(QAccessible::Description), QStringLiteral("Aircraft title"));
    QCOMPARE(ear.announced, QStringList{spoken});
}

void TestAccessibility::resultListReadsAsAList()
{
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    fixture.drive.writeFile(QStringLiteral("FS98/AIRCRAFT/A/aircraft.cfg"), "x\r\ny\r\n");
    fixture.drive.writeFile(QStringLiteral("FS98/AIRCRAFT/B/aircraft.dis"), "x\r\ny\r\n");
    fixture.drive.writeFile(QStringLiteral("FS98/AIRCRAFT/B/X/aircraft.cfg"), "x\r\ny\r\n");
    Form1::instance(testFileSystem());
    Invent &window = Invent::instance(testFileSystem());
    window.showWindow();
    QTest::mouseClick(WindowFixture::control<QPushButton>(&window, "cmdSearch"), Qt::LeftButton);

    QAccessibleInterface *count = accessible(WindowFixture::control<QLabel>(&window, "lblCount"));
    QCOMPARE(count->text(QAccessible::Name), QStringLiteral(" 3"));
    QCOMPARE(count->text(QAccessible::Description), QStringLiteral("Aircraft count"));

    auto *found = WindowFixture::control<CappedList>(&window, "lstFoundFiles");
    QAccessibleInterface *list = accessible(found);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Aircraft found"));
    // The entries sit in the list's one child, the area that shows them, which is no entry.
    QCOMPARE(list->childCount(), 1);
    QAccessibleInterface *area = list->child(0);
    QVERIFY(area && area->isValid());
    QCOMPARE(area->role(), QAccessible::Client);
    QCOMPARE(area->parent(), list);
    QCOMPARE(list->indexOfChild(area), 0);
    QCOMPARE(area->childCount(), 3);
    const QStringList expected = {QStringLiteral("C:\\FS98\\AIRCRAFT\\B\\X\\aircraft.cfg"),
                                  QStringLiteral("C:\\FS98\\AIRCRAFT\\B\\aircraft.dis"),
                                  QStringLiteral("C:\\FS98\\AIRCRAFT\\A\\aircraft.cfg")};
    for (int row = 0; row < 3; ++row) {
        QAccessibleInterface *item = area->child(row);
        QVERIFY(item && item->isValid());
        QCOMPARE(item->role(), QAccessible::ListItem);
        QCOMPARE(item->text(QAccessible::Name), expected.at(row));
        QCOMPARE(item->parent(), area);
        QCOMPARE(area->indexOfChild(item), row);
        QVERIFY(!item->state().selected);
        QVERIFY(!item->state().offscreen);
        const QPoint center = item->rect().center();
        QCOMPARE(list->childAt(center.x(), center.y()), area);
        QCOMPARE(area->childAt(center.x(), center.y()), item);
    }
    QCOMPARE(area->child(3), nullptr);

    // With no entry chosen the keys act from the first one, which has the focus unselected.
    found->setFocus();
    QCOMPARE(list->focusChild(), area->child(0));
    QVERIFY(area->child(0)->state().focused);
    QVERIFY(!area->child(0)->state().selected);
    QTest::keyClick(found, Qt::Key_End);
    QVERIFY(area->child(2)->state().selected);
    QVERIFY(area->child(2)->state().focused);
    QVERIFY(!area->child(0)->state().selected);
    QVERIFY(!area->child(0)->state().focused);
    QCOMPARE(list->focusChild(), area->child(2));

    // The reset empties the list; the rows a reader held go with it.
    const QAccessible::Id held = QAccessible::uniqueId(area->child(0));
    QTest::mouseClick(WindowFixture::control<QPushButton>(&window, "cmdSearch"), Qt::LeftButton);
    QCOMPARE(area->childCount(), 0);
    QCOMPARE(area->child(0), nullptr);
    QCOMPARE(QAccessible::accessibleInterface(held), nullptr);
}

// What a reader is told as the focus enters a list of rows, moves along it and leaves it: the
// list keeps the focus for the reader while one of its rows has it.
void TestAccessibility::focusOnARowKeepsItsListFocused()
{
    QWidget window;
    auto *list = new CappedList(&window);
    auto *button = new QPushButton(QStringLiteral("Exit"), &window);
    list->setGeometry(0, 0, 300, 200);
    button->setGeometry(0, 210, 80, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *rows = dynamic_cast<RowsAccessible *>(accessible(list));
    QVERIFY(rows);

    QStringList told;
    RowFocus focus({[&](QAccessibleEvent *event) {
                        QAccessibleInterface *iface = event->accessibleInterface();
                        told.append(QStringLiteral("focus ") + (iface->object() == button ? QStringLiteral("button")
                                                                : iface->text(QAccessible::Name)));
                    },
                    [&](QWidget *widget, bool focused) {
                        QCOMPARE(widget, list);
                        told.append(focused ? QStringLiteral("list focused") : QStringLiteral("list left"));
                    }});
    const auto focusEvent = [&](QObject *object) {
        QAccessibleEvent event(object, QAccessible::Focus);
        return focus.focus(&event);
    };
    const auto rowFocusEvent = [&](int row) {
        QAccessibleEvent event(rows->rowItem(row), QAccessible::Focus);
        return focus.focus(&event);
    };

    // An empty list takes the focus itself: its event goes on as it is.
    list->setFocus();
    QVERIFY(!focusEvent(list));
    QVERIFY(told.isEmpty());
    // Its first entry is chosen: the bridge says the list lost the focus as the row takes it,
    // so the row's event goes once more after the list's state.
    list->addEntry(QStringLiteral("A"));
    list->addEntry(QStringLiteral("B"));
    list->setListIndex(0);
    QVERIFY(rowFocusEvent(0));
    QCOMPARE(told, QStringList({"focus A", "list focused", "focus A"}));
    // Along the list only the rows are named.
    told.clear();
    list->setListIndex(1);
    QVERIFY(rowFocusEvent(1));
    QCOMPARE(told, QStringList({"focus B"}));
    // Leaving the list says so; coming back by Tab names the list's row, after its state.
    told.clear();
    button->setFocus();
    QVERIFY(!focusEvent(button));
    QCOMPARE(told, QStringList({"list left"}));
    told.clear();
    list->setFocus();
    QVERIFY(focusEvent(list));
    QCOMPARE(told, QStringList({"list focused", "focus B"}));
    // A row's event while the keyboard is elsewhere says nothing.
    told.clear();
    button->setFocus();
    QVERIFY(!focusEvent(button));
    QVERIFY(rowFocusEvent(0));
    QCOMPARE(told, QStringList({"list left"}));
    // Emptied while it keeps the keyboard (the inventory's reset): the list has not been left.
    list->setFocus();
    QVERIFY(focusEvent(list));
    told.clear();
    list->clear();
    QVERIFY(!focusEvent(list));
    QVERIFY(told.isEmpty());
}

void TestAccessibility::fullListBuildsOnlyTheRowsAskedFor()
{
    CappedList list;
    list.resize(300, 200);
    for (int i = 0; i < CappedList::kClassicCapacity; ++i)
        list.addEntry(QStringLiteral("C:\\FS98\\Aircraft\\%1\\aircraft.cfg").arg(i));
    auto *iface = dynamic_cast<CappedListAccessible *>(accessible(&list));
    QVERIFY(iface);
    QAccessibleInterface *area = iface->child(0);
    QCOMPARE(area->childCount(), 32767);
    QAccessibleInterface *last = area->child(32766);
    QVERIFY(last);
    QCOMPARE(last->text(QAccessible::Name), QStringLiteral("C:\\FS98\\Aircraft\\32766\\aircraft.cfg"));
    QVERIFY(last->state().offscreen);
    QCOMPARE(area->child(32766), last); // kept by row
    QCOMPARE(area->indexOfChild(last), 32766);
    QCOMPARE(iface->builtRowCount(), 1);
}

void TestAccessibility::addedRowsAreAnnouncedInBatches()
{
    CappedList list;
    list.resize(300, 200);
    // What a reader is told: the row each "row added" notice of the list names.
    QList<int> announced;
    ScreenReaderEvents::setListener([&](QAccessibleEvent *event) {
        QAccessibleInterface *row = event->accessibleInterface();
        if (event->type() == QAccessible::ObjectCreated && row && row->parent() && row->parent()->parent()
            && row->parent()->parent()->object() == &list)
            announced.append(row->parent()->indexOfChild(row));
    });
    const auto stopListening = qScopeGuard([] { ScreenReaderEvents::setListener({}); });
    accessible(&list); // a reader has asked for the list
    for (int i = 0; i < 5000; ++i)
        list.addEntry(QString::number(i));
    // A few notices while rows are added, each naming the newest row of its batch, the last one
    // the last row once the additions stop.
    QTRY_VERIFY(!announced.isEmpty() && announced.last() == 4999);
    QVERIFY2(announced.size() <= 5, qPrintable(QString::number(announced.size())));
    QVERIFY(std::is_sorted(announced.cbegin(), announced.cend()));
    list.clear();
    list.addEntry(QStringLiteral("again"));
    QTRY_COMPARE(announced.last(), 0);
}

void TestAccessibility::noticesAreDialogsWithTheirMessage()
{
    const QList<std::pair<QWidget *, QString>> notices = {
        {&Form3::instance(), QStringLiteral("STOWBAYED ! Aircraft has been Stowbayed, click OK to continue.")},
        {&Form4::instance(), QStringLiteral("On the Ramp & Ready")},
    };
    for (const auto &[notice, message] : notices) {
        QAccessibleInterface *iface = accessible(notice);
        QCOMPARE(iface->role(), QAccessible::Dialog);
        QCOMPARE(iface->text(QAccessible::Name), notice->windowTitle());
        QCOMPARE(iface->text(QAccessible::Description), message);
    }
}

void TestAccessibility::clippedControlsAreOffScreen()
{
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    Form1::instance(testFileSystem());
    Invent &window = Invent::instance(testFileSystem());
    window.showWindow();
    QTest::mouseClick(WindowFixture::control<QPushButton>(&window, "cmdSearch"), Qt::LeftButton);
    for (const char *name : {"Return", "Command1", "Label2", "Label3"}) {
        auto *control = WindowFixture::control<QWidget>(&window, name);
        QVERIFY(control->isVisible());
        QAccessibleInterface *iface = accessible(control);
        QVERIFY2(iface->state().offscreen, name);
        QVERIFY2(!iface->text(QAccessible::Name).isEmpty(), name);
    }
    // The clipped buttons stay buttons a reader can press, and in the tab chain.
    QAccessibleInterface *back = accessible(WindowFixture::control<QWidget>(&window, "Return"));
    QCOMPARE(back->role(), QAccessible::Button);
    QCOMPARE(back->text(QAccessible::Name), QStringLiteral("Return to Qo"));
    QVERIFY(back->state().defaultButton);
    QVERIFY(back->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    QVERIFY(WindowFixture::control<QWidget>(&window, "Return")->focusPolicy() & Qt::TabFocus);
    // What the pane shows is not off screen.
    QVERIFY(!accessible(WindowFixture::control<QWidget>(&window, "lblCount"))->state().offscreen);
    // The progress bar of the main window has a name.
    QCOMPARE(accessible(WindowFixture::control<QWidget>(&Form1::instance(testFileSystem()), "ProgressBar1"))->text(QAccessible::Name),
             QStringLiteral("Progress"));
}

void TestAccessibility::driveChangedByKeyIsAnnounced_data()
{
    QTest::addColumn<bool>("ready");
    QTest::newRow("ready drive") << true;
    // The list goes quietly back to drive C:, and nothing has changed to be told.
    QTest::newRow("drive not ready") << false;
}

void TestAccessibility::driveChangedByKeyIsAnnounced()
{
    QFETCH(bool, ready);
    WindowFixture fixture;
    const QString root = fixture.drive.prefix() + QStringLiteral("/d_root");
    if (ready)
        QVERIFY(QDir().mkpath(root));
    fixture.drive.addDrive(QLatin1Char('D'), root);
    fixture.reinstall();
    Form1 &window = Form1::instance(testFileSystem());
    window.showWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *drives = WindowFixture::control<DriveList>(&window, "Drive1");
    QCOMPARE(drives->count(), 2);
    drives->setFocus();
    Ear ear;
    QTest::keyClick(drives, Qt::Key_Down);
    QCOMPARE(drives->currentIndex(), ready ? 1 : 0);
    QCOMPARE(WindowFixture::control<FolderList>(&window, "Dir1")->path(),
             ready ? QStringLiteral("D:\\") : QStringLiteral("C:\\FS98\\Aircraft"));
    QCOMPARE(ear.announced, ready ? QStringList{drives->itemText(1)} : QStringList());
    if (ready) {
        QTest::keyClick(drives, Qt::Key_Up);
        QCOMPARE(ear.announced, (QStringList{drives->itemText(1), drives->itemText(0)}));
    }
    QVERIFY(fixture.messages.isEmpty());
}

void TestAccessibility::folderRowsReadAsATree()
{
    WindowFixture fixture;
    for (const char *name : {"Cub", "Spitfire"})
        fixture.drive.makeFolder(QStringLiteral("FS98/Aircraft/") + QLatin1String(name));
    Form1 &window = Form1::instance(testFileSystem());
    window.showWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *folders = WindowFixture::control<FolderList>(&window, "Dir1");
    QAccessibleInterface *tree = accessible(folders);
    QCOMPARE(tree->role(), QAccessible::Tree);
    QCOMPARE(tree->text(QAccessible::Name), QStringLiteral("Folders"));

    // Each row as a reader gets it: name, level, open (expanded) or closed.
    struct Row
    {
        QString name;
        int level;
        bool expanded;
    };
    const auto check = [&](const QList<Row> &rows) {
        QCOMPARE(tree->childCount(), static_cast<int>(rows.size()));
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            QAccessibleInterface *item = tree->child(i);
            QVERIFY(item && item->isValid());
            QCOMPARE(item->role(), QAccessible::TreeItem);
            QCOMPARE(item->text(QAccessible::Name), rows.at(i).name);
            QCOMPARE(item->text(QAccessible::Description), QStringLiteral("Level %1").arg(rows.at(i).level));
            QVERIFY(item->state().expandable);
            QCOMPARE(item->state().expanded, rows.at(i).expanded);
            QCOMPARE(item->state().collapsed, !rows.at(i).expanded);
            QCOMPARE(item->parent(), tree);
            QCOMPARE(tree->indexOfChild(item), i);
            QCOMPARE(tree->childAt(item->rect().center().x(), item->rect().center().y()), item);
        }
        QCOMPARE(tree->child(static_cast<int>(rows.size())), nullptr);
    };
    check({{"c:\\", 1, true}, {"FS98", 2, true}, {"Aircraft", 3, true}, {"Cub", 4, false}, {"Spitfire", 4, false}});

    folders->setFocus();
    QTest::keyClick(folders, Qt::Key_Down); // the first subfolder, after the open ones
    QAccessibleInterface *cub = tree->focusChild();
    QVERIFY(cub && cub->state().focused && cub->state().collapsed);
    const QAccessible::Id closedCub = QAccessible::uniqueId(cub);

    // Enter opens it: the reader meets it again as an open folder one level up the rows, and
    // the row it held as a closed one is gone.
    QTest::keyClick(folders, Qt::Key_Return);
    QCOMPARE(folders->path(), QStringLiteral("C:\\FS98\\Aircraft\\Cub"));
    QCOMPARE(QAccessible::accessibleInterface(closedCub), nullptr);
    check({{"c:\\", 1, true}, {"FS98", 2, true}, {"Aircraft", 3, true}, {"Cub", 4, true}});
    cub = tree->focusChild();
    QVERIFY(cub);
    QCOMPARE(tree->indexOfChild(cub), 3);
    QVERIFY(cub->state().expanded && cub->state().selected && cub->state().focused);
}

void TestAccessibility::photoIsDescribed_data()
{
    QTest::addColumn<bool>("photo");
    QTest::newRow("photo") << true;
    QTest::newRow("no photo") << false;
}

void TestAccessibility::photoIsDescribed()
{
    QFETCH(bool, photo);
    WindowFixture fixture;
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.cfg"), "[fltsim]\r\ntitle=Cub\r\n");
    if (photo) {
        QImage picture(40, 12, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(fixture.drive.host(QStringLiteral("FS98/Aircraft/Cub/aircraft.bmp")), "BMP"));
    }
    Form1 &window = Form1::instance(testFileSystem());
    window.showWindow();
    auto *image = WindowFixture::control<QLabel>(&window, "Image1");
    QAccessibleInterface *picture = accessible(image);
    QCOMPARE(picture->text(QAccessible::Name), QStringLiteral("Aircraft photo"));
    QCOMPARE(picture->text(QAccessible::Description), QStringLiteral("No photo shown"));
    WindowFixture::control<FolderList>(&window, "Dir1")->setPath(QStringLiteral("C:\\FS98\\Aircraft\\Cub"));
    Ear ear;
    WindowFixture::clickEntry(WindowFixture::control<FileList>(&window, "File1"), QStringLiteral("aircraft.cfg"));
    QCOMPARE(image->isVisible(), photo);
    const QString shown = photo ? QStringLiteral("Photo shown") : QStringLiteral("No photo shown");
    QCOMPARE(picture->text(QAccessible::Description), shown);
    // The focus stays on the file list: the reader hears it with the title.
    QCOMPARE(ear.announced, QStringList{QStringLiteral("Cub. ") + shown});
}

void TestAccessibility::resetTellsWhatTheWindowShowsNow()
{
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    fixture.drive.writeFile(QStringLiteral("FS98/AIRCRAFT/A/aircraft.cfg"), "x\r\ny\r\n");
    Form1::instance(testFileSystem());
    Invent &window = Invent::instance(testFileSystem());
    window.showWindow();
    auto *search = WindowFixture::control<QPushButton>(&window, "cmdSearch");
    QTest::mouseClick(search, Qt::LeftButton);
    Ear ear;
    QTest::mouseClick(search, Qt::LeftButton);
    QCOMPARE(search->text(), QStringLiteral("View"));
    QVERIFY(WindowFixture::control<QWidget>(&window, "Picture1")->isVisible());
    QCOMPARE(ear.announced, QStringList{"Results cleared. Folders shown: C:\\FS98\\AIRCRAFT. View"});
}

void TestAccessibility::searchIsToldOnce_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("to its end") << false;
    QTest::newRow("cancelled") << true;
}

void TestAccessibility::searchIsToldOnce()
{
    // The focus stays on the search button while a search runs: the reader is told once that
    // it started, and once that it ended, how and with what count, however many folders and
    // entries go by.
    QFETCH(bool, cancel);
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    for (int i = 0; i < 60; ++i)
        fixture.drive.writeFile(QStringLiteral("FS98/AIRCRAFT/A%1/aircraft.cfg").arg(i), "x\r\ny\r\n");
    Form1::instance(testFileSystem());
    Invent &window = Invent::instance(testFileSystem());
    window.showWindow();
    auto *exit = WindowFixture::control<QPushButton>(&window, "cmdExit");
    Ear ear;
    // The first round of events in the walk clicks Cancel.
    if (cancel)
        QTimer::singleShot(0, exit, [exit] { QTest::mouseClick(exit, Qt::LeftButton); });
    QTest::mouseClick(WindowFixture::control<QPushButton>(&window, "cmdSearch"), Qt::LeftButton);
    QCOMPARE(ear.announced.size(), 2);
    QCOMPARE(ear.announced.first(), QStringLiteral("Searching C:\\FS98\\AIRCRAFT"));
    const QString count = WindowFixture::control<QLabel>(&window, "lblCount")->text().trimmed();
    QVERIFY(!cancel || count.toInt() < 60);
    QCOMPARE(ear.announced.last(), (cancel ? QStringLiteral("Search cancelled. ") : QString())
                                       + QStringLiteral("Aircraft Detected : %1. Reset").arg(count));
}

void TestAccessibility::hintReadsWhole()
{
    WindowFixture fixture;
    Form1::instance(testFileSystem());
    Invent &window = Invent::instance(testFileSystem());
    window.showWindow();
    auto *hint = WindowFixture::control<TextBox>(&window, "Text1");
    // The box shows the hint as it is, line breaks included, and wraps it; the reader gets all
    // of it as the line the caret is on wherever the caret is in it, the backslash kept, and
    // no name that would have it spoken twice.
    QVERIFY(hint->text().endsWith(QLatin1String("click view !\r\n")));
    const QString whole = QStringLiteral("When selecting a folder, you need not select an individual aircraft folder. "
                                         "Instead just point to the FS98\\aircraft folder and click view !\n");
    QAccessibleInterface *box = accessible(hint);
    QCOMPARE(box->text(QAccessible::Name), QString());
    QAccessibleTextInterface *text = box->textInterface();
    QVERIFY(text);
    QVERIFY(box->state().readOnly);
    for (const int offset : {0, 60, 90, int(whole.size()) - 2}) {
        int start = -1;
        int end = -1;
        QCOMPARE(text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end), whole);
        QCOMPARE(start, 0);
        QCOMPARE(end, whole.size());
    }
    // The caret and a selection made through the reader are the box's own.
    text->setSelection(0, 5, 14);
    QCOMPARE(hint->textCursor().selectedText(), QStringLiteral("selecting"));
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 5);
    QCOMPARE(end, 14);
    QCOMPARE(text->cursorPosition(), 14);
}

void TestAccessibility::altTellsTheMenuBarEntry()
{
    WindowFixture fixture;
    Form1 &window = Form1::instance(testFileSystem());
    window.showWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(WindowFixture::focusName(), QStringLiteral("Drive1"));
    Ear ear;
    // Alt alone, pressed and let go: the menu bar takes the keyboard, its first entry lit.
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Alt);
    QVERIFY(window.menuBar()->hasFocus());
    QCOMPARE(window.menuBar()->activeAction()->text(), QStringLiteral("About"));
    QCOMPARE(ear.focused, QStringList{"About"});
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Escape);
    QCOMPARE(WindowFixture::focusName(), QStringLiteral("Drive1"));
    // F10 lights its entry after the menu bar has the keyboard, and Qt tells that itself.
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_F10);
    QVERIFY(window.menuBar()->hasFocus());
    QCOMPARE(ear.focused, QStringList{"About"});
}

void TestAccessibility::menuBarGivesTheFocusBack_data()
{
    QTest::addColumn<bool>("inventory");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    for (const int key : {int(Qt::Key_Alt), int(Qt::Key_F10)}) {
        const char *name = key == Qt::Key_Alt ? "Alt" : "F10";
        for (const char *control : {"Dir1", "File1", "Command3", "Command4"})
            QTest::addRow("main window, %s, %s", control, name) << false << control << key;
        for (const char *control : {"cmdExit", "dirList", "drvList", "cmdSearch"})
            QTest::addRow("inventory, %s, %s", control, name) << true << control << key;
    }
}

void TestAccessibility::menuBarGivesTheFocusBack()
{
    // A key that puts the keyboard on the menu bar by mistake, then Esc: the keyboard is where
    // it was, so that the next Enter acts on the same control.
    QFETCH(bool, inventory);
    QFETCH(QString, control);
    QFETCH(int, key);
    WindowFixture fixture;
    ProgramWindow *window = &Form1::instance(testFileSystem());
    if (inventory)
        window = &Invent::instance(testFileSystem());
    window->showWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto *widget = window->findChild<QWidget *>(control);
    QVERIFY(widget);
    widget->setFocus(Qt::TabFocusReason);
    QCOMPARE(WindowFixture::focusName(), control);
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key(key));
    QVERIFY(window->menuBar()->hasFocus());
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Escape);
    QCOMPARE(WindowFixture::focusName(), control);
    // Alt again leaves it as well, through Qt's own menu bar.
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key(key));
    QVERIFY(window->menuBar()->hasFocus());
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key(key));
    QCOMPARE(WindowFixture::focusName(), control);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
