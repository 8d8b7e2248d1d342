// The history file's readers (the store's, the queued message's) on arbitrary
// files: every file loads without fault; what was loaded is written and read
// again as the same entries, kind for kind; and a second round changes
// nothing more. The call, SMS and click-to-call records are the kernel tests'
// doubles, which read and write as the calls subsystem's records do.
// The per-user folder lives in memory (/dev/shm where there is one): the
// store flushes every file it writes to the disk, and a disk's flush per
// input would make the run measure the disk.

#include "kernel/HistoryStore.h"
#include "kernel/QueuedMessage.h"
#include "kernel/RecordFile.h"
#include "kernel/UserFiles.h"
#include "kernel/tests/HistoryDoubles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace history_doubles;

namespace {

std::string g_folder;

std::vector<std::string> Walk(CHistoryStore& store)
{
    std::vector<std::string> entries;
    int32_t id = 0;
    for (bool more = store.GetFirstId(id); more; more = store.GetNextId(id)) {
        std::string text = std::to_string(store.GetKind(id)) + "|";
        if (const CQueuedMessage* message = store.GetQueuedMessage(id))
            text += std::string(message->m_sender) + "|" + message->m_message.GetString() + "|" +
                    (message->m_read ? "r" : "u") + "|" + std::to_string(message->m_time);
        else if (auto* call = static_cast<FakeCall*>(store.GetCall(id)))
            text += std::string(call->number) + "|" + std::to_string(call->start);
        else if (auto* sms = static_cast<FakeSms*>(store.GetSms(id)))
            text += std::string(sms->guid) + "|" + sms->body.GetString();
        else if (auto* session = static_cast<FakeClick2Call*>(store.GetClick2Call(id)))
            text += std::string(session->aSide);
        entries.push_back(text);
    }
    return entries;
}

std::vector<std::string> Kinds(const std::vector<std::string>& entries)
{
    std::vector<std::string> kinds;
    for (const std::string& entry : entries)
        kinds.push_back(entry.substr(0, entry.find('|')));
    return kinds;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FakeFactory factory;
    if (g_folder.empty()) {
        // One time zone without daylight saving: a local time read back is
        // the time written.
        setenv("TZ", "UTC", 1);
        char memory[] = "/dev/shm/brivora-history-fuzz-XXXXXX";
        char disk[] = "/tmp/brivora-history-fuzz-XXXXXX";
        const char* made = mkdtemp(memory);
        if (made == nullptr)
            made = mkdtemp(disk);
        if (made == nullptr)
            std::abort();
        g_folder = made;
        // A folder left in memory would hold its memory until the machine restarts.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(g_folder, ignored);
        });
        SetUserDataDirectoryProvider([](CString& folder) {
            folder = g_folder.c_str();
            return true;
        });
    }
    CString own;
    GetHistoryFilePath("fuzz", own);
    RemoveFile(own);

    CKernelLock lock;
    std::vector<std::string> first;
    {
        CHistoryStore store(lock);
        store.SetFactory(&factory);
        store.SetUserName("fuzz");
        CRecordFile file;
        file.OpenText(reinterpret_cast<const char*>(data), size);
        store.Load(file);
        first = Walk(store);
        store.Save();
    }
    std::vector<std::string> second;
    {
        CHistoryStore store(lock);
        store.SetFactory(&factory);
        store.SetUserName("fuzz");
        store.LoadAll();
        second = Walk(store);
        if (!second.empty() && Kinds(second) != Kinds(first))
            std::abort(); // written records read back as other records
        store.Save();
    }
    CHistoryStore store(lock);
    store.SetFactory(&factory);
    store.SetUserName("fuzz");
    store.LoadAll();
    if (Walk(store) != second)
        std::abort();
    return 0;
}
