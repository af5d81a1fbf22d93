#include "listingcache.h"
#include "nativepath.h"
#include "threadedhost.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <map>

#ifdef Q_OS_WIN
// The numbers of Linux's statfs, which the Windows host gives the same kinds of disk.
#define TMPFS_MAGIC 0x01021994
#define EXT4_SUPER_MAGIC 0xEF53
#define BTRFS_SUPER_MAGIC 0x9123683E
#define XFS_SUPER_MAGIC 0x58465342
#define OVERLAYFS_SUPER_MAGIC 0x794c7630
#define FUSE_SUPER_MAGIC 0x65735546
#define MSDOS_SUPER_MAGIC 0x4d44
#define EXFAT_SUPER_MAGIC 0x2011BAB0
#define NFS_SUPER_MAGIC 0x6969
#define V9FS_MAGIC 0x01021997
#else
#include <linux/magic.h>
#endif

namespace {

// A host path of the system the tests run on, given as on Linux: "/c/A" is "C:\c\A" on Windows.
QString hostPath(QString linuxPath)
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:") + linuxPath.replace(QLatin1Char('/'), QLatin1Char('\\'));
#else
    return linuxPath;
#endif
}

constexpr qint64 kSecond = 1'000'000'000;
constexpr qint64 kExt4 = 0xEF53;
constexpr qint64 kFuse = 0x65735546;

// A host of folders in memory that counts what it is asked, with change reports a test sends.
class CountingHost : public Host
{
public:
    struct Folder
    {
        QStringList names;
        FolderStamp stamp;
    };

    class Watcher : public FolderWatcher
    {
    public:
        explicit Watcher(CountingHost &host) : m_host(host) { m_host.m_watchers.push_back(this); }
        ~Watcher() override { std::erase(m_host.m_watchers, this); }
        int watch(const QString &hostPath) override
        {
            ++m_host.watches;
            m_watched[hostPath] = ++m_next;
            return m_next;
        }
        int watchMoves(const QString &hostPath) override
        {
            ++m_host.moveWatches;
            m_watched[hostPath] = ++m_next;
            return m_next;
        }
        void unwatch(int watch) override
        {
            std::erase_if(m_watched, [&](const auto &entry) { return entry.second == watch; });
        }
        void takeReports(Reports *reports) override
        {
            reports->watches.insert(reports->watches.end(), m_reports.begin(), m_reports.end());
            reports->foldersMoved = std::exchange(m_moved, false);
            m_reports.clear();
        }
        void reportMove() { m_moved = true; }
        void report(const QString &hostPath)
        {
            const auto found = m_watched.find(hostPath);
            if (found != m_watched.end())
                m_reports.push_back(found->second);
        }

    private:
        CountingHost &m_host;
        std::map<QString, int> m_watched;
        std::vector<int> m_reports;
        bool m_moved = false;
        int m_next = 0;
    };

    qint64 clock = 100 * kSecond;
    qint64 fileSystem = kExt4;
    int watches = 0;
    int moveWatches = 0;
    int watchersMade = 0;
    std::map<QString, int> reads;
    int stampedReads = 0;
    mutable std::map<QString, int> stamps;

    // A folder last changed ten seconds ago, unless told when.
    void addFolder(const QString &path, const QStringList &names = {}, qint64 changedAgo = 10 * kSecond)
    {
        const qint64 changed = clock - changedAgo;
        m_folders[path] = {names, {{1, quint64(m_folders.size() + 1)}, changed, changed}};
    }
    // Another folder moved into a folder's place, as a move of a folder above it would do.
    void replaceFolder(const QString &path, const QStringList &names)
    {
        m_folders[path] = {names, {{1, quint64(1000 + m_folders.size())}, clock, clock}};
        for (Watcher *watcher : m_watchers)
            watcher->reportMove();
    }
    // A change made now, behind the program's back; watchers report it.
    void addName(const QString &path, const QString &name)
    {
        Folder &folder = m_folders.at(path);
        folder.names.append(name);
        folder.stamp.modified = folder.stamp.statusChanged = clock;
        for (Watcher *watcher : m_watchers)
            watcher->report(path);
    }
    // A change that only the watchers tell of: its times stay, as a change within the tick of
    // the disk's clock leaves them.
    void addNameReportedOnly(const QString &path, const QString &name)
    {
        m_folders.at(path).names.append(name);
        for (Watcher *watcher : m_watchers)
            watcher->report(path);
    }
    // The same change with no report: what a disk whose far side changes looks like.
    void addNameUnreported(const QString &path, const QString &name)
    {
        Folder &folder = m_folders.at(path);
        folder.names.append(name);
        folder.stamp.modified = folder.stamp.statusChanged = clock;
    }
    int totalReads() const
    {
        int total = 0;
        for (const auto &entry : reads)
            total += entry.second;
        return total;
    }

