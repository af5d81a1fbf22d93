#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Names on a Unix disk are bytes. Most are UTF-8, but folders unpacked from old archives often
// hold bytes of a Windows code page that are not. Every byte that is not part of valid UTF-8 is
// carried in the text as one escape character (U+DC80 to U+DCFF, lone low surrogates, which
// valid UTF-8 never decodes to), so that each name maps to one text and back to its exact bytes,
// and two different names never become one. A byte that a Windows name cannot hold (a
// backslash, ": * ? \" < > |" or a control character) is carried as U+F000 plus its value, so
// that the text of a name never holds a path separator or a wildcard; a name that really holds
// one of those private-use characters keeps it as escaped bytes.
QString decodeHostName(QByteArrayView bytes);
QByteArray encodeHostName(QStringView name);

// The text as the user sees it: each escape character shown as the Windows-1252 letter of its
// byte, each mapped character as its full-width form (a control character as its picture).
QString displayText(const QString &text);

// The character a Windows-1252 byte stands for.
QChar windows1252(unsigned char byte);

// Whether a Windows path, after its drive's "C:", holds only characters that a Windows name
// can hold, besides its backslashes: a decoded host name never holds the others, so a path
// holding one names nothing on the host.
bool windowsPathCanHold(QStringView path);
