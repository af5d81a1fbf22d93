#include "cappedlist.h"
#include "cappedlistaccessible.h"
#include "filelist.h"
#include "folderlist.h"
#include "readerevents.h"
#include "windowfixture.h"

#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>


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
    void fullListBuildsOnlyTheRowsAskedFor();
    void addedRowsAreAnnouncedInBatches();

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
    QTest::newRow("enabled") << "aircraft.cfg" << QByteArray("Piper J-3 Cub") << "Piper J-3 Cub";
    QTest::newRow("parked") << "aircraft.dis" << QByteArray("Piper J-3 Cub") << " title=Piper J-3 Cub ";
    QTest::newRow("other letter case") << "Aircraft.Cfg" << QByteArray("Piper J-3 Cub") << "Aircraft.Cfg";
    // A title is text, letter for letter, never markup.
    QTest::newRow("markup") << "aircraft.cfg" << QByteArray("<b>Bold</b> Cub") << "<b>Bold</b> Cub";
    QTest::newRow("markup, parked") << "aircraft.dis" << QByteArray("Piper <i>Cub</i>") << " title=Piper <i>Cub</i> ";
    QTest::newRow("line break tag") << "aircraft.cfg" << QByteArray("Cub<br>Mk II") << "Cub<br>Mk II";
}

void TestAccessibility::titleLabelReadsItsText()
{
    QFETCH(QString, stored);
    QFETCH(QByteArray, titleItem);
    QFETCH(QString, read);
    WindowFixture fixture;
    fixture.drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/") + stored, "[fltsim]\r\ntitle=" + titleItem + "\r\n");
    Form1 &window = Form1::instance();
    window.showWindow();
    auto *label = WindowFixture::control<QLabel>(&window, "Label1");
    QAccessibleInterface *title = accessible(label);
    QCOMPARE(title->text(QAccessible::Name), QString());
    QCOMPARE(title->text(QAccessible::Description), QStringLiteral("Aircraft title"));
    // A drop-down list reads as its current entry; what it is for is in its description.
    QCOMPARE(accessible(WindowFixture::control<QWidget>(&window, "Drive1"))->text(QAccessible::Description),
             QStringLiteral("Drive"));

    WindowFixture::control<FolderList>(&window, "Dir1")->setPath(QStringLiteral("C:\\FS98\\Aircraft\\Cub"));
    WindowFixture::clickEntry(WindowFixture::control<FileList>(&window, "File1"), stored);
    QCOMPARE(title->text(QAccessible::Name), read);
    QCOMPARE(title->text(QAccessible::Description), QStringLiteral("Aircraft title"));
}

void TestAccessibility::resultListReadsAsAList()
{
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    fixture.drive.writeFile(QStringLiteral("FS98/AIRCRAFT/A/aircraft.cfg"), "x\r\ny\r\n");
    fixture.drive.writeFile(QStringLiteral("FS98/AIRCRAFT/B/aircraft.dis"), "x\r\ny\r\n");
    fixture.drive.writeFile(QStringLiteral("FS98/AIRCRAFT/B/X/aircraft.cfg"), "x\r\ny\r\n");
    Form1::instance();
    Invent &window = Invent::instance();
    window.showWindow();
    QTest::mouseClick(WindowFixture::control<QPushButton>(&window, "cmdSearch"), Qt::LeftButton);

    QAccessibleInterface *count = accessible(WindowFixture::control<QLabel>(&window, "lblCount"));
    QCOMPARE(count->text(QAccessible::Name), QStringLiteral(" 3"));
    QCOMPARE(count->text(QAccessible::Description), QStringLiteral("Aircraft count"));

    auto *found = WindowFixture::control<CappedList>(&window, "lstFoundFiles");
    QAccessibleInterface *list = accessible(found);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Aircraft found"));
    QCOMPARE(list->childCount(), 3);
    const QStringList expected = {QStringLiteral("C:\\FS98\\AIRCRAFT\\B\\X\\aircraft.cfg"),
                                  QStringLiteral("C:\\FS98\\AIRCRAFT\\B\\aircraft.dis"),
                                  QStringLiteral("C:\\FS98\\AIRCRAFT\\A\\aircraft.cfg")};
    for (int row = 0; row < 3; ++row) {
        QAccessibleInterface *item = list->child(row);
        QVERIFY(item && item->isValid());
        QCOMPARE(item->role(), QAccessible::ListItem);
        QCOMPARE(item->text(QAccessible::Name), expected.at(row));
        QCOMPARE(item->parent(), list);
        QCOMPARE(list->indexOfChild(item), row);
        QVERIFY(!item->state().selected);
        QVERIFY(!item->state().offscreen);
        QCOMPARE(list->childAt(item->rect().center().x(), item->rect().center().y()), item);
    }
    QCOMPARE(list->child(3), nullptr);

    found->setFocus();
    QTest::keyClick(found, Qt::Key_End);
    QVERIFY(list->child(2)->state().selected);
    QVERIFY(!list->child(0)->state().selected);
    QCOMPARE(list->focusChild(), list->child(2));

    // The reset empties the list; the rows a reader held go with it.
    const QAccessible::Id held = QAccessible::uniqueId(list->child(0));
    QTest::mouseClick(WindowFixture::control<QPushButton>(&window, "cmdSearch"), Qt::LeftButton);
    QCOMPARE(list->childCount(), 0);
    QCOMPARE(list->child(0), nullptr);
    QCOMPARE(QAccessible::accessibleInterface(held), nullptr);
}

void TestAccessibility::fullListBuildsOnlyTheRowsAskedFor()
{
    CappedList list;
    list.resize(300, 200);
    for (int i = 0; i < CappedList::kClassicCapacity; ++i)
        list.addEntry(QStringLiteral("C:\\FS98\\Aircraft\\%1\\aircraft.cfg").arg(i));
    auto *iface = dynamic_cast<CappedListAccessible *>(accessible(&list));
    QVERIFY(iface);
    QCOMPARE(iface->childCount(), 32767);
    QAccessibleInterface *last = iface->child(32766);
    QVERIFY(last);
    QCOMPARE(last->text(QAccessible::Name), QStringLiteral("C:\\FS98\\Aircraft\\32766\\aircraft.cfg"));
    QVERIFY(last->state().offscreen);
    QCOMPARE(iface->child(32766), last); // kept by row
    QCOMPARE(iface->indexOfChild(last), 32766);
    QCOMPARE(iface->builtRowCount(), 1);
}

void TestAccessibility::addedRowsAreAnnouncedInBatches()
{
    CappedList list;
    list.resize(300, 200);
    // What a reader is told: the row each "row added" notice of the list names.
    QList<int> announced;
    ReaderEvents::setListener([&](QAccessibleEvent *event) {
        QAccessibleInterface *row = event->accessibleInterface();
        if (event->type() == QAccessible::ObjectCreated && row && row->parent() && row->parent()->object() == &list)
            announced.append(row->parent()->indexOfChild(row));
    });
    const auto stopListening = qScopeGuard([] { ReaderEvents::setListener({}); });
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
    Form1::instance();
    Invent &window = Invent::instance();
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
    QCOMPARE(accessible(WindowFixture::control<QWidget>(&Form1::instance(), "ProgressBar1"))->text(QAccessible::Name),
             QStringLiteral("Progress"));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