    QList<DriveRoot> driveRoots() const override { return {{QLatin1Char('C'), hostPath(QStringLiteral("/c")), {}}}; }
    QString currentFolder() const override { return hostPath(QStringLiteral("/c")); }
    std::shared_ptr<const FolderListing> readFolder(const QString &hostPath, Stamp stamp,
                                                    FolderFacts *facts, int *error) override
    {
        ++reads[hostPath];
        const auto found = m_folders.find(hostPath);
        if (found == m_folders.end()) {
            *error = ENOENT;
            return {};
        }
        auto listing = std::make_shared<FolderListing>();
        listing->names = found->second.names;
        for (const QString &name : found->second.names)
            (m_folders.count(joinHostPath(hostPath, name)) ? listing->folders : listing->files).append(name);
        facts->stamped = stamp == Stamp::Always || !listing->folders.isEmpty();
        if (facts->stamped) {
            ++stampedReads;
            listing->key = found->second.stamp.key;
            facts->stamp = found->second.stamp;
            facts->stableDevice = fileSystem == kExt4; // FUSE mounts other than fuseblk have none
        }
        return listing;
    }
    int stampFolder(const QString &hostPath, FolderStamp *stamp) const override
    {
        ++stamps[hostPath];
        const auto found = m_folders.find(hostPath);
        if (found == m_folders.end())
            return ENOENT;
        *stamp = found->second.stamp;
        return 0;
    }
    qint64 fileSystemType(const QString &) const override { return fileSystem; }
    qint64 now() const override { return clock; }
    std::unique_ptr<FolderWatcher> createWatcher() override
    {
        ++watchersMade;
        return std::make_unique<Watcher>(*this);
    }
    EntryKind entryKind(const QString &) const override { return EntryKind::Missing; }
    int renameInFolder(const QString &, const QString &, const QString &, const FileChoice &) override
    {
        return ENOSYS;
    }
    std::unique_ptr<QIODevice> openFile(const QString &, int *error) override
    {
        *error = ENOSYS;
        return {};
    }

private:
    std::map<QString, Folder> m_folders;
    std::vector<Watcher *> m_watchers;
};

// The same, telling another thread when a read has ended.
class SignallingHost : public CountingHost
{
public:
    std::atomic<int> readsDone{0};
    std::shared_ptr<const FolderListing> readFolder(const QString &hostPath, Stamp stamp,
                                                    FolderFacts *facts, int *error) override
    {
        auto listing = CountingHost::readFolder(hostPath, stamp, facts, error);
        ++readsDone;
        return listing;
    }
};

QStringList namesOf(ListingCache &cache, const QString &path)
{
    int error = 0;
    const auto listing = cache.listFolder(path, &error);
    return listing ? listing->names : QStringList{QStringLiteral("error %1").arg(error)};
}

} // namespace

class TestListingCache : public QObject
{
    Q_OBJECT
private slots:
    void walkReadsEachFolderOnce();
    void movedFolderAboveIsFollowed();
    void keptWhileNothingChanges_data();
    void keptWhileNothingChanges();
    void changeSeenAtNextTurn_data();
    void changeSeenAtNextTurn();
    void vanishedFolderIsAnError();
    void folderWithoutFoldersIsStampedOnSecondLook();
    void watchesGoTogetherWithTheWatcher();
    void spellingsGoWithTheirFoldersListing();
    void listingsKeptOnlyWhereChangesAreReported_data();
    void listingsKeptOnlyWhereChangesAreReported();
    void walkSharesTheListingKept_data();
    void walkSharesTheListingKept();
    void walkForgetsTheSpellingsOfFoldersItLeft();
    void startFolderReadEarly_data();
    void startFolderReadEarly();
};

