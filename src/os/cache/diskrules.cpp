// The rule of the disk a kept folder lies on.

#include "listingcache.h"

DiskRule ListingCache::diskRuleOf(const QString &hostPath)
{
    const ReadAhead::Read *const viewed = this->viewed(hostPath);
    if (viewed && viewed->fileSystemType >= 0)
        return DiskRule::of(viewed->fileSystemType, viewed->facts.stableDevice);
    const auto known = m_cache.find(hostPath);
    if (known != m_cache.end())
        return ruleOf(hostPath, *known);
    return DiskRule::of(m_host.fileSystemType(hostPath), false);
}

DiskRule ListingCache::ruleOf(const QString &hostPath, Cached &known)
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
        known.rule = DiskRule::of(m_host.fileSystemType(hostPath), stable);
        if (stable)
            m_deviceRules.insert(device, known.rule);
    }
    known.knowsRule = true;
    return known.rule;
}
