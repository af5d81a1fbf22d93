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

private:
    QString m_text;
    bool m_centred = false;
};
