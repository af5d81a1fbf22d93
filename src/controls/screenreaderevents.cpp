#include "screenreaderevents.h"

#include "rowfocus.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QAccessibleWidget>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>


namespace {

// How often a control's value or name may change for a screen reader. A search changes the
// count at every aircraft and the progress sweep its value 251 times in a moment; a reader
// handles each event in turn, so a flood keeps it from the keys for seconds.
constexpr int kInterval = 250;

QAccessible::UpdateHandler g_next = nullptr;

void filterEvent(QAccessibleEvent *event);

void forward(QAccessibleEvent *event)
{
    if (g_next) {
        g_next(event);
        return;
    }
    // Without a handler of its own Qt hands the event to the desktop's bridge.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(filterEvent);
}

// Value and name changes: the first of a burst goes at once; later ones within the interval
// are held, and one event with the control's state at that moment follows when the interval
// ends. The timer only paces what the reader is told; the program's handlers never wait.
class Coalescer : public QObject
{
public:
    bool hold(QAccessibleEvent *event)
    {
        QObject *object = event->object();
        const auto key = qMakePair(static_cast<const void *>(object), int(event->type()));
        if (!m_clock.isValid())
            m_clock.start();
        const qint64 now = m_clock.elapsed();
        const auto last = m_sent.constFind(key);
        if (last == m_sent.constEnd() || now - *last >= kInterval) {
            m_sent.insert(key, now);
            return false;
        }
        if (!m_held.contains(key))
            m_held.insert(key, QPointer<QObject>(object));
        if (!m_flushing) {
            m_flushing = true;
            QTimer::singleShot(int(kInterval - (now - *last)), this, [this] { flush(); });
        }
        return true;
    }

private:
    void flush()
    {
        m_flushing = false;
        const auto held = std::exchange(m_held, {});
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            QObject *object = it.value();
            if (!object)
                continue;
            m_sent.insert(it.key(), m_clock.elapsed());
            const auto type = QAccessible::Event(it.key().second);
            if (type == QAccessible::ValueChanged) {
                QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
                if (!iface || !iface->valueInterface())
                    continue;
                QAccessibleValueChangeEvent event(object, iface->valueInterface()->currentValue());
                forward(&event);
            } else {
                QAccessibleEvent event(object, type);
                forward(&event);
            }
        }
    }

    QElapsedTimer m_clock;
    QHash<QPair<const void *, int>, qint64> m_sent;
    QHash<QPair<const void *, int>, QPointer<QObject>> m_held;
    bool m_flushing = false;
};

Coalescer &coalescer()
{
    static auto *instance = new Coalescer;
    return *instance;
}

// A reader that met a pane's controls while the pane was hidden keeps their states as it read
// them, updated by events only; Qt's bridge tells it when they start "showing" but never that
// they are "visible", so the reader goes on treating them as hidden. When a pane is shown, its
// controls are offered to the reader afresh: the objects it held go, and new ones, read anew,
// take their place.
void renewChildren(QWidget *pane)
{
    const QList<QWidget *> children = pane->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    QList<QWidget *> renewed;
    for (QWidget *child : children) {
        if (child->isWindow() || !child->isVisible())
            continue;
        QAccessibleInterface *old = QAccessible::queryAccessibleInterface(child);
        if (!old)
            continue;
        QAccessibleEvent gone(old, QAccessible::ObjectDestroyed);
        forward(&gone);
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
        renewed.append(child);
    }
    for (QWidget *child : std::as_const(renewed)) {
        QAccessibleEvent created(child, QAccessible::ObjectCreated);
        forward(&created);
    }
}

RowFocus &rowFocus()
{
    static RowFocus instance({forward, [](QWidget *list, bool focused) { RowFocus::tellFocused(list, focused, forward); }});
    return instance;
}