void TestListingCache::walkReadsEachFolderOnce()
{
    // The walk's steps: a new turn, back to the parent, on to the next child. The parent's
    // listing is kept across the turns and each child is read once.
    CountingHost host;
    constexpr int kChildren = 200;
    QStringList aircraft;
    for (int i = 0; i < kChildren; ++i) {
        aircraft.append(QStringLiteral("A%1").arg(i));
        host.addFolder(hostPath(QStringLiteral("/c/Aircraft/A%1").arg(i)), {QStringLiteral("aircraft.cfg")});
    }
    host.addFolder(hostPath(QStringLiteral("/c/Aircraft")), aircraft);
    ListingCache cache(host);
    for (int i = 0; i < kChildren; ++i) {
        cache.beginTurn();
        namesOf(cache, hostPath(QStringLiteral("/c/Aircraft")));
        QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/Aircraft/A%1").arg(i))), QStringList{"aircraft.cfg"});
        namesOf(cache, hostPath(QStringLiteral("/c/Aircraft")));
    }
    QCOMPARE(host.reads[hostPath(QStringLiteral("/c/Aircraft"))], 1);
    QCOMPARE(host.totalReads(), kChildren + 1);
    QCOMPARE(host.watches, 1); // only the folder looked at in a second turn
    QCOMPARE(host.moveWatches, 1); // and the one above it
    // Its path is checked once, when it is first looked at again: from then on the watches
    // would report any move that could make it lead elsewhere.
    QCOMPARE(host.stamps[hostPath(QStringLiteral("/c/Aircraft"))], 1);
}

void TestListingCache::movedFolderAboveIsFollowed()
{
    CountingHost host;
    host.addFolder(hostPath(QStringLiteral("/c/FS98/Aircraft")), {QStringLiteral("Cub")});
    host.addFolder(hostPath(QStringLiteral("/c/FS98/Aircraft/Cub")));
    ListingCache cache(host);
    for (int turn = 0; turn < 3; ++turn) {
        cache.beginTurn();
        QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/FS98/Aircraft"))), QStringList{"Cub"});
    }
    host.replaceFolder(hostPath(QStringLiteral("/c/FS98/Aircraft")), {QStringLiteral("Piper")});
    cache.beginTurn();
    QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/FS98/Aircraft"))), QStringList{"Piper"});
}

void TestListingCache::keptWhileNothingChanges_data()
{
    QTest::addColumn<qint64>("fileSystem");
    QTest::addColumn<qint64>("changedAgo");
    QTest::addColumn<int>("reads");
    // Ten turns, a second apart: a folder whose times lie in the past is read once, on every
    // disk. One changed at the moment of the read cannot be confirmed by its times until they
    // lie beyond the disk's margin: a read a turn until then, and then no more.
    QTest::newRow("settled, reported") << kExt4 << 10 * kSecond << 1;
    QTest::newRow("settled, far side") << kFuse << 10 * kSecond << 1;
    QTest::newRow("just changed, reported") << kExt4 << qint64(0) << 2;
    QTest::newRow("just changed, far side") << kFuse << qint64(0) << 4;
}

void TestListingCache::keptWhileNothingChanges()
{
    QFETCH(qint64, fileSystem);
    QFETCH(qint64, changedAgo);
    QFETCH(int, reads);
    CountingHost host;
    host.fileSystem = fileSystem;
    host.addFolder(hostPath(QStringLiteral("/c/A")), {QStringLiteral("aircraft.cfg"), QStringLiteral("model")}, changedAgo);
    host.addFolder(hostPath(QStringLiteral("/c/A/model")));
    ListingCache cache(host);
    for (int turn = 0; turn < 10; ++turn) {
        cache.beginTurn();
        namesOf(cache, hostPath(QStringLiteral("/c/A")));
        host.clock += kSecond;
    }
    QCOMPARE(host.reads[hostPath(QStringLiteral("/c/A"))], reads);
}

