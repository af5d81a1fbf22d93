#include "spellings.h"

#include "nativepath.h"

namespace {

// Kept spellings at most; past that they all go at once, to be found again as they are used.
constexpr qsizetype kLimit = 4096;

} // namespace

const Spellings::Spelling *Spellings::find(const QString &given) const
{
    const auto found = m_byGiven.constFind(given);
    return found == m_byGiven.constEnd() ? nullptr : &*found;
}

void Spellings::remember(const QString &given, const Spelling &spelling)
{
    if (m_byGiven.contains(given))
        return;
    if (m_byGiven.size() >= kLimit)
        clear();
    m_byGiven.insert(given, spelling);
    m_byHost.insert(spelling.host, given);
}

void Spellings::dropBelow(const QString &hostFolder)
{
    drop(hostFolder, false, true);
}

void Spellings::dropWithBelow(const QString &hostFolder)
{
    drop(hostFolder, true, true);
}

void Spellings::dropFolder(const QString &hostFolder)
{
    drop(hostFolder, true, false);
}

void Spellings::drop(const QString &hostFolder, bool itself, bool below)
{
    // Everything below the folder sorts right after its own path: the paths that start with it.
    auto it = m_byHost.lowerBound(hostFolder);
    while (it != m_byHost.end() && it.key().startsWith(hostFolder)) {
        const bool own = it.key() == hostFolder;
        if (!own && !below)
            break;
        if (own ? itself : isInHostFolder(hostFolder, it.key())) {
            m_byGiven.remove(it.value());
            it = m_byHost.erase(it);
        } else {
            ++it;
        }
    }
}

void Spellings::clear()
{
    m_byGiven.clear();
    m_byHost.clear();
}
