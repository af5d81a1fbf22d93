#include "drivelist.h"

#include "apperror.h"
#include "filesystem.h"
#include "hostnames.h"
#include "program.h"
#include "screenreaderevents.h"

#include <QAbstractItemView>

DriveList::DriveList(FileSystem &fileSystem, QWidget *parent) : QComboBox(parent), m_fileSystem(fileSystem)
{
    // The drives as the file system found them when it started: no disk is read here.
    for (const DriveRoot &drive : fileSystem.drives()) {
        addItem(displayText(fileSystem.driveText(drive.letter)));
        if (drive.letter == fileSystem.currentDrive())
            m_index = count() - 1;
    }
    setCurrentIndex(m_index);
    connect(this, &QComboBox::activated, this, [this](int index) {
        Program::guard([this, index] { select(index); });
    });
}

void DriveList::setDrive(const QString &text)
{
    const QChar letter = m_fileSystem.driveOf(text);
    for (int i = 0; !letter.isNull() && i < count(); ++i) {
        if (m_fileSystem.driveOf(itemText(i)) == letter) {
            select(i);
            return;
        }
    }
    throw AppError(ErrorNumber::DeviceUnavailable, QStringLiteral("Device unavailable: %1").arg(text));
}

void DriveList::select(int index)
{
    setCurrentIndex(index);
    if (index == m_index)
        return;
    m_index = index;
    Program::guard(onChange);
}

void DriveList::keyPressEvent(QKeyEvent *event)
{
    const int before = currentIndex();
    QComboBox::keyPressEvent(event);
    // Qt tells a reader of the new entry of a closed drop-down list only as a change of its
    // name, which Orca takes for a repeat of what it said on focus and keeps quiet. The drive
    // the keys moved to is announced, as it stands once Change has run: a drive that is not
    // ready has put the list back, and nothing changed to be told.
    if (currentIndex() != before && !view()->isVisible())
        ScreenReaderEvents::announce(this, currentText());
}