void TestListingCache::changeSeenAtNextTurn_data()
{
    QTest::addColumn<qint64>("fileSystem");
    QTest::addColumn<int>("turnsBefore");
    QTest::addColumn<bool>("reported");
    // After one turn the listing has no watch yet and is confirmed by the folder's change
    // times; after two it is watched and the report drops it. A change on the far side of a
    // network or FUSE mount goes unreported but moves the times.
    QTest::newRow("before the watch, reported") << kExt4 << 1 << true;
    QTest::newRow("before the watch, unreported") << kExt4 << 1 << false;
    QTest::newRow("watched") << kExt4 << 3 << true;
    QTest::newRow("far side, before the watch") << kFuse << 1 << false;
    QTest::newRow("far side, watched") << kFuse << 3 << false;
}

void TestListingCache::changeSeenAtNextTurn()
{
    QFETCH(qint64, fileSystem);
    QFETCH(int, turnsBefore);
    QFETCH(bool, reported);
    CountingHost host;
    host.fileSystem = fileSystem;
    host.addFolder(hostPath(QStringLiteral("/c/A")), {QStringLiteral("aircraft.cfg"), QStringLiteral("model")});
    host.addFolder(hostPath(QStringLiteral("/c/A/model")));
    const QStringList before{"aircraft.cfg", "model"};
    ListingCache cache(host);
    for (int turn = 0; turn < turnsBefore; ++turn) {
        cache.beginTurn();
        QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/A"))), before);
        host.clock += kSecond;
    }
    if (reported)
        host.addName(hostPath(QStringLiteral("/c/A")), QStringLiteral("aircraft.dis"));
    else
        host.addNameUnreported(hostPath(QStringLiteral("/c/A")), QStringLiteral("aircraft.dis"));
    // Within the turn the folder reads as it did at the turn's first look.
    QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/A"))), before);
    cache.beginTurn();
    QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/A"))), before + QStringList{"aircraft.dis"});
}

void TestListingCache::vanishedFolderIsAnError()
{
    CountingHost host;
    host.addFolder(hostPath(QStringLiteral("/c/A")));
    ListingCache cache(host);
    QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/B"))), QStringList{QStringLiteral("error %1").arg(ENOENT)});
    QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/A"))), QStringList{});
}

void TestListingCache::folderWithoutFoldersIsStampedOnSecondLook()
{
    // A folder that holds only files is read without its stamp and serves its turn; looked at
    // in a later turn it is read again, stamped and watched, and then kept. Forgetting it, as
    // the program does after its own rename there, drops it within the turn.
    CountingHost host;
    host.addFolder(hostPath(QStringLiteral("/c/A")), {QStringLiteral("aircraft.cfg")});
    ListingCache cache(host);
    const QStringList cfg{"aircraft.cfg"};
    cache.beginTurn();
    QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/A"))), cfg);
    QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/A"))), cfg);
    QCOMPARE(host.reads[hostPath(QStringLiteral("/c/A"))], 1);
    QCOMPARE(host.stampedReads, 0);
    for (int turn = 0; turn < 3; ++turn) {
        cache.beginTurn();
        QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/A"))), cfg);
    }
    QCOMPARE(host.reads[hostPath(QStringLiteral("/c/A"))], 2);
    QCOMPARE(host.stampedReads, 1);
    QCOMPARE(host.watches, 1);

    host.addFolder(hostPath(QStringLiteral("/c/B")), {QStringLiteral("aircraft.cfg")});
    cache.beginTurn();
    QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/B"))), cfg);
    host.addNameUnreported(hostPath(QStringLiteral("/c/B")), QStringLiteral("aircraft.dis"));
    cache.forget(hostPath(QStringLiteral("/c/B")));
    QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/B"))), cfg + QStringList{"aircraft.dis"});
}

