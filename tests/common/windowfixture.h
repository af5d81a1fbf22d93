#pragma once

#include "form1.h"
#include "form2.h"
#include "form3.h"
#include "form4.h"
#include "form5.h"
#include "helpform.h"
#include "invent.h"
#include "program.h"
#include "testdrive.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>

// A drive C: with the program started in one of its folders; message boxes and the end of the
// program are recorded instead of shown and done. Every window goes with the fixture.
class WindowFixture
{
public:
#ifdef Q_OS_WIN
    explicit WindowFixture(const QString &startFolder = QStringLiteral("FS98/Aircraft"))
        : m_saved(QDir::currentPath())
#else
    // calls: the renames' system calls, where a test controls them (the Linux host's).
    explicit WindowFixture(const QString &startFolder = QStringLiteral("FS98/Aircraft"),
                           std::function<std::unique_ptr<RenameCalls>()> calls = {})
        : drive(std::move(calls)), m_saved(QDir::currentPath())
#endif
    {
        drive.makeFolder(startFolder);
        QDir::setCurrent(drive.host(startFolder));
        reinstall();
        Program::reset();
        Program::setMessageBox([this](const QString &text) { messages.append(text); });
        Program::setEnd([this] { ++ends; });
    }
    ~WindowFixture()
    {
        Windows::destroyAll();
        Program::setFileSystem(nullptr);
        QDir::setCurrent(m_saved);
        Program::setMessageBox({});
        Program::setEnd({});
        Program::reset();
    }

    // Reads the drives again, after a test changed the prefix; the windows made from here on
    // and the turns of the handlers use the new file system.
    void reinstall()
    {
        drive.reinstall();
        Program::setFileSystem(&testFileSystem());
    }

    template <class T>
    static T *control(QWidget *window, const char *name)
    {
        T *found = window->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }

    // The name of the control that has the keyboard focus, "<none>" when none has it.
    static QString focusName()
    {
        QWidget *focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QStringLiteral("<none>");
    }

    // Clicks a list entry the way the user does.
    static void clickEntry(QAbstractItemView *list, const QString &text)
    {
        const QModelIndexList found = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                                                           text, 1, Qt::MatchExactly);
        QVERIFY2(!found.isEmpty(), qPrintable(text));
        const QRect rect = list->visualRect(found.first());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    TestDrive drive;
    QStringList messages;
    int ends = 0;

private:
    QString m_saved;
};
