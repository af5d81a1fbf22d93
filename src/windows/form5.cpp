/*
 * Builds the window that explains how to make aircraft photos. The constructor lays out a note, an
 * OK button and a large instructions box that overlap, so the order in which they are stacked
 * matters as much as their positions. InfoWindow supplies the text joining, the hiding on OK and
 * the focus on opening.
 */
#include "form5.h"

#include "textbox.h"

// The breaks are made by hand for a fixed-width font: an entry is one line, and its trailing
// spaces are kept. Entries of nothing but spaces separate the sections.
const QStringList Form5::kText1Lines = {
    QStringLiteral(" "),
    QStringLiteral("Using photos for each of your aircraft not only"),
    QStringLiteral("looks cool, but it can reduce confusion in case"),
    QStringLiteral("you forget which aircraft is which simply by "),
    QStringLiteral("going on the aircraft's folder name!"),
    QStringLiteral("  "),
    QStringLiteral("While in FS98, select the aircraft that you wish "),
    QStringLiteral("to use."),
    QStringLiteral("Next select the outside view (spot plane)."),
    QStringLiteral("While viewing your plane from outside, hold the"),
    QStringLiteral(R"("ALT" key and hit the "Print Screen" key at the)"),
    QStringLiteral("same time. This will send the photo to your clip"),
    QStringLiteral("board."),
    QStringLiteral(R"(Load a paint program such as "Paint Shop Pro" and )"),
    QStringLiteral(R"(use the "edit" "paste as new image" selections )"),
    QStringLiteral("and the photo will be loaded as a new image in "),
    QStringLiteral("your paint program."),
    QStringLiteral("Resize the photo to no more than 320x200 pixels"),
    QStringLiteral(R"(and save as "aircraft.bmp".)"),
    QStringLiteral(R"(The file must be saved as "aircraft.bmp" and MUST )"),
    QStringLiteral("be saved in the folder for that particular "),
    QStringLiteral("aircraft !!"),
    QStringLiteral(R"(Each aircraft folder containing an "aircraft.bmp" )"),
    QStringLiteral("photo will display that photo upon your selecting "),
    QStringLiteral("the aircraft.cfg or aircraft.dis from within Qo."),
    QStringLiteral("   "),
    QStringLiteral("If the photo is saved as too large a size, it will"),
    QStringLiteral(R"(be "clipped" and only a portion will appear)"),
    QStringLiteral("in the photo area."),
};

const QString Form5::kText2Line =
    QStringLiteral("See your FS98 help files for more information on taking photos...");

Form5::Form5() : InfoWindow("Form5")
{
    setWindowTitle(QStringLiteral("Aircraft PHOTOS (How to use them)"));
    setFrame(this, Frame::FixedSingle);
    setClientArea(this, 1320, 1200, 5775, 6585);
    setPaneBackground(this, 0x000040);

    // The single line is wrapped in a list so that it passes through lines() and gets its CR LF
    // like the longer texts.
    TextBox *text2 = makeText("Text2", lines({kText2Line}), 0, 6240, 4695, 375);
    setColours(text2, 0xFFFF00, 0x000040);
    text2->setFont(namedFont(QStringLiteral("MS Sans Serif"), 8.25));
    QPushButton *command1 = makeOkButton("Command1", 4680, 6000, 855, 495);
    command1->setFont(namedFont(QStringLiteral("Comic Sans MS"), 12, true));
    // At 6735 by 7575 it exceeds the client area of 5775 by 6585, and as the last control created
    // it would lie above the other two.
    TextBox *text1 = makeText("Text1", lines(kText1Lines), 0, 0, 6735, 7575);
    setColours(text1, 0x80FFFF, 0x000040);
    text1->setFont(namedFont(QStringLiteral("Courier New"), 8.25));
    text1->setBorder(true);
    // The instructions box is larger than the window and covers the button and the note;
    // those two are drawn on top so that both stay in sight and the button can be clicked.
    text2->raise();
    // Raised after text2 because they overlap too: the note reaches 4695 across while the button
    // starts at 4680. The later raise puts the button on top.
    command1->raise();
    // Tab goes from the instructions to the button and then to the note, which differs from both
    // the creation and the stacking order.
    setTabChain({text1, command1, text2});
    setFirstFocus(text1);
}
