// Fuzzes the item reader and both title readers against a small reference of the reading
// rules, on a real file in a temporary Wine drive.
//
// Input: one byte choosing what stands before the file's text (its value modulo 16: 1 an
// unquoted item, 2 blanks, 3 a quoted item, anything else nothing), one byte k, then the
// file's text. The padding is 64 KiB - k bytes long, so the reader's first block ends k bytes
// into the text: line ends, blanks, quotes and delimiters then cross the block boundary, and an
// item that the text goes on with crosses the reader's limit of 64 Ki characters an item.

#include "aircraftfolder.h"
#include "apperror.h"
#include "filesystem.h"
#include "iteminput.h"
#include "linuxhost.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

constexpr size_t kBlock = 64 * 1024;
const QString kFolder = QStringLiteral("C:\\FUZZ");

// The reference: the reading rules, written out on a whole file at once.
//   - an item ends at a comma or a line end (CR LF, LF or CR);
//   - blanks (space, tab) before an item are skipped; blanks at the end of an unquoted item
//     are kept;
//   - an item that starts with a double quote runs to the next double quote, commas and line
//     ends included; what follows the closing quote up to the delimiter is dropped; without a
//     closing quote the item runs to the end of the file;
//   - an empty line is an empty item; a file that ends in a delimiter holds no item after it;
//   - an item keeps its first ItemInput::kItemLimit bytes; the rest of it is dropped;
//   - each byte is the Windows-1252 character of that value.
std::vector<std::string> referenceItems(const std::string &text)
{
    const auto kept = [](const std::string &item) {
        return item.substr(0, size_t(ItemInput::kItemLimit));
    };
    std::vector<std::string> items;
    size_t pos = 0;
    const auto afterDelimiter = [&](size_t at) {
        return text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1;
    };
    while (pos < text.size()) {
        size_t start = text.find_first_not_of(" \t", pos);
        if (start == std::string::npos)
            start = text.size();
        size_t delimiter;
        if (start < text.size() && text[start] == '"') {
            const size_t close = text.find('"', start + 1);
            const size_t end = close == std::string::npos ? text.size() : close;
            items.push_back(kept(text.substr(start + 1, end - start - 1)));
            delimiter = close == std::string::npos ? std::string::npos
                                                    : text.find_first_of(",\r\n", close + 1);
        } else {
            delimiter = text.find_first_of(",\r\n", start);
            items.push_back(kept(text.substr(start, delimiter == std::string::npos
                                                        ? std::string::npos
                                                        : delimiter - start)));
        }
        if (delimiter == std::string::npos)
            break;
        pos = afterDelimiter(delimiter);
    }
    return items;
}

// Windows-1252 as published: 0x80..0x9F hold the extra letters and signs; the five positions
// the code page leaves empty (81, 8D, 8F, 90, 9D) stand for the control character of the same
// number; every other byte is the Latin-1 character of that number.
QString referenceText(const std::string &bytes)
{
    static const auto table = [] {
        std::array<char16_t, 256> units{};
        for (int byte = 0; byte < 256; ++byte)
            units[byte] = char16_t(byte);
        const std::pair<unsigned char, char16_t> extra[] = {
            {0x80, u'\u20AC'}, {0x82, u'\u201A'}, {0x83, u'\u0192'}, {0x84, u'\u201E'},
            {0x85, u'\u2026'}, {0x86, u'\u2020'}, {0x87, u'\u2021'}, {0x88, u'\u02C6'},
            {0x89, u'\u2030'}, {0x8A, u'\u0160'}, {0x8B, u'\u2039'}, {0x8C, u'\u0152'},
            {0x8E, u'\u017D'}, {0x91, u'\u2018'}, {0x92, u'\u2019'}, {0x93, u'\u201C'},
            {0x94, u'\u201D'}, {0x95, u'\u2022'}, {0x96, u'\u2013'}, {0x97, u'\u2014'},
            {0x98, u'\u02DC'}, {0x99, u'\u2122'}, {0x9A, u'\u0161'}, {0x9B, u'\u203A'},
            {0x9C, u'\u0153'}, {0x9E, u'\u017E'}, {0x9F, u'\u0178'},
        };
        for (const auto &[byte, unit] : extra)
            units[byte] = unit;
        return units;
    }();
    QString result(qsizetype(bytes.size()), Qt::Uninitialized);
    for (size_t i = 0; i < bytes.size(); ++i)
        result[qsizetype(i)] = QChar(table[static_cast<unsigned char>(bytes[i])]);
    return result;
}

[[noreturn]] void fail(const char *what, const QString &expected, const QString &actual)
{
    std::fprintf(stderr, "fuzz_iteminput: %s\n  expected: %s\n  actual:   %s\n", what,
                 qPrintable(expected.left(200)), qPrintable(actual.left(200)));
    std::abort();
}

