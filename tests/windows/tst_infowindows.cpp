/*
 * Exercises the program's windows through Qt Test: exact text contents, read-only behaviour, menu
 * entries, icons, buttons, geometry, Tab order and picture scaling. Tests that touch a window
 * first build a WindowFixture on the stack, then reach the window through its static instance()
 * function and look up its controls by object name. Data-driven tests carry window and control
 * names as strings, which window() and WindowFixture::control turn into objects. Expected values
 * are literal, so a change to a caption, a text line or a size in the program has to be matched
 * here.
 */
#include "textbox.h"
#include "windowfixture.h"

#include <QAccessible>
#include <QTextBlock>
#include <QMenuBar>
#include <QPushButton>

class TestInfoWindows : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test. The downcast holds because QTEST_MAIN creates
    // a QApplication in a widgets test.
    void initTestCase() { Program::initialize(*static_cast<QApplication *>(QCoreApplication::instance())); }
    void texts_data();
    void texts();
    void textsCannotBeChanged();
    void textsEndWithTheirLineBreak_data();
    void textsEndWithTheirLineBreak();
    void menuOpensOneWindowEach();
    void everyWindowShowsTheProgramsIcon();
    void picturesAreDrawnAtTheScreensScale();
    void okHides();
    void helpResizesWithoutMovingItsButton();
    void opensWithTheFocusOnText1_data();
    void opensWithTheFocusOnText1();

private:
    // Any name without a branch here yields HelpForm, so a further window needs its own branch
    // before a data row can name it. Callers write TestInfoWindows::window because QFETCH gives
    // them a local variable called window that hides this function.
    static QWidget *window(const QString &name)
    {
        if (name == QLatin1String("Form1"))
            return &Form1::instance(testFileSystem());
        if (name == QLatin1String("Invent"))
            return &Invent::instance(testFileSystem());
        if (name == QLatin1String("Form2"))
            return &Form2::instance();
        if (name == QLatin1String("Form5"))
            return &Form5::instance();
        return &HelpForm::instance();
    }
};

// The line column counts from 1, and lineCount leaves out the empty piece after the final line
// break. Several rows pin down blanks that are easily lost when a text is edited.
void TestInfoWindows::texts_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("text");
    QTest::newRow("about, path in quotes") << "Form2" << "Text1" << 15 << 4
        << R"("c:\program files\microsoft games\flight simulator\aircraft\")";
    QTest::newRow("about, two blanks kept") << "Form2" << "Text1" << 15 << 8
        << R"(in the stowbay away from FS98.  If a file "aircraft.dis" is listed, )";
    QTest::newRow("about, line of blanks") << "Form2" << "Text1" << 15 << 15 << QString(19, QLatin1Char(' '));
    QTest::newRow("about, summary") << "Form2" << "Text2" << 4 << 4 << "time they can be re-enabled just as easily.";
    QTest::newRow("about, version") << "Form2" << "Text3" << 6 << 2 << "v1.1";
    QTest::newRow("photos, first line") << "Form5" << "Text1" << 29 << 1 << " ";
    QTest::newRow("photos, quotes") << "Form5" << "Text1" << 29 << 11
        << R"("ALT" key and hit the "Print Screen" key at the)";
    QTest::newRow("photos, last line") << "Form5" << "Text1" << 29 << 29 << "in the photo area.";
    QTest::newRow("photos, note") << "Form5" << "Text2" << 1 << 1
        << "See your FS98 help files for more information on taking photos...";
    QTest::newRow("help, trailing blanks") << "HelpForm" << "Text1" << 16 << 2
        << QStringLiteral(R"(through the FS98\Aircraft folders and display a list)") + QString(35, QLatin1Char(' '));
    QTest::newRow("help, reset") << "HelpForm" << "Text1" << 16 << 11
        << R"(To start a new search just click on the "reset" button.)";
}

