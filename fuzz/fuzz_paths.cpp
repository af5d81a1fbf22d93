// Fuzzes the path services: JoinPath and TrimPath, the file system's case-insensitive lookups
// (readFolder, findFile, FileExist, hostFile) and windowsPath, over a small host held in memory,
// each checked against a small reference of the rules. Every host path the file system asks the
// host about or gives back must lie on the drive that the Windows path named.
//
// Input: text (UTF-8), one line each.
//   +FS98/Aircraft/Cub/aircraft.cfg   makes that file on drive C:, with its folders; each name
//                                     is the host name of those bytes, so "+a\b/" makes a
//                                     folder whose name holds a backslash
//   +FS98/Aircraft/                   a trailing slash makes a folder
//   C:\fs98\AIRCRAFT\..\x             any other line is a Windows path to look up
// The drives: C: is /w/drive_c, D: its folder Games (a drive inside a drive), E: /w/other
// beside it, Z: the host's root.

#include "aircraftfolder.h"
#include "apperror.h"
#include "boolean.h"
#include "filesystem.h"
#include "hostnames.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <variant>

namespace {

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "fuzz_paths: %s\n", qPrintable(what));
    std::abort();
}

QString parentOf(const QString &hostPath)
{
    const qsizetype cut = hostPath.lastIndexOf(QLatin1Char('/'));
    return cut <= 0 ? QStringLiteral("/") : hostPath.left(cut);
}

QString childOf(const QString &folder, const QString &name)
{
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

// The path with "." and ".." taken away by their text alone, as the kernel would without
// links: the check that a path stays on its drive.
QString lexical(const QString &hostPath)
{
    QStringList parts;
    for (const QString &part : hostPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (part != QLatin1String("."))
            parts.append(part);
    }
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

bool isOn(const QString &root, const QString &hostPath)
{
    const QString path = lexical(hostPath);
    return root == QLatin1String("/") || path == root || path.startsWith(root + QLatin1Char('/'));
}

// A host of folders and files in memory, with no links, so a path means what the kernel would
// make of it.
class MemoryHost : public Host
{
public:
    MemoryHost()
    {
        for (const char *folder : {"/", "/w", "/w/drive_c", "/w/drive_c/Games", "/w/other"})
            m_entries[QString::fromLatin1(folder)] = true;
    }

    // Adds a file or, with a trailing slash, a folder below C:, and the folders on the way.
    void add(const QString &relative)
    {
        QString path = QStringLiteral("/w/drive_c");
        const QStringList parts = relative.split(QLatin1Char('/'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QString &part = parts[i];
            if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")
                || part.contains(QChar(0)))
                continue;
            const bool folder = i + 1 < parts.size();
            // The name as the host's listing gives it: bytes that no Windows name holds as
            // their private-use characters.
            path = childOf(path, decodeHostName(part.toUtf8()));
            const auto found = m_entries.find(path);
            if (found == m_entries.end())
                m_entries[path] = folder;
            else if (!found->second)
                return; // a file stands in the way
        }
    }

    // Where a path leads, "." and ".." taken as the kernel takes them; none when it leads nowhere.
    std::optional<QString> resolve(const QString &hostPath) const
    {
        if (!hostPath.startsWith(QLatin1Char('/')))
            return std::nullopt;
        QString at = QStringLiteral("/");
        for (const QString &part : hostPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (!m_entries.at(at))
                return std::nullopt; // a file has no entries
            if (part == QLatin1String(".."))
                at = parentOf(at);
            else if (part != QLatin1String(".")) {
                at = childOf(at, part);
                if (!m_entries.count(at))
                    return std::nullopt;
            }
        }
        return at;
    }
    bool isFolder(const QString &path) const { return m_entries.at(path); }

    // Every name in a folder, in the order the host lists them.
    QStringList namesIn(const QString &folder) const
    {
        QStringList names;
        for (const auto &[path, isFolderEntry] : m_entries) {
            if (path != QLatin1String("/") && parentOf(path) == folder)
                names.append(path.mid(folder.size() + (folder == QLatin1String("/") ? 0 : 1)));
        }
        sortNames(names);
        return names;
    }
    quint64 keyOf(const QString &path) const
    {
        return quint64(std::distance(m_entries.begin(), m_entries.find(path))) + 1;
    }

    // The drive root every host path asked about must lie on.
    void allowOnly(const QString &root) { m_root = root; }

    QList<DriveRoot> driveRoots() const override
    {
        return {{QLatin1Char('C'), QStringLiteral("/w/drive_c"), QStringLiteral("drive_c")},
                {QLatin1Char('D'), QStringLiteral("/w/drive_c/Games"), QStringLiteral("Games")},
                {QLatin1Char('E'), QStringLiteral("/w/other"), QStringLiteral("other")},
                {QLatin1Char('Z'), QStringLiteral("/"), QStringLiteral("/")}};
    }
    QString currentFolder() const override { return QStringLiteral("/w/drive_c"); }

    std::shared_ptr<const FolderListing> readFolder(const QString &hostPath, Stamp,
                                                    FolderFacts *facts, int *error) override
    {
        check(hostPath);
        const auto path = resolve(hostPath);
        if (!path || !isFolder(*path)) {
            *error = path ? ENOTDIR : ENOENT;
            return nullptr;
        }
        auto listing = std::make_shared<FolderListing>();
        listing->key = {1, keyOf(*path)};
        facts->stamp.key = listing->key;
        listing->names = namesIn(*path);
        for (const QString &name : listing->names) {
            if (!isHiddenName(name))
                (isFolder(childOf(*path, name)) ? listing->folders : listing->files).append(name);
        }
        return listing;
    }
    int stampFolder(const QString &hostPath, FolderStamp *stamp) const override
    {
        check(hostPath);
        const auto path = resolve(hostPath);
        if (!path || !isFolder(*path))
            return path ? ENOTDIR : ENOENT;
        stamp->key = {1, keyOf(*path)};
        return 0;
    }
    qint64 fileSystemType(const QString &) const override { return -1; }
    qint64 now() const override { return 0; }
    EntryKind entryKind(const QString &hostPath) const override
    {
        check(hostPath);
        const auto path = resolve(hostPath);
        return !path ? EntryKind::Missing : isFolder(*path) ? EntryKind::Folder : EntryKind::File;
    }
    int renameInFolder(const QString &, const QString &, const QString &, const FileChoice &) override
    {
        return ENOSYS;
    }
    std::unique_ptr<QIODevice> openFile(const QString &hostPath, int *error) override
    {
        check(hostPath);
        *error = ENOSYS;
        return {};
    }

private:
    void check(const QString &hostPath) const
    {
        if (!isOn(m_root, hostPath))
            fail(QStringLiteral("the host was asked about %1, off the drive %2").arg(hostPath, m_root));
    }

    std::map<QString, bool> m_entries; // host path: whether it is a folder
    QString m_root = QStringLiteral("/");
};

// The reference of the lookups, from the rules: a Windows path is a drive letter, a colon and a
// backslash, then components; "." stays, ".." goes up but never above the drive's root; a
// component is found by its exact spelling, else as the first listed folder whose name matches
// ignoring letter case, hidden folders left out of that second look. A component holding a
// character that no Windows name holds (": * ? \" < > |" or a control character) names nothing:
// the host's names carry those as private-use characters.
using Outcome = std::variant<int, QString>; // an error number, or a result

bool windowsCanHold(const QString &name)
{
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || QStringLiteral(":*?\"<>|").contains(c))
            return false;
    }
    return true;
}

