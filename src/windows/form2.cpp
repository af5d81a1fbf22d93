/*
 * Builds the about window: the constructor joins each of three fixed lists into one text, gives
 * each text its own box, then sets the tab order and the first focus. The lists are static, so
 * they must be filled before a Form2 is constructed. No OK button is made here, unlike in Form5
 * and HelpForm.
 */
#include "form2.h"

#include "textbox.h"

// Each entry ends up as its own line, since lines() adds CR LF after it, so a sentence may run
// over several entries. Raw literals keep the quotes and backslashes of the folder path as typed.
// The last entry, 19 spaces, still adds a line at the end.
const QStringList Form2::kText1Lines = {
    QStringLiteral("Aircraft Stowbay is a simple, basic utility that is easy to use."),
    QStringLiteral("To temporarily disable aircraft just select the drive and "),
    QStringLiteral("folder where your  aircraft are located. This is usually "),
    QStringLiteral(R"("c:\program files\microsoft games\flight simulator\aircraft\")"),
    QStringLiteral("Click on folder of the aircraft that you wish to disable or "),
    QStringLiteral(R"(enable. If a file "aircraft.cfg" is displayed, select it and click )"),
    QStringLiteral("the STOWBAY Aircraft button and the aircraft will be parked"),
    QStringLiteral(R"(in the stowbay away from FS98.  If a file "aircraft.dis" is listed, )"),
    QStringLiteral("click the Enable button to bring the aircraft back out of the"),
    QStringLiteral("stowbay and ready for use once again."),
    QStringLiteral("These files MUST be located in the typical FS98 aircraft "),
    QStringLiteral("folder shown above as Qo will only work on those aircraft "),
    QStringLiteral(R"(files stored under "c:\program files\microsoft games\flight )"),
    QStringLiteral(R"(simulator\aircraft\" !!)"),
    QString(19, QLatin1Char(' ')),
};

const QStringList Form2::kText2Lines = {
    QStringLiteral("Qo is a simple, no frills, easy to use"),
    QStringLiteral("utility to disable FS98 aircraft until you are"),
    QStringLiteral("once again ready to use them, at which"),
    QStringLiteral("time they can be re-enabled just as easily."),
};

const QStringList Form2::kText3Lines = {
    QStringLiteral("Qo"),
    QStringLiteral("v1.1"),
    QStringLiteral("Aircraft Stowbay"),
    QStringLiteral("Free to use and share."),
    QStringLiteral("Provided as is, without warranty."),
    QStringLiteral("Questions? See the README"),
};

Form2::Form2() : InfoWindow("Form2")
{
    setWindowTitle(QStringLiteral("About AIRCRAFT STOWBAY"));
    setFrame(this, Frame::FixedDialog, false);
    setClientArea(this, 1455, 1875, 5640, 5745);
    // The same colour is the background of text3 and text2, so those boxes blend into the window;
    // text1 stands out on black.
    setPaneBackground(this, 0x004040);

    TextBox *text3 = makeText("Text3", lines(kText3Lines), 1080, 3120, 3495, 1575);
    setColours(text3, 0xFFFFFF, 0x004040);
    text3->setFont(namedFont(QStringLiteral("MS Sans Serif"), 9.75));
    text3->setBorder(true);
    text3->setCentred(true);
    // Its top at 4680 is 15 units above the bottom of text3 (3120 + 1575 = 4695). Created later,
    // it is stacked above text3 in that strip.
    TextBox *text2 = makeText("Text2", lines(kText2Lines), 360, 4680, 4695, 1095);
    setColours(text2, 0x00FF00, 0x004040);
    text2->setFont(namedFont(QStringLiteral("MS Sans Serif"), 9.75, true));
    text2->setCentred(true);
    TextBox *text1 = makeText("Text1", lines(kText1Lines), 120, 120, 5415, 2895);
    setColours(text1, 0x00C0C0, 0x000000);
    text1->setFont(namedFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    // Without this, Tab would follow the order of creation and go from text3 to text1.
    setTabChain({text1, text2, text3});
    setFirstFocus(text1);
}
