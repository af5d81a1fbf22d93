/*
 * Sets up the notice shown after enabling, adding just an OK button to what NoticeWindow is given.
 */
#include "form4.h"

Form4::Form4()
    : NoticeWindow("Form4", QStringLiteral("Removed from Stowbay"), QStringLiteral("ramp.svg"), QSize(380, 238),
                   QStringLiteral("On the Ramp & Ready"))
{
    // The width is 15 times the picture's 380; the height, 15 times 240, exceeds its 238.
    setClientArea(this, 4350, 2670, 5700, 3600);
    QPushButton *command1 = makeButton(this, "Command1", QStringLiteral("OK"), 120, 2640, 975, 615);
    setBackground(command1, 0x808080);
    command1->setFont(namedFont(QStringLiteral("Comic Sans MS"), 14.25, true));
    setButton(command1);
}