// A name's runs of text, letter case folded, with the escape characters between them as they
// are. An escape stands for a byte that is not UTF-8 and matches only itself: QString's
// folding would turn every lone surrogate into U+FFFD, so that a name typed with U+FFFD would
// find one that holds bytes no text spells.
QStringList foldedPieces(const QString &name)
{
    QStringList pieces;
    QString run;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        const bool paired = QChar::isHighSurrogate(unit) && i + 1 < name.size()
            && QChar::isLowSurrogate(name[i + 1].unicode());
        if (paired) {
            run.append(name[i]);
            run.append(name[++i]);
        } else if (QChar::isSurrogate(unit)) {
            pieces.append(run.toCaseFolded());
            pieces.append(QString(name[i]));
            run.clear();
        } else {
            run.append(name[i]);
        }
    }
    pieces.append(run.toCaseFolded());
    return pieces;
}

bool sameIgnoringCase(const QString &a, const QString &b)
{
    return foldedPieces(a) == foldedPieces(b);
}

struct Place
{
    QString host;
    QString windows;
};

class Reference
{
public:
    enum Kind { Folders, Files, Any };

    explicit Reference(const MemoryHost &host) : m_host(host) {}

    // The drive's root, or the error number of a malformed path or an unknown drive.
    std::variant<int, DriveRoot> driveOf(const QString &path) const
    {
        const bool wellFormed = path.size() >= 2 && path[0].unicode() < 128 && path[0].isLetter()
            && path[1] == QLatin1Char(':') && (path.size() == 2 || path[2] == QLatin1Char('\\'))
            && !path.contains(QLatin1Char('/')) && !path.contains(QChar(0));
        if (!wellFormed)
            return ErrorNumber::PathNotFound;
        for (const DriveRoot &drive : m_host.driveRoots()) {
            if (drive.letter == path[0].toUpper())
                return drive;
        }
        return ErrorNumber::DeviceUnavailable;
    }