void filterEvent(QAccessibleEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(event->object());
    if (widget) {
        switch (event->type()) {
        case QAccessible::ObjectShow:
            forward(event);
            // Only a plain pane: a control's own parts are its interface's business.
            if (!widget->isWindow() && widget->metaObject() == &QWidget::staticMetaObject)
                renewChildren(widget);
            return;
        case QAccessible::Focus:
            // A list view reports its current row as focused whenever the row changes, even
            // while the keyboard is on another control.
            // A control whose window was just hidden can still hold the focus for a moment.
            if ((!widget->hasFocus() || !widget->window()->isVisible()) && widget->window()->windowType() != Qt::Popup)
                return;
            break;
        case QAccessible::ValueChanged:
        case QAccessible::NameChanged:
            if (coalescer().hold(event))
                return;
            break;
        default:
            break;
        }
    }
    if (event->type() == QAccessible::Focus && rowFocus().focus(event))
        return;
    forward(event);
}

// A notification of a window: a reader speaks its name when it is shown. It is nobody's
// child, so it is met only through its events.
class Announcement : public QAccessibleInterface
{
public:
    explicit Announcement(QWidget *window) : m_window(window) {}

    bool isValid() const override { return !m_window.isNull(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_window ? m_window->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_window.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? m_text : QString(); }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return {}; }

    void setMessage(const QString &text) { m_text = text; }

private:
    QPointer<QWidget> m_window;
    QString m_text;
};

const char kClipped[] = "readerClipped";

// A control inside its window whose container clips it: none of it is painted.
bool clippedAway(const QWidget *control)
{
    return control->isVisible() && control->visibleRegion().isEmpty();
}

// A clipped button: read and pressed as a button, off screen while clipped.
class ClippedButton : public QAccessibleWidget
{
public:
    explicit ClippedButton(QAbstractButton *button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(t);
        // The caption without its mnemonic marks: "&&" stands for one "&".
        const QString caption = button()->text();
        QString name;
        for (qsizetype i = 0; i < caption.size(); ++i) {
            if (caption.at(i) == QLatin1Char('&') && i + 1 < caption.size())
                ++i;
            name += caption.at(i);
        }
        return name;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        auto *push = qobject_cast<QPushButton *>(widget());
        state.defaultButton = push && push->isDefault();
        state.pressed = button()->isDown();
        state.offscreen = clippedAway(widget());
        return state;
    }
    QStringList actionNames() const override
    {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

// A clipped label: its text, off screen while clipped.
class ClippedLabel : public QAccessibleWidget
{
public:
    explicit ClippedLabel(QLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<QLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.offscreen = clippedAway(widget());
        return state;
    }
};

QAccessibleInterface *clippedInterface(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType() || !object->property(kClipped).toBool())
        return nullptr;
    if (auto *button = qobject_cast<QAbstractButton *>(object))
        return new ClippedButton(button);
    if (auto *label = qobject_cast<QLabel *>(object))
        return new ClippedLabel(label);
    return nullptr;
}

} // namespace

namespace ScreenReaderEvents {

void install()
{
    static const bool installed = [] {
        g_next = QAccessible::installUpdateHandler(filterEvent);
        QAccessible::installFactory(clippedInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

namespace {
std::function<void(QAccessibleEvent *)> &listener()
{
    static std::function<void(QAccessibleEvent *)> heard;
    return heard;
}
} // namespace

void send(QAccessibleEvent *event)
{
    if (listener())
        listener()(event);
    QAccessible::updateAccessibility(event);
}

void setListener(std::function<void(QAccessibleEvent *)> heard)
{
    listener() = std::move(heard);
}

void setClipped(QWidget *control)
{
    control->setProperty(kClipped, true);
    // An interface made before, when the control got its text, gives way to the clipped one.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(control))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void announce(QWidget *control, const QString &text)
{
    if ((!QAccessible::isActive() && !listener()) || !control || text.trimmed().isEmpty())
        return;
    QWidget *window = control->window();
    static QHash<QWidget *, QAccessible::Id> announcements;
    auto found = announcements.find(window);
    if (found == announcements.end()) {
        found = announcements.insert(window, QAccessible::registerAccessibleInterface(new Announcement(window)));
        QObject::connect(window, &QObject::destroyed, [window] {
            QAccessible::deleteAccessibleInterface(announcements.take(window));
        });
    }
    auto *announcement = static_cast<Announcement *>(QAccessible::accessibleInterface(*found));
    announcement->setMessage(text.simplified());
    QAccessibleEvent event(announcement, QAccessible::ObjectShow);
    send(&event);
}

} // namespace ScreenReaderEvents