void TestListingCache::watchesGoTogetherWithTheWatcher()
{
    // Watches that no listing needs any more are left in place and go all at once with the
    // watcher, once enough have gathered. A listing still kept is watched by the new watcher
    // from then on, and a change reported to the old one just before it went is not lost.
    // Folders are looked at in two turns each, so each gets a watch, which it leaves unused when
    // the cache lets its listing go; "Kept" is looked at every turn and stays.
    // Gives the step (two per folder) in whose look at a folder the watcher was renewed.
    const auto churn = [](CountingHost &host, ListingCache &cache, int changeAt) {
        host.addFolder(hostPath(QStringLiteral("/c/Kept")), {QStringLiteral("model")});
        host.addFolder(hostPath(QStringLiteral("/c/Kept/model")));
        for (int step = 0; step < 10000; ++step) {
            const QString folder = hostPath(QStringLiteral("/c/F%1").arg(step / 2));
            if (step % 2 == 0) {
                host.addFolder(folder, {QStringLiteral("model")});
                host.addFolder(joinHostPath(folder, u"model"));
            }
            cache.beginTurn();
            namesOf(cache, hostPath(QStringLiteral("/c/Kept")));
            // Reported after this turn's reports were read: only the renewal can take it.
            if (step == changeAt)
                host.addNameReportedOnly(hostPath(QStringLiteral("/c/Kept")), QStringLiteral("aircraft.cfg"));
            namesOf(cache, folder);
            if (host.watchersMade == 2)
                return step;
        }
        return -1;
    };
    CountingHost trial;
    ListingCache trialCache(trial);
    const int renewedAt = churn(trial, trialCache, -1);
    QVERIFY2(renewedAt > 0, "the watcher was never renewed");

    CountingHost host;
    ListingCache cache(host);
    QCOMPARE(churn(host, cache, renewedAt), renewedAt);
    cache.beginTurn();
    QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/Kept"))), QStringList({"model", "aircraft.cfg"}));
    // Watched by the new watcher: once looked at again, read no more while nothing changes,
    // and a change it reports is seen.
    cache.beginTurn();
    namesOf(cache, hostPath(QStringLiteral("/c/Kept")));
    const int reads = host.reads[hostPath(QStringLiteral("/c/Kept"))];
    for (int turn = 0; turn < 3; ++turn) {
        cache.beginTurn();
        namesOf(cache, hostPath(QStringLiteral("/c/Kept")));
    }
    QCOMPARE(host.reads[hostPath(QStringLiteral("/c/Kept"))], reads);
    host.addNameReportedOnly(hostPath(QStringLiteral("/c/Kept")), QStringLiteral("aircraft.dis"));
    cache.beginTurn();
    QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/Kept"))), QStringList({"model", "aircraft.cfg", "aircraft.dis"}));
}

void TestListingCache::spellingsGoWithTheirFoldersListing()
{
    // A folder path found spelled as stored is kept while the listing of the folder it lies in
    // is kept; when that listing goes, the spellings of every folder below it go too: a folder
    // above renamed in other letter case changes them all.
    CountingHost host;
    host.addFolder(hostPath(QStringLiteral("/c")), {QStringLiteral("FS98")});
    host.addFolder(hostPath(QStringLiteral("/c/FS98")), {QStringLiteral("AIRCRAFT")});
    host.addFolder(hostPath(QStringLiteral("/c/FS98/AIRCRAFT")), {QStringLiteral("Cub")});
    host.addFolder(hostPath(QStringLiteral("/c/FS98/AIRCRAFT/Cub")));
    ListingCache cache(host);
    const QString aircraft = QStringLiteral("C:\\FS98\\AIRCRAFT");
    const QString cub = QStringLiteral("C:\\FS98\\AIRCRAFT\\Cub");
    const auto rememberBoth = [&] {
        cache.rememberSpelling(aircraft, {hostPath(QStringLiteral("/c/FS98/AIRCRAFT")), aircraft});
        cache.rememberSpelling(cub, {hostPath(QStringLiteral("/c/FS98/AIRCRAFT/Cub")), cub});
    };
    // A spelling whose folder's listing is not kept has nothing to go with: it is not kept.
    rememberBoth();
    QVERIFY(!cache.spelling(aircraft) && !cache.spelling(cub));

    QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/FS98"))), QStringList{"AIRCRAFT"});
    QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/FS98/AIRCRAFT"))), QStringList{"Cub"});
    rememberBoth();
    QCOMPARE(cache.spelling(cub)->host, hostPath(QStringLiteral("/c/FS98/AIRCRAFT/Cub")));
    QCOMPARE(cache.spelling(aircraft)->windows, aircraft);

    // The program's own change in a folder drops the spellings below it only.
    cache.forget(hostPath(QStringLiteral("/c/FS98/AIRCRAFT")));
    QVERIFY(cache.spelling(aircraft));
    QVERIFY(!cache.spelling(cub));

    // A change reported in a folder higher up drops every spelling below it at the next turn.
    QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/FS98/AIRCRAFT"))), QStringList{"Cub"});
    rememberBoth();
    QVERIFY(cache.spelling(cub));
    for (int turn = 0; turn < 2; ++turn) { // watched from its second look on
        cache.beginTurn();
        namesOf(cache, hostPath(QStringLiteral("/c/FS98")));
        host.clock += kSecond;
    }
    host.addName(hostPath(QStringLiteral("/c/FS98")), QStringLiteral("fs98.txt"));
    cache.beginTurn();
    QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/FS98"))), (QStringList{"AIRCRAFT", "fs98.txt"}));
    QVERIFY(!cache.spelling(aircraft));
    QVERIFY(!cache.spelling(cub));
}

