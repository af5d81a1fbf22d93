#include "textbox.h"

#include <QAccessibleWidget>
#include <QTextCursor>

namespace {

const char kByParagraphs[] = "stowbayReadByParagraphs";

// A box read by paragraphs: Qt's own text interface for a text box, but with lines ended by
// the text's line breaks (the interface's own text boundaries) instead of the box's wrapping.
class ParagraphTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit ParagraphTextAccessible(TextBox *box) : QAccessibleWidget(box, QAccessible::EditableText) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }
    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return plain();
        return QAccessibleWidget::text(type);
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        const QTextCursor cursor = box()->textCursor();
        const bool has = selectionIndex == 0 && cursor.hasSelection();
        *startOffset = has ? cursor.selectionStart() : 0;
        *endOffset = has ? cursor.selectionEnd() : 0;
    }
    int selectionCount() const override { return box()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = box()->textCursor();
        cursor.clearSelection();
        box()->setTextCursor(cursor);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = box()->textCursor();
        cursor.setPosition(clamped(startOffset));
        cursor.setPosition(clamped(endOffset), QTextCursor::KeepAnchor);
        box()->setTextCursor(cursor);
    }
    int cursorPosition() const override { return box()->textCursor().position(); }
    void setCursorPosition(int position) override
    {
        QTextCursor cursor = box()->textCursor();
        cursor.setPosition(clamped(position));
        box()->setTextCursor(cursor);
    }
    QString text(int startOffset, int endOffset) const override
    {
        return plain().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(plain().size()); }
    QRect characterRect(int offset) const override
    {
        QTextCursor cursor(box()->document());
        cursor.setPosition(clamped(offset));
        QRect rect = box()->cursorRect(cursor);
        rect.setWidth(box()->fontMetrics().horizontalAdvance(plain().mid(offset, 1)));
        return rect.translated(box()->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return box()->cursorForPosition(box()->viewport()->mapFromGlobal(point)).position();
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    TextBox *box() const { return static_cast<TextBox *>(widget()); }
    QString plain() const { return box()->toPlainText(); }
    int clamped(int offset) const { return qBound(0, offset, characterCount()); }
};

QAccessibleInterface *paragraphTextInterface(const QString &, QObject *object)
{
    if (auto *box = qobject_cast<TextBox *>(object); box && box->property(kByParagraphs).toBool())
        return new ParagraphTextAccessible(box);
    return nullptr;
}

} // namespace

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

void TextBox::setReadByParagraphs()
{
    static const bool installed = [] {
        QAccessible::installFactory(paragraphTextInterface);
        return true;
    }();
    Q_UNUSED(installed);
    setProperty(kByParagraphs, true);
    // An interface made before, when the box got its text, gives way to this one.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(this);
        made && !dynamic_cast<ParagraphTextAccessible *>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}