// Calls f; returns the error number it raised, 0 when it raised none.
template <typename F>
int errorOf(F f)
{
    try {
        f();
    } catch (const AppError &error) {
        return error.number();
    }
    return 0;
}

class Drive
{
public:
    Drive()
    {
        if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("prefix/dosdevices"))
            || !QDir(m_dir.path()).mkpath(QStringLiteral("drive_c/FUZZ"))
            || !QFile::link(QStringLiteral("../../drive_c"),
                            m_dir.path() + QStringLiteral("/prefix/dosdevices/c:"))
            || !QFile(file()).open(QIODevice::WriteOnly)
            || ::link(QFile::encodeName(file()).constData(),
                      QFile::encodeName(m_dir.path() + QStringLiteral("/drive_c/FUZZ/aircraft.dis")).constData())
                != 0) {
            std::fprintf(stderr, "fuzz_iteminput: cannot make the temporary drive\n");
            std::abort();
        }
        m_fileSystem = std::make_unique<FileSystem>(std::make_unique<LinuxHost>(m_dir.path() + QStringLiteral("/prefix")));
    }

    FileSystem &fileSystem() const { return *m_fileSystem; }

    // Both names are links to one file: writing it gives the enabled and the parked aircraft
    // the same text.
    void write(const std::string &bytes) const
    {
        QFile out(file());
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || out.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
            std::fprintf(stderr, "fuzz_iteminput: cannot write the test file\n");
            std::abort();
        }
    }

private:
    QString file() const { return m_dir.path() + QStringLiteral("/drive_c/FUZZ/aircraft.cfg"); }

    QTemporaryDir m_dir;
    std::unique_ptr<FileSystem> m_fileSystem;
};

// What stands before the text: nothing (for most inputs, which keeps runs fast), or the start
// of an item that the text goes on with.
enum Padding { None, UnquotedItem, Blanks, QuotedItem };

std::string makeText(const uint8_t *data, size_t size)
{
    if (size < 2)
        return std::string(reinterpret_cast<const char *>(data), size);
    const auto padding = static_cast<Padding>(data[0] % 16 < 4 ? data[0] % 16 : None);
    const size_t length = kBlock - data[1];
    std::string text;
    switch (padding) {
    case None:
        break;
    case UnquotedItem:
        text.assign(length, 'x');
        break;
    case Blanks:
        text.assign(length, ' ');
        break;
    case QuotedItem:
        text.assign(length, 'x');
        text[0] = '"';
        break;
    }
    text.append(reinterpret_cast<const char *>(data) + 2, size - 2);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Drive drive;
    const std::string text = makeText(data, size);
    drive.write(text);
    drive.fileSystem().beginTurn();

    const std::vector<std::string> expected = referenceItems(text);
    const QString path = JoinPath(kFolder, kEnabledFile);

    // Every item, then one read past the end.
    ItemInput reader(drive.fileSystem(), path);
    for (const std::string &item : expected) {
        QString actual;
        if (const int error = errorOf([&] { actual = reader.readItem(); }))
            fail("an item raised an error", referenceText(item), QString::number(error));
        if (actual != referenceText(item))
            fail("an item differs", referenceText(item), actual);
    }
    if (const int error = errorOf([&] { reader.readItem(); }); error != ErrorNumber::InputPastEnd)
        fail("reading past the end", QStringLiteral("62"), QString::number(error));

    // Both title readers: item 2 after its first "=", and item 2 between two blanks. They read
    // through the same reader as above, so a padded text, which costs three times as much to
    // read again, is left to the item check.
    if (text.size() >= kBlock - 255)
        return 0;
    std::optional<QString> enabled, parked;
    const int enabledError = errorOf([&] { enabled = ReadEnabledTitle(drive.fileSystem(), kFolder); });
    const int parkedError = errorOf([&] { parked = ReadParkedTitle(drive.fileSystem(), kFolder); });
    if (expected.size() < 2) {
        if (enabledError != ErrorNumber::InputPastEnd || parkedError != ErrorNumber::InputPastEnd)
            fail("title of a file of fewer than two items", QStringLiteral("62, 62"),
                 QStringLiteral("%1, %2").arg(enabledError).arg(parkedError));
        return 0;
    }
    const QString second = referenceText(expected[1]);
    const qsizetype equals = second.indexOf(QLatin1Char('='));
    const QString enabledTitle = equals < 0 ? second : second.mid(equals + 1);
    const QString parkedTitle = QLatin1Char(' ') + second + QLatin1Char(' ');
    if (!enabled || *enabled != enabledTitle)
        fail("enabled title", enabledTitle, enabled.value_or(QString::number(enabledError)));
    if (!parked || *parked != parkedTitle)
        fail("parked title", parkedTitle, parked.value_or(QString::number(parkedError)));
    return 0;
}