void TestListingCache::listingsKeptOnlyWhereChangesAreReported_data()
{
    // What each kind of disk can be trusted for: its change reports (a listing kept on a watch
    // alone), its keys (a folder link found by device and inode), and inode numbers kept on
    // the disk (a file chosen by the user still known by its number at the click).
    QTest::addColumn<qint64>("type");
    QTest::addColumn<bool>("blockDevice");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<bool>("keysIdentify");
    QTest::addColumn<bool>("numbersStored");
    QTest::newRow("ext4") << qint64(EXT4_SUPER_MAGIC) << true << true << true << true;
    QTest::newRow("xfs") << qint64(XFS_SUPER_MAGIC) << true << true << true << true;
    QTest::newRow("btrfs") << qint64(BTRFS_SUPER_MAGIC) << false << true << true << true;
    QTest::newRow("tmpfs") << qint64(TMPFS_MAGIC) << false << true << true << true;
    QTest::newRow("vfat") << qint64(MSDOS_SUPER_MAGIC) << true << true << true << false;
    QTest::newRow("exfat") << qint64(EXFAT_SUPER_MAGIC) << true << true << true << false;
    QTest::newRow("ntfs3") << qint64(0x7366746E) << true << true << true << true;
    QTest::newRow("fuseblk") << qint64(FUSE_SUPER_MAGIC) << true << true << true << false;
    QTest::newRow("FUSE") << qint64(FUSE_SUPER_MAGIC) << false << false << false << false;
    QTest::newRow("NFS") << qint64(NFS_SUPER_MAGIC) << false << false << false << false;
    QTest::newRow("SMB2") << qint64(0xFE534D42) << false << false << false << false;
    QTest::newRow("CIFS") << qint64(0xFF534D42) << false << false << false << false;
    QTest::newRow("9p") << qint64(V9FS_MAGIC) << false << false << false << false;
    QTest::newRow("overlay") << qint64(OVERLAYFS_SUPER_MAGIC) << false << false << false << false;
    QTest::newRow("unknown") << qint64(0x12345678) << true << false << false << false;
}

void TestListingCache::listingsKeptOnlyWhereChangesAreReported()
{
    QFETCH(qint64, type);
    QFETCH(bool, blockDevice);
    QFETCH(bool, reported);
    QFETCH(bool, keysIdentify);
    QFETCH(bool, numbersStored);
    const DiskRule rule = DiskRule::of(type, blockDevice);
    QCOMPARE(rule.reported, reported);
    QCOMPARE(rule.keysIdentify, keysIdentify);
    QCOMPARE(rule.numbersStored, numbersStored);
}

void TestListingCache::walkSharesTheListingKept_data()
{
    QTest::addColumn<bool>("changed");
    QTest::newRow("unchanged") << false;
    QTest::newRow("changed before the walk") << true;
}

