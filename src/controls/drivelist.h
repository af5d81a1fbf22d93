#pragma once

#include <QComboBox>

class FileSystem;
#include <functional>

// The drive list: one entry per drive, "c: [drive_c]", on the program's current drive at
// start. Change runs on every change of the drive, by the user or by code.
class DriveList : public QComboBox
{
    Q_OBJECT
public:
    explicit DriveList(FileSystem &fileSystem, QWidget *parent = nullptr);

    QString drive() const { return currentText(); }
    // Selects the drive that the text starts with ("d:", "D:\FS98", "d: [cdrom]").
    void setDrive(const QString &text);

    std::function<void()> onChange;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void select(int index);
    FileSystem &m_fileSystem;
    int m_index = -1;
};
