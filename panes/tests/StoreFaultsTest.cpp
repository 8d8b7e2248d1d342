// The stores whose files outlive the program, each on a disk that fails the
// way a user's does: a read-only folder, a file another program holds, a
// full file system (a tmpfs of a few kilobytes, made by testing/peers/
// small_disk.py), a damaged file. After the fault and after it clears,
// nothing the user was shown is missing, nothing is doubled, and the user was
// told once.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include "contacts/MostUsedContacts.h"
#include "framework/PendingSaves.h"
#include "kernel/HistoryStore.h"
#include "kernel/QueuedMessage.h"
#include "kernel/UserFiles.h"
#include "panes/ChatHistory.h"
#include "testing/HostPeer.h"
#include "testing/ServiceDouble.h"
#include "kernel/tests/HistoryCount.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::ServiceDouble;

enum class EFault
{
    ReadOnlyFolder,
    LockedFile,
    FullDisk,
    DamagedFile,
};

const char* FaultName(EFault fault)
{
    switch (fault) {
    case EFault::ReadOnlyFolder:
        return "read-only folder";
    case EFault::LockedFile:
        return "locked file";
    case EFault::FullDisk:
        return "full disk";
    case EFault::DamagedFile:
        return "damaged file";
    }
    return "";
}

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string g_folder; // the data folder of the case that runs

// One store as the table drives it: what an earlier run left, the program
// starting, the user's items, the program ending, a later start.
class CStoreRow
{
public:
    virtual ~CStoreRow() = default;
    virtual const char* Name() const = 0;
    // The file a held or damaged file is.
    virtual std::string FaultFile() const = 0;
    // An earlier run's file with two items (or, damaged, one not readable).
    virtual void Prepare() = 0;
    virtual void Damage() { WriteAll(FaultFile(), "\x7f\x01 not a file of this program\r\n"); }
    virtual void Open() = 0;
    virtual void Show(int n) = 0;
    virtual int Shown() = 0;
    virtual void Close() = 0;
    // What a later start shows.
    virtual int Reread() = 0;
    // Whether the user hears of a damaged file (the device configuration is
    // the sound engine's own, which starts over).
    virtual bool ToldOfDamage() const { return true; }
};

class CHistoryRow : public CStoreRow
{
public:
    explicit CHistoryRow(bool beside) : m_beside(beside) {}
    const char* Name() const override { return m_beside ? "side file" : "history"; }
    std::string FaultFile() const override
    {
        return g_folder + "\\History_alice.dat" + (m_beside ? ".new" : "");
    }
    void Prepare() override
    {
        // Beside: the history file is one this program cannot read; its
        // entries go to the file beside it.
        if (m_beside)
            WriteAll(g_folder + "\\History_alice.dat", "FILEVERSION=9\r\n----------\r\n");
        Open();
        Show(1);
        Show(2);
        Close();
    }
    void Open() override
    {
        m_toldKept = 0;
        m_store = std::make_unique<CHistoryStore>(m_lock);
        m_store->SetNotice(TStoreNotice{
            [](void* told, const char*) { return ++*static_cast<int*>(told), true; }, &m_toldKept});
        m_store->SetUserName("alice");
        m_store->LoadAll();
    }
    void Show(int n) override
    {
        auto* message = new CQueuedMessage;
        message->m_sender = "bob";
        message->m_message.Format("text %d", n);
        m_store->AddQueuedMessage(message);
    }
    int Shown() override { return CountHistoryEntries(*m_store, CHistoryStore::kQueuedMessage); }
    void Close() override { m_store.reset(); }
    int Reread() override
    {
        Open();
        const int count = Shown();
        Close();
        return count;
    }
    // The history file kept unread, told as the store reads it; beside the
    // file that is the row's premise, not its fault.
    int ToldKept() const { return m_beside ? 0 : m_toldKept; }

private:
    bool m_beside;
    CKernelLock m_lock;
    std::unique_ptr<CHistoryStore> m_store;
    int m_toldKept = 0;
};