void TestInfoWindows::texts()
{
    QFETCH(QString, window);
    QFETCH(QString, box);
    QFETCH(int, lineCount);
    QFETCH(int, line);
    QFETCH(QString, text);
    WindowFixture fixture;
    auto *textBox = WindowFixture::control<TextBox>(TestInfoWindows::window(window), qPrintable(box));
    // Checked before the chop below, which would otherwise cut two characters of real text.
    QVERIFY(textBox->text().endsWith(QStringLiteral("\r\n")));
    // Without dropping the final break, split would add an empty last element, and a text of 15
    // lines would count as 16.
    const QStringList lines = textBox->text().chopped(2).split(QStringLiteral("\r\n"));
    // A wrong count ends the test here, before at() is asked for a line that may not exist.
    QCOMPARE(lines.size(), lineCount);
    QCOMPARE(lines.at(line - 1), text);
}

void TestInfoWindows::textsCannotBeChanged()
{
    WindowFixture fixture;
    Form2::instance().showWindow();
    auto *text1 = WindowFixture::control<TextBox>(&Form2::instance(), "Text1");
    // Both forms are kept: text() has CRLF line breaks, toPlainText() is what the editor's
    // document holds. Typing must alter neither.
    const QString before = text1->text();
    const QString shown = text1->toPlainText();
    text1->setFocus();
    QTest::keyClicks(text1, QStringLiteral("typed"));
    QTest::keyClick(text1, Qt::Key_Delete);
    QCOMPARE(text1->text(), before);
    QCOMPARE(text1->toPlainText(), shown);
    // Read-only must not mean inert: the text can still be selected.
    text1->selectAll();
    QVERIFY(text1->textCursor().hasSelection());
}

void TestInfoWindows::textsEndWithTheirLineBreak_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("about, blanks last") << "Form2" << "Text1" << QString(19, QLatin1Char(' '));
    QTest::newRow("about, centred") << "Form2" << "Text3" << "Questions? See the README";
    QTest::newRow("photos") << "Form5" << "Text1" << "in the photo area.";
    QTest::newRow("photos, one line") << "Form5" << "Text2"
        << "See your FS98 help files for more information on taking photos...";
    QTest::newRow("help") << "HelpForm" << "Text1" << QString(31, QLatin1Char(' ')) + kMakerNotice;
    QTest::newRow("no-photo notice") << "Form1" << "Text4" << "without photo..";
    // The two literals join into one long line. However the box wraps it, it stays a single text
    // block, which the block checks rely on.
    QTest::newRow("inventory hint") << "Invent" << "Text1"
        << "When selecting a folder, you need not select an individual aircraft folder. Instead "
           "just point to the FS98\\aircraft folder and click view !";
}

