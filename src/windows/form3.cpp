/*
 * Sets up the notice shown after parking: NoticeWindow is given the title, picture and message,
 * and a text line and an OK button are added.
 */
#include "form3.h"

Form3::Form3()
    : NoticeWindow("Form3", QStringLiteral("Stowbayed"), QStringLiteral("stowbayed.svg"), QSize(380, 253),
                   QStringLiteral("STOWBAYED ! Aircraft has been Stowbayed, click OK to continue."))
{
    // 5700 by 3795 is 15 times the picture's 380 by 253, so the two sizes belong together.
    setClientArea(this, 1770, 2805, 5700, 3795);
    QLineEdit *text2 = makeTextLine(this, "Text2", QStringLiteral("Aircraft has been Stowbayed, click OK to continue."),
                                    240, 2520, 5295, 375);
    setColours(text2, 0xFFFF00, 0x808080);
    text2->setFont(namedFont(QStringLiteral("MS Sans Serif"), 9.75, true));
    QPushButton *command1 = makeButton(this, "Command1", QStringLiteral("OK"), 240, 3000, 975, 555);
    setBackground(command1, 0x404040);
    command1->setFont(namedFont(QStringLiteral("Comic Sans MS"), 18, true));
    setButton(command1);
}