void TestListingCache::walkSharesTheListingKept()
{
    // The walk reads its start folder again; where that finds what the cache keeps, the walk
    // takes the listing kept, and the folder is held once however many names it has.
    QFETCH(bool, changed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString start = QDir::toNativeSeparators(dir.path());
    for (const char *name : {"Cub", "Piper", "Spitfire"})
        QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(name)));
    ListingCache cache{std::shared_ptr<Host>(Host::createNative())};
    int error = 0;
    const auto kept = cache.listFolder(start, &error);
    QVERIFY(kept);
    if (changed)
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Zlin")));
    cache.beginTurn();
    cache.beginWalk(start);
    QElapsedTimer waited;
    waited.start();
    while (!cache.readsWithoutWaiting(start) && waited.elapsed() < 10'000)
        QThread::msleep(1);
    const auto walked = cache.listFolder(start, &error);
    cache.endWalk();
    QVERIFY(walked);
    QCOMPARE(walked == kept, !changed);
    QCOMPARE(walked->folders.size(), changed ? 4 : 3);
}

namespace {

std::shared_ptr<const FolderListing> listWhenRead(ListingCache &cache, const QString &path)
{
    QElapsedTimer waited;
    waited.start();
    while (!cache.readsWithoutWaiting(path) && waited.elapsed() < 10'000)
        QThread::msleep(1);
    int error = 0;
    return cache.listFolder(path, &error);
}

} // namespace

void TestListingCache::walkForgetsTheSpellingsOfFoldersItLeft()
{
    // The walk comes back to no folder it has left: the spelling of one it has done with goes,
    // though the start folder's listing, in which it lies, is kept.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *path : {"A", "A/model", "B", "B/model"})
        QVERIFY(QDir(dir.path()).mkpath(QString::fromLatin1(path)));
    const QString start = QDir::toNativeSeparators(dir.path());
    const QString a = joinHostPath(start, u"A");
    const QString b = joinHostPath(start, u"B");
    ListingCache cache{std::shared_ptr<Host>(Host::createNative())};
    int error = 0;
    QVERIFY(cache.listFolder(start, &error));
    cache.beginTurn();
    cache.beginWalk(start);
    QVERIFY(listWhenRead(cache, start));
    QVERIFY(listWhenRead(cache, b));
    cache.rememberSpelling(QStringLiteral("C:\\B"), {b, QStringLiteral("C:\\B")});
    QVERIFY(cache.spelling(QStringLiteral("C:\\B")));
    QVERIFY(listWhenRead(cache, a));
    QVERIFY(!cache.spelling(QStringLiteral("C:\\B")));
    cache.endWalk();
}

void TestListingCache::startFolderReadEarly_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("reads");
    QTest::addColumn<QStringList>("names");
    // The folder the first window shows is read while the program starts. The first look at
    // it takes that read where the folder's times say nothing changed since; otherwise, and
    // where another folder is looked at first, the folder is read again.
    const QStringList ab{"A", "B"};
    QTest::newRow("nothing changed") << QString() << 1 << ab;
    QTest::newRow("a name added since") << QStringLiteral("add") << 2 << QStringList{"A", "B", "C"};
    QTest::newRow("changed just before it was read") << QStringLiteral("recent") << 2 << ab;
    QTest::newRow("another folder looked at first") << QStringLiteral("other") << 2 << ab;
}

void TestListingCache::startFolderReadEarly()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, reads);
    QFETCH(QStringList, names);
    SignallingHost host;
    const QString start = hostPath(QStringLiteral("/c/Aircraft"));
    host.addFolder(start, {QStringLiteral("A"), QStringLiteral("B")}, meanwhile == QLatin1String("recent") ? 0 : 10 * kSecond);
    host.addFolder(hostPath(QStringLiteral("/c/Other")));
    ThreadedHost threaded(std::shared_ptr<Host>(&host, [](Host *) {}));
    threaded.readEarly(start);
    QTRY_COMPARE(host.readsDone.load(), 1);
    host.clock += kSecond;
    if (meanwhile == QLatin1String("add"))
        host.addNameUnreported(start, QStringLiteral("C"));
    ListingCache cache(threaded);
    if (meanwhile == QLatin1String("other"))
        QCOMPARE(namesOf(cache, hostPath(QStringLiteral("/c/Other"))), QStringList());
    QCOMPARE(namesOf(cache, start), names);
    QCOMPARE(host.reads[start], reads);
}

QTEST_GUILESS_MAIN(TestListingCache)
#include "tst_listingcache.moc"