// The text shown and read out keeps the final line break: Ctrl+End reaches the empty line
// after the last line, and a screen reader's text ends with the break.
void TestInfoWindows::textsEndWithTheirLineBreak()
{
    QFETCH(QString, window);
    QFETCH(QString, box);
    QFETCH(QString, lastLine);
    WindowFixture fixture;
    auto *textBox = WindowFixture::control<TextBox>(TestInfoWindows::window(window), qPrintable(box));
    QVERIFY(textBox->text().endsWith(lastLine + QStringLiteral("\r\n")));

    textBox->setFocus();
    QTest::keyClick(textBox, Qt::Key_End, Qt::ControlModifier);
    const QTextCursor end = textBox->textCursor();
    QVERIFY(end.atEnd());
    // The final break opens one more block with nothing in it, and the cursor has to land there,
    // not at the end of lastLine.
    QVERIFY(end.block().text().isEmpty());
    QCOMPARE(end.block().previous().text(), lastLine);
    // Block numbers start at 0, so the last block's number equals the number of breaks: 15 lines
    // with 15 breaks give blocks 0 to 15, and the cursor is in block 15.
    QCOMPARE(end.block().blockNumber(), int(textBox->text().count(QStringLiteral("\r\n"))));

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(textBox);
    QVERIFY(accessible && accessible->textInterface());
    QAccessibleTextInterface *read = accessible->textInterface();
    const QString readOut = read->text(0, read->characterCount());
    // The accessible text has one character per break where text() has two. The replacement works
    // on a temporary copy, since QString::replace changes the string in place.
    QCOMPARE(readOut, QString(textBox->text()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QCOMPARE(read->cursorPosition(), read->characterCount());
}

void TestInfoWindows::menuOpensOneWindowEach()
{
    WindowFixture fixture;
    Form1 &main = Form1::instance(testFileSystem());
    main.showWindow();
    // Each entry is triggered twice, so that a second trigger that opened another window would
    // show up in the counts below.
    for (const char *entry : {"About", "About", "Photos", "Photos"})
        main.findChild<QAction *>(QLatin1String(entry))->trigger();
    Invent::instance(testFileSystem()).findChild<QAction *>(QStringLiteral("Help"))->trigger();
    Invent::instance(testFileSystem()).findChild<QAction *>(QStringLiteral("Help"))->trigger();
    QMap<QString, int> shown;
    // Adding the bool counts visible windows per object name: a hidden one adds 0, and two visible
    // windows of the same name would give 2.
    for (QWidget *top : QApplication::topLevelWidgets())
        shown[top->objectName()] += top->isVisible();
    QCOMPARE(shown.value(QStringLiteral("Form2")), 1);
    QCOMPARE(shown.value(QStringLiteral("Form5")), 1);
    QCOMPARE(shown.value(QStringLiteral("HelpForm")), 1);
    QVERIFY(main.isVisible()); // the main window stays up and usable
    QVERIFY(Form2::instance().findChildren<QPushButton *>().isEmpty());
}

void TestInfoWindows::everyWindowShowsTheProgramsIcon()
{
    WindowFixture fixture;
    // QIcon has no equality operator, so icons are compared by the pixels they render at 32 by 32.
    const QImage program = programIcon().pixmap(32, 32).toImage();
    const QList<QWidget *> windows = {&Form1::instance(testFileSystem()), &Form2::instance(), &Form3::instance(),
                                      &Form4::instance(), &Form5::instance(), &HelpForm::instance()};
    for (QWidget *shown : windows)
        QVERIFY2(shown->windowIcon().pixmap(32, 32).toImage() == program, qPrintable(shown->objectName()));
    // The inventory window has an icon of its own.
    const QImage inventory = Invent::instance(testFileSystem()).windowIcon().pixmap(32, 32).toImage();
    // A missing icon would also differ from the program's, so the comparison below proves
    // something only once this has passed.
    QVERIFY(!inventory.isNull());
    QVERIFY(inventory != program);
}

void TestInfoWindows::okHides()
{
    WindowFixture fixture;
    Form5::instance().showWindow();
    HelpForm::instance().showWindow();
    QTest::mouseClick(WindowFixture::control<QPushButton>(&Form5::instance(), "Command1"), Qt::LeftButton);
    QTest::mouseClick(WindowFixture::control<QPushButton>(&HelpForm::instance(), "HelpFormOK"), Qt::LeftButton);
    QVERIFY(!Form5::instance().isVisible());
    QVERIFY(!HelpForm::instance().isVisible());
    // Showing the window again proves that the button only hid it and left it usable.
    Form5::instance().showWindow();
    QVERIFY(Form5::instance().isVisible());
    QCOMPARE(fixture.ends, 0);
}

void TestInfoWindows::helpResizesWithoutMovingItsButton()
{
    WindowFixture fixture;
    HelpForm &help = HelpForm::instance();
    help.showWindow();
    auto *ok = WindowFixture::control<QPushButton>(&help, "HelpFormOK");
    auto *text1 = WindowFixture::control<TextBox>(&help, "Text1");
    QCOMPARE(help.size(), QSize(253, 296));
    help.resize(500, 500);
    // Confirms that the resize took effect; if the window had refused it, the unchanged positions
    // below would prove nothing.
    QCOMPARE(help.size(), QSize(500, 500));
    QCOMPARE(ok->geometry(), QRect(96, 256, 65, 25));
    // The text box is 393 wide in a window that opens 253 wide, so its right part is cut off until
    // the window is widened. Its size does not follow the window.
    QCOMPARE(text1->geometry(), QRect(0, 0, 393, 241));
}

// Each chain lists the controls in Tab order, starting with the one that has the focus on opening.
void TestInfoWindows::opensWithTheFocusOnText1_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("chain");
    QTest::newRow("about") << "Form2" << QStringList{"Text1", "Text2", "Text3"};
    QTest::newRow("photos") << "Form5" << QStringList{"Text1", "Command1", "Text2"};
    QTest::newRow("help") << "HelpForm" << QStringList{"Text1", "HelpFormOK"};
}

void TestInfoWindows::opensWithTheFocusOnText1()
{
    QFETCH(QString, window);
    QFETCH(QStringList, chain);
    WindowFixture fixture;
    Form1::instance(testFileSystem()).showWindow();
    // The cast is unchecked. It relies on the rows naming only windows derived from InfoWindow,
    // although window() can return others.
    auto *info = static_cast<InfoWindow *>(TestInfoWindows::window(window));
    info->showWindow();
    // The key clicks below name no widget and go to whatever has the focus, so the window must be
    // active first.
    QVERIFY(QTest::qWaitForWindowActive(info));
    QCOMPARE(WindowFixture::focusName(), QStringLiteral("Text1"));
    // Tab runs through the chain and comes back to the start.
    for (const QString &name : chain.mid(1) + chain.mid(0, 1)) {
        // The chain is rotated by one: Text1, Command1, Text2 is expected as Command1, Text2,
        // Text1. The loop therefore ends on Text1, where the Enter below is typed.
        QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Tab);
        QCOMPARE(WindowFixture::focusName(), name);
    }
    // Enter in the text closes nothing.
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Return);
    QVERIFY(info->isVisible());

    // Left elsewhere, the focus is back on the text when the window opens again.
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Tab);
    // The window's own focusWidget() is the child it remembers, whether or not the window is
    // active, so the check after reopening needs no wait for activation.
    QCOMPARE(info->focusWidget()->objectName(), chain.at(1));
    info->hide();
    info->showWindow();
    QCOMPARE(info->focusWidget()->objectName(), QStringLiteral("Text1"));
}

