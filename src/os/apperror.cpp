/*
 * Turns a system error code and a path into an error with a number and a text naming the path, and
 * keeps that text as UTF-8 too, so that what() can hand out a pointer that lives as long as the
 * error.
 */
#include "apperror.h"

#include "hosterror.h"

#include <cerrno>

// m_what is made from m_text because text has been moved from by then; this needs m_text declared
// before m_what in the class.
AppError::AppError(int number, QString text)
    : m_number(number), m_text(std::move(text)), m_what(m_text.toUtf8())
{
}

AppError fileError(int systemError, const QString &path)
{
    // Asked before the switch, so a code it accepts gives DiskNotReady even where a case below
    // lists it.
    if (isDiskGone(systemError))
        return AppError(ErrorNumber::DiskNotReady, QStringLiteral("Disk not ready: %1").arg(path));
    switch (systemError) {
    case ENOENT:
        return AppError(ErrorNumber::FileNotFound, QStringLiteral("File not found: %1").arg(path));
    case ENOTDIR:
        return AppError(ErrorNumber::PathNotFound, QStringLiteral("Path not found: %1").arg(path));
    case EEXIST:
    case ENOTEMPTY:
        return AppError(ErrorNumber::FileAlreadyExists,
                        QStringLiteral("File already exists: %1").arg(path));
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY: // in use: another program changed the file while it was being renamed
        return AppError(ErrorNumber::PermissionDenied,
                        QStringLiteral("Permission denied: %1").arg(path));
    case ENOSPC:
#ifdef EDQUOT
    // Guarded because not every platform defines EDQUOT.
    case EDQUOT:
#endif
        return AppError(ErrorNumber::DiskFull, QStringLiteral("Disk full: %1").arg(path));
    case HostError::NotAFile:
        return AppError(ErrorNumber::PathFileAccess,
                        QStringLiteral("Path/File access error: %1 is not a file").arg(path));
    case EISDIR:
        return AppError(ErrorNumber::PathFileAccess,
                        QStringLiteral("Path/File access error: %1 is a folder").arg(path));
    // The unmatched code itself is not kept in the error.
    default:
        return AppError(ErrorNumber::PathFileAccess,
                        QStringLiteral("Path/File access error: %1").arg(path));
    }
}
