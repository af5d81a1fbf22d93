#pragma once

#include <QString>
#include <exception>

// The run-time error numbers the program raises and tells apart.
namespace ErrorNumber {
constexpr int ListFull = 7;
constexpr int FileNotFound = 53;
constexpr int FileAlreadyExists = 58;
constexpr int DiskFull = 61;
constexpr int InputPastEnd = 62;
constexpr int DeviceUnavailable = 68;
constexpr int PermissionDenied = 70;
constexpr int DiskNotReady = 71;
constexpr int PathFileAccess = 75;
constexpr int PathNotFound = 76;
constexpr int InvalidPicture = 481;
}

// An error as the user sees it: a number to tell it apart and a text that names what failed.
class AppError : public std::exception
{
public:
    AppError(int number, QString text);

    int number() const { return m_number; }
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    int m_number;
    QString m_text;
    QByteArray m_what;
};

// Builds the error for a failed file operation from the system's error code (errno),
// naming the path the user knows.
AppError fileError(int systemError, const QString &path);

