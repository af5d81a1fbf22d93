/*
 * Keeps the folders a walk has yet to read and hands them out one at a time. Waiting folders lie
 * on a stack read from its back, where one entry stands for either a single folder or the
 * subfolders of a listing, made into tasks only as they are taken. Folders asked for by path go to
 * a separate queue that is served first. Each ordered task carries its place in the walk as a list
 * of steps, which decides where new subfolders go in and which entries are dropped as passed.
 */
#include "pendingreads.h"

#include "walkorder.h"

#include <algorithm>

bool PendingReads::before(const std::vector<int> &a, const std::vector<int> &b)
{
    // A folder sorts before what lies in it: {1} comes before {1, 0}, and that before {2}.
    return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend());
}

PendingReads::Task PendingReads::Pending::subfolder(qsizetype index) const
{
    Task task{prefix + listing->folders.at(index), single.order, single.above, true, false};
    task.order.push_back(int(WalkOrder::stepOf(index, listing->folders.size())));
    return task;
}

// With the folder at {2} and step 3, the place is {2, 3}: before {2, 4} and {2, 3, 0}, but not
// before {2} or {2, 3} itself.
bool PendingReads::Pending::nextBefore(const std::vector<int> &order) const
{
    if (!isSubfolders())
        return single.ordered && before(single.order, order);
    // The place of the next subfolder, the folder's place followed by the step, compared
    // without building it: this runs under the readers' lock, for every folder queued.
    const std::vector<int> &folder = single.order;
    const auto mismatch = std::mismatch(folder.cbegin(), folder.cend(), order.cbegin(), order.cend());
    if (mismatch.first != folder.cend())
        return mismatch.second != order.cend() && *mismatch.first < *mismatch.second;
    if (mismatch.second == order.cend())
        return false;
    if (step != *mismatch.second)
        return step < *mismatch.second;
    return std::next(mismatch.second) != order.cend();
}

PendingReads::PendingReads(const QString &start)
{
    m_stack.push_back({{start, {}, {}, true, false}, {}, {}, 0});
}

// True does not promise a task: the subfolders left may all have been read out of turn, and
// takeNext then gives false.
bool PendingReads::hasNext(bool full) const
{
    return !m_wanted.empty() || (!m_stack.empty() && !full);
}

bool PendingReads::takeNext(Task *task, bool full)
{
    if (!m_wanted.empty()) {
        *task = std::move(m_wanted.front());
        m_wanted.pop_front();
        return true;
    }
    // A full read-ahead holds back the stack only; folders in the wanted queue are still handed
    // out.
    return !full && popNext(task);
}

bool PendingReads::popNext(Task *task)
{
    while (!m_stack.empty()) {
        Pending &top = m_stack.back();
        if (!top.isSubfolders()) {
            *task = std::move(top.single);
            m_stack.pop_back();
            return true;
        }
        *task = top.subfolder(WalkOrder::subfolderAt(top.step, top.listing->folders.size()));
        if (++top.step >= top.listing->folders.size())
            m_stack.pop_back();
        // Removing the mark uses it up, so a folder askFor took early is passed over once.
        if (!m_readOutOfTurn.remove(task->path))
            return true;
    }
    return false;
}

bool PendingReads::addSubfolders(const Task &folder, const std::shared_ptr<const FolderListing> &listing,
                                 bool stamped)
{
    if (!folder.ordered || folder.again || !listing || listing->folders.isEmpty())
        return false;
    // A folder whose key is already among those above it is a loop, and going down it again would
    // never end.
    if (folder.above && std::find(folder.above->cbegin(), folder.above->cend(), listing->key) != folder.above->cend())
        return false;
    // Copied, since tasks already queued share the old list.
    auto above = std::make_shared<std::vector<EntryKey>>(folder.above ? *folder.above : std::vector<EntryKey>{});
    if (stamped)
        above->push_back(listing->key);
    Pending subfolders;
    subfolders.single = {QString(), folder.order, std::move(above), true, false};
    subfolders.listing = listing;
    subfolders.prefix = folder.path.endsWith(QLatin1Char('/')) ? folder.path : folder.path + QLatin1Char('/');
    subfolders.step = 0;
    auto at = m_stack.end();
    if (!folder.asked) {
        std::vector<int> first = folder.order;
        first.push_back(0);
        // Entries due earlier stay nearer the back: subfolders from {1, 0} on go in beneath an
        // entry at {0, 3}. Those of a folder asked for skip this and come next.
        while (at != m_stack.begin() && std::prev(at)->nextBefore(first))
            --at;
    }
    m_stack.insert(at, std::move(subfolders));
    return true;
}

void PendingReads::readAgain(Task task)
{
    task.again = true;
    if (task.ordered)
        m_stack.push_back({std::move(task), {}, {}, 0});
    else
        m_wanted.push_front(std::move(task));
}

bool PendingReads::askFor(const QString &path)
{
    // Asked again while it waits to be read: it is next already.
    const auto inWanted = std::find_if(m_wanted.cbegin(), m_wanted.cend(),
                                       [&](const Task &task) { return task.path == path; });
    if (inWanted != m_wanted.cend())
        return false;
    // Found nowhere on the stack, the task stays unordered, so addSubfolders queues nothing
    // beneath it.
    Task task{path, {}, {}, false, false, true};
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
        if (!it->isSubfolders()) {
            if (it->single.path != path)
                continue;
            task = std::move(it->single);
            task.asked = true;
            m_stack.erase(std::next(it).base());
            break;
        }
        if (!path.startsWith(it->prefix))
            continue;
        const qsizetype index = it->listing->folders.indexOf(path.mid(it->prefix.size()));
        // A step already behind the entry's own was handed out or dropped, so the entry cannot
        // supply it.
        if (index < 0 || WalkOrder::stepOf(index, it->listing->folders.size()) < it->step)
            continue;
        task = it->subfolder(index);
        task.asked = true;
        m_readOutOfTurn.insert(path, true);
        break;
    }
    m_wanted.push_front(std::move(task));
    return true;
}

void PendingReads::dropPassed(const std::vector<int> &taken)
{
    // For {1, 2}, the subfolders of {1} standing at step 0 move on to step 2 and stay, if there
    // are that many.
    while (!m_stack.empty() && m_stack.back().nextBefore(taken)) {
        Pending &top = m_stack.back();
        if (!top.isSubfolders() || ++top.step >= top.listing->folders.size())
            m_stack.pop_back();
    }
}