class CChatRow : public CStoreRow
{
public:
    const char* Name() const override { return "chat history"; }
    std::string FaultFile() const override { return g_folder + "\\alice\\ChatHistory_bob.xml"; }
    void Prepare() override
    {
        CreateDirectoryA((g_folder + "\\alice").c_str(), nullptr);
        Open();
        Show(1);
        Show(2);
        Close();
    }
    void Open() override
    {
        m_history = std::make_unique<CChatHistory>([](const CString& user, CString& folder) {
            folder = (g_folder + "\\" + user.GetString()).c_str();
            return true;
        });
        m_history->SetKeepHistory(true);
        m_conversation = -1;
        std::string user;
        std::vector<chat_history::TRow> rows;
        m_shown = chat_history::ReadRows(ReadAll(FaultFile()), user, rows) ? int(rows.size()) : 0;
    }
    void Show(int n) override
    {
        const std::string text = "text " + std::to_string(n);
        m_history->AddMessage(m_conversation, "alice", "bob", "Alice", "Bob", text.c_str());
        ++m_shown; // the chat window shows it, written or not
    }
    int Shown() override { return m_shown; }
    void Close() override { m_history.reset(); }
    int Reread() override
    {
        std::string user;
        std::vector<chat_history::TRow> rows;
        return chat_history::ReadRows(ReadAll(FaultFile()), user, rows) ? int(rows.size()) : -1;
    }

private:
    std::unique_ptr<CChatHistory> m_history;
    int m_conversation = -1;
    int m_shown = 0;
};

class CMostUsedRow : public CStoreRow
{
public:
    const char* Name() const override { return "most-used"; }
    std::string FaultFile() const override { return g_folder + "\\MostUsedContacts.dat"; }
    void Prepare() override
    {
        Open();
        Show(1);
        Show(2);
        Close();
    }
    void Open() override
    {
        m_store = std::make_unique<CMostUsedContacts>();
        m_store->SetDataFolderFunction([](const CString&, CString* folder) {
            *folder = g_folder.c_str();
            return true;
        });
        m_store->SetUser("alice");
        m_store->LoadUser();
    }
    void Show(int n) override { m_store->AddCall(("+49301234" + std::to_string(n)).c_str(), 276, 0); }
    int Shown() override
    {
        int uses = 0;
        unsigned key = 0;
        uint32_t sequence = 0;
        TMostUsedEntry entry;
        for (bool more = m_store->GetFirst(&key, &sequence, &entry); more;
             more = m_store->GetNext(&key, &sequence, &entry))
            uses += int(entry.usageCount);
        return uses;
    }
    void Close() override { m_store.reset(); }
    int Reread() override
    {
        Open();
        const int uses = Shown();
        Close();
        return uses;
    }

private:
    std::unique_ptr<CMostUsedContacts> m_store;
};

// The configuration a call's sound engine writes as the call ends, through
// the writer the call uses (CLiveCall::SaveConfiguration); the user's item is
// the latest configuration.
class CDeviceConfigurationRow : public CStoreRow
{
public:
    const char* Name() const override { return "device configuration"; }
    std::string FaultFile() const override { return g_folder + "\\VoiceEngine.xml"; }
    void Prepare() override { Show(2); }
    void Open() override {}
    void Show(int n) override
    {
        m_latest = n;
        WriteFileOrKeep(FaultFile().c_str(), "<VoiceEngine calls=\"" + std::to_string(n) + "\"/>\r\n");
    }
    int Shown() override { return m_latest; }
    void Close() override {}
    int Reread() override
    {
        int calls = -1;
        std::sscanf(ReadAll(FaultFile()).c_str(), "<VoiceEngine calls=\"%d\"", &calls);
        return calls;
    }
    bool ToldOfDamage() const override { return false; }

private:
    int m_latest = 0;
};

class StoreFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_linux = "/tmp/brivora-disk-" + std::to_string(GetCurrentProcessId());
        // A double of the user's disk rather than of the service; it speaks
        // the doubles' control lines.
        ASSERT_TRUE(m_disk.Start("../peers/small_disk.py", {"--path", m_linux, "--kilobytes", "256"}))
            << m_disk.Log();
        m_windows = testing_support::WindowsPath(m_linux);
        SetUserDataDirectoryProvider([](CString& folder) {
            folder = g_folder.c_str();
            return true;
        });
        SetPendingSaveNotice(
            TPendingSaveNotice{[](void* told, const char*, bool) { ++*static_cast<int*>(told); }, &m_told});
    }
    void TearDown() override
    {
        SetPendingSaveNotice(TPendingSaveNotice{});
        SetUserDataDirectoryProvider(nullptr);
        m_disk.Command(R"({"cmd": "writable"})");
        m_disk.Command(R"({"cmd": "free"})");
        m_disk.Stop();
    }

    void Run(CStoreRow& row, EFault fault, int number)
    {
        SCOPED_TRACE(std::string(row.Name()) + ", " + FaultName(fault));
        g_folder = m_windows + "\\case" + std::to_string(number);
        ASSERT_TRUE(CreateDirectoryA(g_folder.c_str(), nullptr)) << g_folder;
        row.Prepare();
        if (fault == EFault::DamagedFile)
            row.Damage();
        m_told = 0;
        row.Open();
        HANDLE held = INVALID_HANDLE_VALUE;
        switch (fault) {
        case EFault::ReadOnlyFolder:
            ASSERT_NE(m_disk.Command(R"({"cmd": "readonly"})").find("ok"), std::string::npos);
            break;
        case EFault::LockedFile:
            // Another program holds it and shares nothing.
            held = CreateFileA(row.FaultFile().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE) << row.FaultFile();
            break;
        case EFault::FullDisk:
            ASSERT_NE(m_disk.Command(R"({"cmd": "fill"})").find("free"), std::string::npos);
            break;
        case EFault::DamagedFile:
            break;
        }
        const int before = row.Shown();
        for (int n = 3; n <= 5; ++n)
            row.Show(n);
        const int shown = row.Shown();
        EXPECT_EQ(shown, row.Name() == std::string("device configuration") ? 5 : before + 3);

        // The fault clears; the program's timer writes what waited, the next
        // item goes along, the program ends.
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        m_disk.Command(R"({"cmd": "writable"})");
        m_disk.Command(R"({"cmd": "free"})");
        RetryPendingSaves();
        row.Show(6);
        const int last = row.Shown();
        row.Close();
        int told = m_told;
        if (auto* history = dynamic_cast<CHistoryRow*>(&row))
            told += history->ToldKept();
        EXPECT_EQ(told, fault == EFault::DamagedFile && !row.ToldOfDamage() ? 0 : 1);
        EXPECT_EQ(row.Reread(), last) << "a later start shows what the user was shown, once";
        RetryPendingSaves();
        // The next case has the small disk to itself.
        std::error_code ignored;
        std::filesystem::remove_all(g_folder, ignored);
    }

    ServiceDouble m_disk;
    std::string m_linux, m_windows;
    int m_told = 0;
};

TEST_F(StoreFaults, EveryStoreThroughEveryFault)
{
    CHistoryRow history(false), beside(true);
    CChatRow chat;
    CMostUsedRow mostUsed;
    CDeviceConfigurationRow configuration;
    CStoreRow* rows[] = {&history, &beside, &chat, &mostUsed, &configuration};
    int number = 0;
    for (CStoreRow* row : rows)
        for (EFault fault :
             {EFault::ReadOnlyFolder, EFault::LockedFile, EFault::FullDisk, EFault::DamagedFile})
            Run(*row, fault, ++number);
}

} // namespace
