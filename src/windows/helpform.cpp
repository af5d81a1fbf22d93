/*
 * Builds the help window for the inventory tool, opened from the Help menu of Invent. One list of
 * lines fills a text box, and an OK button below it hides the window.
 */
#include "helpform.h"

#include "textbox.h"

// The padding is part of the text: 35 spaces follow the second line, and 31 spaces push the
// closing notice to the right.
const QStringList HelpForm::kText1Lines = {
    QStringLiteral("This is the Inventory Tool. It will allow you to search"),
    QStringLiteral(R"(through the FS98\Aircraft folders and display a list)") + QString(35, QLatin1Char(' ')),
    QStringLiteral("of all aircraft in your inventory."),
    QStringLiteral(" "),
    QStringLiteral("Unlike the Aircraft Stowbay program, you do NOT "),
    QStringLiteral("need to point to each individual aircraft folder !"),
    QStringLiteral(" "),
    QStringLiteral(R"(Just point the inventory tool to the FS98\aircraft)"),
    QStringLiteral("folder and it will check with each sub-folder for you !"),
    QStringLiteral("  "),
    QStringLiteral(R"(To start a new search just click on the "reset" button.)"),
    QStringLiteral("Clicking the Exit button will take you back to the"),
    QStringLiteral("main Aircraft Stowbay program."),
    QStringLiteral(" "),
    QStringLiteral(" "),
    QString(31, QLatin1Char(' ')) + kMakerNotice,
};

HelpForm::HelpForm() : InfoWindow("HelpForm")
{
    setWindowTitle(QStringLiteral("Help"));
    setFrame(this, Frame::Sizable);
    // The frame can be resized, so this is just the starting size, converted to pixels by hand.
    setGeometry(pixels(4335), pixels(1170), pixels(3795), pixels(4440));
    setPaneBackground(this, 0x004040);

    QPushButton *ok = makeOkButton("HelpFormOK", 1440, 3840, 975, 375);
    ok->setFont(namedFont(QStringLiteral("MS Sans Serif"), 8.25, true, true));
    // The box is 5895 wide in a window that opens at 3795, so its right part shows once the window
    // is widened. It ends at 3615, above the button at 3840, so neither covers the other.
    TextBox *text1 = makeText("Text1", lines(kText1Lines), 0, 0, 5895, 3615);
    setColours(text1, 0xFFFFFF, 0x004040);
    text1->setFont(namedFont(QStringLiteral("MS Sans Serif"), 8.25));
    setTabChain({text1, ok});
    setFirstFocus(text1);
}