    std::variant<int, Place> folder(const QString &path) const
    {
        const auto drive = driveOf(path);
        if (const int *error = std::get_if<int>(&drive))
            return *error;
        const DriveRoot &root = std::get<DriveRoot>(drive);
        QStringList hosts{root.hostRoot}, names;
        for (const QString &part : path.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
            if (part == QLatin1String("..") && !names.isEmpty()) {
                hosts.removeLast();
                names.removeLast();
            }
            if (part == QLatin1String(".") || part == QLatin1String(".."))
                continue;
            const QString stored = findIn(hosts.last(), part, Folders);
            if (stored.isEmpty())
                return ErrorNumber::PathNotFound;
            hosts.append(childOf(hosts.last(), stored));
            names.append(stored);
        }
        return Place{hosts.last(),
                     QString(root.letter) + QStringLiteral(":\\") + names.join(QLatin1Char('\\'))};
    }

    // The stored name in a folder that a wanted name stands for, exact spelling first; among
    // folders (visible ones for the second look), visible files, or every entry.
    QString findIn(const QString &hostFolder, const QString &wanted, Kind kind) const
    {
        const QStringList names = m_host.namesIn(hostFolder);
        const auto fits = [&](const QString &name, bool exact) {
            const bool folder = m_host.isFolder(childOf(hostFolder, name));
            if (kind == Any)
                return true;
            if (kind == Folders)
                return folder && (exact || !isHiddenName(name));
            return !folder && !isHiddenName(name);
        };
        if (!windowsCanHold(wanted))
            return {};
        if (names.contains(wanted) && fits(wanted, true))
            return wanted;
        for (const QString &name : names) {
            if (sameIgnoringCase(name, wanted) && fits(name, false))
                return name;
        }
        return {};
    }

