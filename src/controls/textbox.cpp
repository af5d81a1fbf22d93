#include "textbox.h"

TextBox::TextBox(QWidget *parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WordWrap);
    // Nothing can be typed, so Tab moves on along the window's chain.
    setTabChangesFocus(true);
    setFrameStyle(QFrame::NoFrame);
    document()->setDocumentMargin(2);
}

void TextBox::setText(const QString &text)
{
    m_text = text;
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A final line break stays: the document then ends in an empty paragraph, the empty line
    // that Ctrl+End reaches and that the text read out ends with.
    setPlainText(shown);
    setCentred(m_centred);
}

void TextBox::setCentred(bool centred)
{
    m_centred = centred;
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(centred ? Qt::AlignHCenter : Qt::AlignLeft);
    cursor.mergeBlockFormat(format);
}

void TextBox::setBorder(bool border)
{
    setFrameStyle(border ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
    setLineWidth(1);
    // The sunken edge in the classic colours, which the window's fixed background was drawn
    // for: a dark desktop theme's own would all but vanish on it.
    QPalette edges = palette();
    edges.setColor(QPalette::Light, QColor(0xFFFFFF));
    edges.setColor(QPalette::Midlight, QColor(0xDFDFDF));
    edges.setColor(QPalette::Mid, QColor(0xA0A0A0));
    edges.setColor(QPalette::Dark, QColor(0x808080));
    edges.setColor(QPalette::Shadow, QColor(Qt::black));
    setPalette(edges);
}
