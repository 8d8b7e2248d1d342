/*
 * Keeps one shared list of stores that failed to write, plus a store of its own for whole files
 * whose writers are gone. MarkSavePending lists a store and tells the user at the first failure of
 * a run; RetryPendingSaves asks the listed stores to write again, and MarkSaveDone takes them off.
 * WriteFileOrKeep feeds the same list through a single CKeptFiles object. The list's lock is
 * released before a store writes or a notice is called, since either may come back into these
 * functions.
 */
#include "framework/PendingSaves.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/DurableFile.h"

namespace {

struct TPending
{
    std::mutex lock;
    // Not owned, in the order of first failure; a store stands here at most once, however often it
    // is marked.
    std::vector<IPendingSave*> stores;
    std::map<IPendingSave*, std::string> paths; // the file each pending store failed on last
    // The user was told of this run of failures; a new run begins once every
    // store has written.
    bool told = false;
    TPendingSaveNotice notice;
    std::vector<std::string> kept; // the files told of as kept unread
};

// Built on the first call, so a store marked during another file's static initialisation finds the
// list ready.
TPending& Pending()
{
    static TPending pending;
    return pending;
}

// The files of WriteFileOrKeep that wait: the latest content of each.
class CKeptFiles final : public IPendingSave
{
public:
    bool Write(const char* path, std::string_view content)
    {
        // Held through the disk write, so a retry of older content cannot land on top of this
        // newer content.
        std::scoped_lock lock(m_lock);
        if (WriteFileDurably(path, content)) {
            // Content kept from an earlier failure is now older than the file; left here, a retry
            // would write it back over the new one.
            m_waiting.erase(path);
            return true;
        }
        m_waiting[path].assign(content);
        return false;
    }
    bool Get(const char* path, std::string& content)
    {
        std::scoped_lock lock(m_lock);
        const auto it = m_waiting.find(path);
        if (it == m_waiting.end())
            return false;
        content = it->second;
        return true;
    }
    bool RetrySave() override
    {
        std::scoped_lock lock(m_lock);
        // A file that fails stays and the loop goes on: with three waiting and the second failing,
        // the first and third are erased and the result is false.
        for (auto it = m_waiting.begin(); it != m_waiting.end();)
            it = WriteFileDurably(it->first.c_str(), it->second) ? m_waiting.erase(it) : std::next(it);
        return m_waiting.empty();
    }

private:
    std::mutex m_lock;
    std::map<std::string, std::string> m_waiting;
};

CKeptFiles& KeptFiles()
{
    static CKeptFiles files;
    return files;
}

} // namespace

void MarkSavePending(IPendingSave* store, const char* path)
{
    TPending& pending = Pending();
    TPendingSaveNotice notice;
    {
        std::scoped_lock lock(pending.lock);
        if (std::find(pending.stores.begin(), pending.stores.end(), store) == pending.stores.end())
            pending.stores.push_back(store);
        // A store already listed keeps its place; its path becomes the latest one that failed.
        pending.paths[store] = path != nullptr ? path : "";
        // With no notice installed, told stays false, so the first failure after one is installed
        // is still reported.
        if (pending.told || pending.notice.tell == nullptr)
            return;
        pending.told = true;
        notice = pending.notice;
    }
    notice.tell(notice.context, path != nullptr ? path : "", false);
}

void TellFileKept(const char* path)
{
    const std::string name = path != nullptr ? path : "";
    TPending& pending = Pending();
    TPendingSaveNotice notice;
    {
        std::scoped_lock lock(pending.lock);
        if (std::find(pending.kept.begin(), pending.kept.end(), name) != pending.kept.end())
            return;
        pending.kept.push_back(name);
        notice = pending.notice;
    }
    if (notice.tell != nullptr)
        notice.tell(notice.context, name.c_str(), true);
}

void MarkSaveDone(IPendingSave* store)
{
    TPending& pending = Pending();
    std::scoped_lock lock(pending.lock);
    pending.stores.erase(std::remove(pending.stores.begin(), pending.stores.end(), store),
                         pending.stores.end());
    pending.paths.erase(store);
    // With two stores pending, the first one done leaves told set; the second empties the list and
    // lets the next failure be told.
    if (pending.stores.empty())
        pending.told = false;
}

bool IsSavePending(const IPendingSave* store)
{
    TPending& pending = Pending();
    std::scoped_lock lock(pending.lock);
    return std::find(pending.stores.begin(), pending.stores.end(), store) != pending.stores.end();
}

size_t RetryPendingSaves()
{
    TPending& pending = Pending();
    std::vector<IPendingSave*> stores;
    std::map<IPendingSave*, std::string> paths; // the file each pending store failed on last
    {
        std::scoped_lock lock(pending.lock);
        // A copy, because MarkSaveDone erases from the list while the loop below runs.
        stores = pending.stores;
    }
    // Outside the lock: a store takes locks of its own and marks itself.
    for (IPendingSave* store : stores) {
        if (store->RetrySave())
            MarkSaveDone(store);
    }
    // Taken only after the loop: MarkSaveDone locks this same mutex, which is not recursive.
    std::scoped_lock lock(pending.lock);
    return pending.stores.size();
}

std::vector<std::string> GetPendingSavePaths()
{
    TPending& pending = Pending();
    std::scoped_lock lock(pending.lock);
    std::vector<std::string> paths;
    for (IPendingSave* store : pending.stores) {
        const std::string& path = pending.paths[store];
        // Two stores that failed on one file give one entry, at the place of the earlier store.
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
    return paths;
}

void SetPendingSaveNotice(const TPendingSaveNotice& notice)
{
    TPending& pending = Pending();
    std::scoped_lock lock(pending.lock);
    pending.notice = notice;
}

TPendingSaveNotice GetPendingSaveNotice()
{
    TPending& pending = Pending();
    std::scoped_lock lock(pending.lock);
    return pending.notice;
}

bool WriteFileOrKeep(const char* path, std::string_view content)
{
    CKeptFiles& files = KeptFiles();
    if (!files.Write(path, content)) {
        MarkSavePending(&files, path);
        return false;
    }
    // The disk takes files again: those still waiting go along.
    if (IsSavePending(&files) && files.RetrySave())
        MarkSaveDone(&files);
    return true;
}

bool GetKeptFile(const char* path, std::string& content)
{
    return KeptFiles().Get(path, content);
}
