#pragma once

#include <QTextEdit>

// A read-only text box: the user can place the caret and select, not change the text. It
// keeps its text exactly as set, line breaks (CR LF) included, breaks lines at each line
// break and wraps at word boundaries, with no scroll bars.
class TextBox : public QTextEdit
{
    Q_OBJECT
public:
    explicit TextBox(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void setCentred(bool centred);
    void setBorder(bool border);
    // A screen reader reads the line the caret is on where the box takes the focus. Read by
    // paragraphs, the box gives it each line of its text whole, as ended by its line breaks,
    // rather than as the box wraps it, and it is read once, without a name of its own.
    void setReadByParagraphs();

private:
    QString m_text;
    bool m_centred = false;
};