    // A host folder's Windows path: on the deepest drive that holds it, the first letter on a tie.
    QString windowsOf(const QString &hostPath) const
    {
        std::optional<DriveRoot> best;
        for (const DriveRoot &drive : m_host.driveRoots()) {
            if (isOn(drive.hostRoot, hostPath) && (!best || drive.hostRoot.size() > best->hostRoot.size()))
                best = drive;
        }
        QStringList rest = hostPath.mid(best->hostRoot.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        return QString(best->letter) + QStringLiteral(":\\") + rest.join(QLatin1Char('\\'));
    }

    // A file path's folder and last component.
    static std::pair<QString, QString> split(const QString &path)
    {
        const qsizetype cut = path.lastIndexOf(QLatin1Char('\\'));
        if (cut < 0)
            return {path.left(2) + QLatin1Char('\\'), QString()};
        return {path.left(std::max<qsizetype>(cut, 3)), path.mid(cut + 1)};
    }

    Outcome findFile(const QString &path) const
    {
        const auto drive = driveOf(path);
        if (const int *error = std::get_if<int>(&drive))
            return *error;
        const auto [folderPath, name] = split(path);
        if (name.isEmpty())
            return QString();
        const auto place = folder(folderPath);
        if (std::holds_alternative<int>(place))
            return QString(); // a missing folder holds no file
        return findIn(std::get<Place>(place).host, name, Files);
    }

private:
    const MemoryHost &m_host;
};

template <typename F>
Outcome outcomeOf(F f)
{
    try {
        return f();
    } catch (const AppError &error) {
        return error.number();
    }
}

QString shown(const Outcome &outcome)
{
    if (const int *error = std::get_if<int>(&outcome))
        return QStringLiteral("error %1").arg(*error);
    return QLatin1Char('"') + std::get<QString>(outcome) + QLatin1Char('"');
}

void expect(const QString &what, const QString &path, const Outcome &expected, const Outcome &actual)
{
    if (expected != actual)
        fail(QStringLiteral("%1 of \"%2\": expected %3, got %4")
                 .arg(what, path, shown(expected), shown(actual)));
}

// TrimPath as the rule says it: drop everything up to the first backslash while there is one.
QString trimmedByRule(QString path)
{
    for (qsizetype p = path.indexOf(QLatin1Char('\\')); p >= 0; p = path.indexOf(QLatin1Char('\\')))
        path = path.right(path.size() - p - 1);
    return path;
}

void checkJoinAndTrim(const QString &path)
{
    const QString last = trimmedByRule(path);
    expect(QStringLiteral("TrimPath"), path, last, TrimPath(path));
    for (const QString &name : {last, kEnabledFile}) {
        const QString joined = JoinPath(path, name);
        const QString expected = path.size() > 3 ? path + QLatin1Char('\\') + name : path + name;
        expect(QStringLiteral("JoinPath with ") + name, path, expected, joined);
        // Only a folder path that ends in a backslash or gets one keeps the name apart.
        const bool apart = path.size() > 3 || path.endsWith(QLatin1Char('\\'));
        if (apart && !name.contains(QLatin1Char('\\')) && !name.isEmpty())
            expect(QStringLiteral("TrimPath of JoinPath"), path, name, TrimPath(joined));
    }
}

void checkLookups(FileSystem &fileSystem, MemoryHost &host, const QString &path)
{
    const Reference reference(host);
    const auto drive = reference.driveOf(path);
    host.allowOnly(std::holds_alternative<DriveRoot>(drive) ? std::get<DriveRoot>(drive).hostRoot
                                                             : QStringLiteral("/"));

    // A folder: its path as stored and the listing of that very folder.
    const auto place = reference.folder(path);
    const Outcome expectedFolder = std::holds_alternative<int>(place)
        ? Outcome(std::get<int>(place)) : Outcome(std::get<Place>(place).windows);
    std::shared_ptr<const FolderListing> listing;
    const Outcome folder = outcomeOf([&] {
        const FileSystem::Folder read = fileSystem.readFolder(path);
        listing = read.listing;
        return read.path;
    });
    expect(QStringLiteral("readFolder"), path, expectedFolder, folder);
    if (listing) {
        const QString &hostFolder = std::get<Place>(place).host;
        if (listing->key.node != host.keyOf(hostFolder))
            fail(QStringLiteral("readFolder of \"%1\" listed another folder").arg(path));
        expect(QStringLiteral("windowsPath"), hostFolder, reference.windowsOf(hostFolder),
               fileSystem.windowsPath(hostFolder));
    }

    // A file: the stored name found ignoring case, and whether it counts as present.
    const Outcome expectedFile = reference.findFile(path);
    const Outcome found = outcomeOf([&] { return fileSystem.findFile(path); });
    expect(QStringLiteral("findFile"), path, expectedFile, found);
    const Outcome expectedExists = std::holds_alternative<int>(expectedFile)
        ? expectedFile
        : Outcome(QString::number(toFlag(!std::get<QString>(expectedFile).isEmpty()
                                         && std::get<QString>(expectedFile).toUpper()
                                                == TrimPath(path).toUpper())));
    expect(QStringLiteral("FileExist"), path, expectedExists,
           outcomeOf([&] { return QString::number(FileExist(fileSystem, path)); }));

    // The host path to open: on the drive whatever the path says, the stored spelling of a
    // file that is there, the name as given for one that is not.
    const Outcome hostPath = outcomeOf([&] { return fileSystem.hostFile(path); });
    if (const QString *given = std::get_if<QString>(&hostPath)) {
        if (!isOn(std::get<DriveRoot>(drive).hostRoot, *given))
            fail(QStringLiteral("hostFile of \"%1\" gave %2, off the drive %3")
                     .arg(path, *given, std::get<DriveRoot>(drive).hostRoot));
    }
    const auto [folderPath, name] = Reference::split(path);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return; // a folder's own entries: only the drive matters
    Outcome expectedHost;
    if (const int *error = std::get_if<int>(&drive)) {
        expectedHost = *error;
    } else if (const auto parent = reference.folder(folderPath); std::holds_alternative<int>(parent)) {
        expectedHost = std::get<int>(parent);
    } else {
        const QString &in = std::get<Place>(parent).host;
        const QString stored = reference.findIn(in, name, Reference::Any);
        if (!windowsCanHold(name))
            expectedHost = ErrorNumber::FileNotFound;
        else
            expectedHost = childOf(in, stored.isEmpty() ? name : stored);
    }
    expect(QStringLiteral("hostFile"), path, expectedHost, hostPath);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList lines = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size))
                                  .split(QLatin1Char('\n'));
    if (lines.size() > 64)
        return -1; // keeps each run short; a case that matters needs few lines
    auto owned = std::make_unique<MemoryHost>();
    MemoryHost &host = *owned;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('+')))
            host.add(line.mid(1));
    }
    FileSystem fileSystem(std::move(owned));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('+')))
            continue;
        checkJoinAndTrim(line);
        checkLookups(fileSystem, host, line);
        host.allowOnly(QStringLiteral("/"));
    }
    return 0;
}