void TestInfoWindows::picturesAreDrawnAtTheScreensScale()
{
    // At 200 % a picture is drawn from its drawing with twice the pixels, not the 100 % one
    // with each pixel doubled; it keeps its size in the window's own units.
    for (const char *name : {"stowbayed.svg", "ramp.svg", "stowbay.svg"}) {
        const QSize size(120, 60);
        const QImage single = programPicture(QLatin1String(name), size).toImage();
        const QPixmap sharp = programPicture(QLatin1String(name), size, 2.0);
        QCOMPARE(sharp.deviceIndependentSize().toSize(), size);
        // 120 by 60 units at scale 2.0 make 240 by 120 pixels.
        QCOMPARE(sharp.size(), size * 2);
        // The fast transformation repeats pixels without smoothing, which gives exactly the coarse
        // enlargement the sharp picture must differ from.
        const QImage doubled = single.scaled(size * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Both images get the same format, because images of different formats can compare unequal
        // even when they look alike.
        QImage drawn = sharp.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(1.0);
        QVERIFY2(drawn != doubled, name);
    }
    // The icon holds a drawing for each size a desktop asks for, the large ones too.
    const QIcon icon = programIcon();
    QVERIFY(icon.availableSizes().contains(QSize(64, 64)));
    // QIcon may return a pixmap smaller than requested but does not enlarge one, so the full 64 by
    // 64 shows that a large enough drawing exists.
    QCOMPARE(icon.pixmap(QSize(64, 64)).size(), QSize(64, 64));
}

// Creates the application and runs the private slots as tests. The moc include after it is needed
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestInfoWindows)
#include "tst_infowindows.moc"
