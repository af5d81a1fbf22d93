// What the listing cache may trust of a disk: whether its changes are reported, how far its
// change times lag, whether its folder keys identify folders.

#include "listingcache.h"

namespace {

// Settle margins: well beyond the tick of the kernel's coarse clock (a few ms) where a disk
// keeps its times to the nanosecond or the 100 ns of NTFS; beyond FAT's 2-second steps, and
// the whole seconds of SFTP, everywhere else.
constexpr qint64 kFineMargin = 100'000'000; // ns
constexpr qint64 kCoarseMargin = 2'500'000'000;

// statfs's f_type of the file systems named below (linux/magic.h and the drivers).
constexpr qint64 kExt = 0xEF53; // ext2, ext3 and ext4 alike
constexpr qint64 kXfs = 0x58465342;
constexpr qint64 kBtrfs = 0x9123683E;
constexpr qint64 kF2fs = 0xF2F52010;
constexpr qint64 kTmpfs = 0x01021994;
constexpr qint64 kFat = 0x4D44; // vfat and msdos
constexpr qint64 kExfat = 0x2011BAB0;
constexpr qint64 kNtfs3 = 0x7366746E;
constexpr qint64 kFuse = 0x65735546;

} // namespace

ListingCache::DiskRule ListingCache::diskRule(qint64 fileSystemType, bool blockDevice)
{
    switch (fileSystemType) {
    // Disks whose only writer is this machine's kernel: every change passes through it and is
    // reported to the watches of the folder it changes. Local block devices and memory:
    case kExt:
    case kXfs:
    case kBtrfs:
    case kF2fs:
    case kTmpfs:
    case kNtfs3:
        return {true, kFineMargin, true, true};
    // FAT and exFAT drives mounted by the kernel; FAT keeps its times in 2-second steps.
    case kFat:
    case kExfat:
        return {true, kCoarseMargin, true, false};
    case kFuse:
        // FUSE on a block device (fuseblk: exfat-fuse, ntfs-3g): the daemon holds the device
        // and changes it only for requests that come through this machine's kernel; its disks
        // hold no folder links, so each folder has one path and one key. Other FUSE mounts
        // (sshfs, bindfs and the like) show a far side that changes unreported, and may number
        // its folders by path.
        return {blockDevice, kCoarseMargin, blockDevice, false};
    default:
        // NFS, SMB, 9p, overlay and anything unknown: a far side, or layers below, that change
        // unreported; their change times tell. Their keys are taken as the far side gives
        // them, which may follow the path.
        return {false, kCoarseMargin, false, false};
    }
}

ListingCache::DiskRule ListingCache::diskRuleOf(const QString &hostPath)
{
    const ReadAhead::Read *const viewed = this->viewed(hostPath);
    if (viewed && viewed->fileSystemType >= 0)
        return diskRule(viewed->fileSystemType, viewed->facts.stableDevice);
    const auto known = m_cache.find(hostPath);
    if (known != m_cache.end())
        return ruleOf(hostPath, *known);
    return diskRule(m_host.fileSystemType(hostPath), false);
}

ListingCache::DiskRule ListingCache::ruleOf(const QString &hostPath, Cached &known)
{
    if (known.knowsRule)
        return known.rule;
    // A block device keeps its file system while it is mounted; the numbers of other file
    // systems (tmpfs, btrfs, FUSE, network shares) are reused by the next mount, so those are
    // asked for each folder.
    const bool stable = known.facts.stableDevice;
    const quint64 device = known.facts.stamp.key.device;
    const auto found = stable ? m_deviceRules.constFind(device) : m_deviceRules.constEnd();
    if (found != m_deviceRules.constEnd()) {
        known.rule = *found;
    } else {
        known.rule = diskRule(m_host.fileSystemType(hostPath), stable);
        if (stable)
            m_deviceRules.insert(device, known.rule);
    }
    known.knowsRule = true;
    return known.rule;
}
