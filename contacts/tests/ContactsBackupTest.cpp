// The backup and restore worker under Wine, against a double of the kernel's
// contact list and requests; the files it writes are read by real peers
// (xmllint, python3-vobject) on the Linux side.
#include "contacts/ContactsBackup.h"

#include "framework/Handles.h"
#include "testing/HostPeer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The worker is given this number at Start and passes it on with each request; AddContact checks
// it and the outcome window listens for it.
constexpr UINT kOutcomeMessage = WM_APP + 17;
// Bounds the wait for an outcome and also the staged hang in GetNext, so a failing test cannot
// block the run forever.
constexpr DWORD kOutcomeWaitMs = 60000;

CString Lower(CString text)
{
    return text.MakeLower();
}

// The kernel's contact list and requests, the shell's texts and registry.
class CKernelDouble : public IContactsBackupHost
{
public:
    // Sorts the list again after each insertion, by name without regard to case and then by type.
    // GetFirst and GetNext walk in this order, so a backup writes "bob" before "Plumber", although
    // a plain byte comparison would put the capital P first.
    void AddToList(const CContactRecord& contact)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_list.push_back(contact);
        std::sort(m_list.begin(), m_list.end(), [](const CContactRecord& a, const CContactRecord& b) {
            const int c = Lower(a.m_userName).Compare(Lower(b.m_userName));
            return c != 0 ? c < 0 : a.m_contactType < b.m_contactType;
        });
    }

    // Type 0 stands for either of types 1 and 2 and tries type 1 over the whole list first, so a
    // type 1 entry wins over a type 2 entry of the same name. Type 3 is found only when asked for
    // by number.
    bool Exists(const CString& key, int type, CContactRecord* contact) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int wanted : type == 0 ? std::vector<int>{1, 2} : std::vector<int>{type}) {
            for (const CContactRecord& c : m_list) {
                if (c.m_contactType == wanted && c.m_userName.CompareNoCase(key) == 0) {
                    *contact = c;
                    return true;
                }
            }
        }
        return false;
    }
    bool GetFirst(CContactRecord* contact) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_list.empty())
            return false;
        *contact = m_list.front();
        return true;
    }
    // Keeps no position between calls: the record passed in is looked up by name and type and then
    // overwritten with its successor. The last entry, or one that is not in the list, ends the
    // walk with false.
    bool GetNext(CContactRecord* contact) override
    {
        // The hang comes before the lock is taken, so the test thread can still use the double
        // meanwhile. The flag is cleared first, which makes only one call hang.
        if (m_holdAtNext) {
            // A call that hangs until the test lets it go.
            m_holdAtNext = false;
            // Tells the test that the worker is now inside the call; the wait after it lasts until
            // the test sets the other event or the time limit passes.
            SetEvent(m_held.Get());
            WaitForSingleObject(m_release.Get(), kOutcomeWaitMs);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // Written as i + 1 < size because size() - 1 would wrap to a huge number for an empty
        // list.
        for (std::size_t i = 0; i + 1 < m_list.size(); ++i) {
            if (m_list[i].m_userName == contact->m_userName &&
                m_list[i].m_contactType == contact->m_contactType) {
                *contact = m_list[i + 1];
                return true;
            }
        }
        return false;
    }
    // Records the request without putting the contact into the list, so Exists does not find a
    // name that was just added. A test that wants it found must call AddToList itself.
    bool AddContact(HWND owner, UINT message, std::uint16_t* transaction, CContactRecord* contact) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        EXPECT_EQ(message, kOutcomeMessage);
        EXPECT_NE(owner, nullptr);
        // Counted before the logon check, so refused requests show up too.
        ++m_attempts;
        if (!m_loggedOn)
            return false;
        *transaction = static_cast<std::uint16_t>(m_added.size() + 1);
        m_added.push_back(*contact);
        return true;
    }
    // Values are kept under "path|name". The default value of a key has an empty name, which
    // leaves the bar at the end, as in "tlkfile\DefaultIcon|".
    CString RegReadString(HKEY root, const CString& path, const CString& name,
                          const CString& defaultValue) override
    {
        EXPECT_EQ(root, HKEY_CLASSES_ROOT);
        auto it = m_registry.find((path + "|" + name).GetString());
        return it == m_registry.end() ? defaultValue : CString(it->second.c_str());
    }
    void RegWriteString(HKEY root, const CString& path, const CString& name, const CString& value) override
    {
        EXPECT_EQ(root, HKEY_CLASSES_ROOT);
        m_registry[(path + "|" + name).GetString()] = value.GetString();
        // The map holds only the last value of each entry; this list also keeps the order and
        // repeated writes, which the registration test compares.
        m_writes.push_back((path + "|" + name + "=" + value).GetString());
    }
    CString LoadTranslatedString(UINT id) override
    {
        // Without a translation of its own text the worker uses its English.
        EXPECT_TRUE(id == 336u || id == CContactsBackup::kNotLoggedOnTextId) << id;
        // The reason takes the place of %s, so a damaged file yields "Failed opening file,
        // error:File corrupt".
        return id == 336u ? "Failed opening file, error:%s" : "";
    }
    void GetOwnRecord(CContactRecord* record) override
    {
        // Lets a test check that the own record was fetched on the thread that called Start and
        // not on the worker.
        m_ownRecordThread = GetCurrentThreadId();
        *record = m_ownRecord;
    }

    std::vector<CString> AddedNames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<CString> names;
        for (const CContactRecord& c : m_added)
            names.push_back(c.m_userName);
        return names;
    }
    void ClearAdded()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_added.clear();
    }

    CContactRecord m_ownRecord;
    DWORD m_ownRecordThread = 0;
    // The atomic members are set or read by the test thread while the worker may be using them.
    std::atomic<bool> m_loggedOn{true};
    std::atomic<int> m_attempts{0};
    std::atomic<bool> m_holdAtNext{false};
    // Both events are manual-reset and start unsignalled, so a signal given before the other side
    // begins to wait is not lost.
    CUniqueHandle m_held{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    CUniqueHandle m_release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    std::map<std::string, std::string> m_registry;
    std::vector<std::string> m_writes;

private:
    // Guards m_list and m_added, which both the worker and the test thread reach.
    std::mutex m_mutex;
    std::vector<CContactRecord> m_list;
    std::vector<CContactRecord> m_added;
};

// A message-only window that keeps the outcomes it is sent.
class COutcomeWindow
{
public:
    struct TOutcome
    {
        // All bits set matches no code the tests expect, so an outcome that was never filled in
        // fails the comparison.
        WPARAM code = ~WPARAM(0);
        CString text;              // outcomes 4 and 5
        std::vector<CString> list; // outcome 2
    };

    COutcomeWindow()
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &COutcomeWindow::Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "BrivoraBackupOutcome";
        // Fails for every window after the first because the class name is taken; the result is
        // ignored and the class already registered is used.
        RegisterClassA(&wc);
        m_hwnd =
            CreateWindowA(wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        // Ties the window to this address, so the object must stay where it is until the
        // destructor has destroyed the window.
        SetWindowLongPtrA(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~COutcomeWindow() { DestroyWindow(m_hwnd); }
    HWND Handle() const { return m_hwnd; }

    // Pumps messages until an outcome arrives; false at the deadline.
    bool Wait(TOutcome* outcome)
    {
        const ULONGLONG deadline = GetTickCount64() + kOutcomeWaitMs;
        while (m_outcomes.empty() && GetTickCount64() < deadline) {
            // Wakes on a message or after 50 ms, so the deadline is looked at even when nothing
            // arrives. The inner loop then empties the queue, because this wait does not wake
            // again for messages already seen there.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
        }
        if (m_outcomes.empty())
            return false;
        *outcome = m_outcomes.front();
        // Outcomes are handed out one at a time in the order they came; later ones stay for the
        // next Wait.
        m_outcomes.erase(m_outcomes.begin());
        return true;
    }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<COutcomeWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (self != nullptr && message == kOutcomeMessage) {
            TOutcome outcome;
            outcome.code = wParam;
            // The two failure outcomes pass a CString on the heap whose ownership goes to the
            // window. It has to be copied before the delete and deleted exactly once.
            if (wParam == CContactsBackup::kRestoreFailed || wParam == CContactsBackup::kBackupFailed) {
                auto* text = reinterpret_cast<CString*>(lParam);
                outcome.text = *text;
                delete text; // the receiver owns the text
            } else if (wParam == CContactsBackup::kRestoredEmails) {
                // This list, unlike the text, stays the sender's property: it is only read, and
                // its entries are copied before the message returns.
                const auto* list = reinterpret_cast<const CStringArray*>(lParam);
                for (int i = 0; i < list->GetSize(); ++i)
                    outcome.list.push_back(list->GetAt(i));
            } else {
                EXPECT_EQ(lParam, 0);
            }
            self->m_outcomes.push_back(outcome);
            return 0;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }

    HWND m_hwnd = nullptr;
    std::vector<TOutcome> m_outcomes;
};

// Builds a record of type 1. Reset comes first so that fields a test does not set have a defined
// state.
CContactRecord User(const char* name)
{
    CContactRecord c;
    c.Reset();
    c.m_contactType = 1;
    c.m_userName = name;
    return c;
}

// Builds a record of type 2 with its number in the first slot. Kind 1 is what the XML list later
// shows as phone type="1".
CContactRecord Phone(const char* name, const char* number)
{
    CContactRecord c;
    c.Reset();
    c.m_contactType = 2;
    c.m_userName = name;
    c.m_numbers[0] = number;
    c.m_numberKinds[0] = 1;
    return c;
}

class ContactsBackup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The counter and the process id together give each test its own folder, so files of one
        // test cannot turn up in another's listing.
        static int s_run = 0;
        m_linuxFolder =
            "/tmp/brivora-backup-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++s_run);
        // The same folder under two names: the Windows path serves the tests and the worker, the
        // Linux path the checking script.
        m_folder = testing_support::WindowsPath(m_linuxFolder);
        CreateDirectoryA(m_folder.c_str(), nullptr);
        m_kernel.m_ownRecord = User("me");
        m_kernel.m_ownRecord.m_firstName = "My <own> & \"card\"";
        // Takes the pause out, which matters for the restore of 1001 cards.
        m_backup.SetEntryPause(0);
    }
    void TearDown() override
    {
        // Comes before the clean-up, so that the worker is told to end before its files are
        // deleted.
        m_backup.Stop(0);
        WIN32_FIND_DATAA found;
        const CUniqueFindHandle find(FindFirstFileA((m_folder + "\\*").c_str(), &found));
        if (find) {
            do {
                // The search also returns "." and "..", for which the delete simply fails.
                // RemoveDirectory needs the folder to be empty, hence the loop.
                DeleteFileA((m_folder + "\\" + found.cFileName).c_str());
            } while (FindNextFileA(find.Get(), &found));
        }
        RemoveDirectoryA(m_folder.c_str());
    }

    std::string Path(const std::string& name) const { return m_folder + "\\" + name; }
    // The names in the folder, sorted.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        const CUniqueFindHandle find(FindFirstFileA((m_folder + "\\*").c_str(), &found));
        if (find) {
            do {
                if (std::string(found.cFileName) != "." && std::string(found.cFileName) != "..")
                    names.push_back(found.cFileName);
            } while (FindNextFileA(find.Get(), &found));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Binary mode keeps the bytes as given; text mode would turn each "\r\n" into "\r\r\n" and
    // change what the restore sees.
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream out(Path(name), std::ios::binary);
        out << text;
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs one backup or restore from start to outcome. Stop follows only after the outcome was
    // taken, so the worker gets to finish by itself and the next Start finds the previous run
    // over. When nothing arrives the default code is returned and the caller's check fails as
    // well.
    COutcomeWindow::TOutcome Run(int mode, const std::string& name, const char* extension)
    {
        m_backup.Start(m_window.Handle(), kOutcomeMessage, mode, Path(name).c_str(), extension);
        COutcomeWindow::TOutcome outcome;
        EXPECT_TRUE(m_window.Wait(&outcome)) << "no outcome for " << name;
        m_backup.Stop(mode);
        return outcome;
    }

    // Runs a real reader over a written file ("xml" or "vcard"); its report.
    std::string Check(const char* kind, const std::string& name, bool* passed)
    {
        testing_support::HostPeer peer;
        testing_support::HostPeer::Options options;
        // The number the harness reads from the script's output is no port here but the verdict: 1
        // means the script accepted the file.
        options.portFromStdout = true;
        const std::string report = name + ".report";
        // The script runs on the Linux side and needs Linux paths. Its report goes into the same
        // folder, where Read finds it by its Windows path.
        const bool started = peer.Start(
            {"/usr/bin/python3", testing_support::SourcePath("contacts/tests/peers/check_contact_file.py"),
             kind, m_linuxFolder + "/" + name, m_linuxFolder + "/" + report},
            options);
        EXPECT_TRUE(started) << peer.Log();
        *passed = started && peer.Port() == 1;
        peer.Stop();
        return Read(report);
    }

    CKernelDouble m_kernel;
    COutcomeWindow m_window;
    // Declared after the double and the window it uses, so it is destroyed before them. Its
    // constructor already writes to the double's registry, which is what the registration test
    // looks at.
    CContactsBackup m_backup{&m_kernel};
    std::string m_linuxFolder;
    std::string m_folder;
};

// Goes on one character after each hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST_F(ContactsBackup, RegistersTheFileTypeOnce)
{
    // The test has called nothing yet; these five writes come from the construction of m_backup in
    // the fixture. The icon is empty because this registry holds none for vcffile.
    EXPECT_EQ(m_kernel.m_writes,
              (std::vector<std::string>{".tlk|=tlkfile", ".tlk|Content Type=text/x-voip",
                                        "mime\\Database\\Content Type\\text/x-voip|Extension=.tlk",
                                        "tlkfile|=Talvane Contacts", "tlkfile\\DefaultIcon|="}));

    CKernelDouble registered;
    // With an icon present for vcffile, the new file type takes over the same one.
    registered.m_registry["vcffile\\DefaultIcon|"] = "shell32.dll,1";
    {
        CContactsBackup first(&registered);
    }
    EXPECT_EQ(registered.m_registry["tlkfile\\DefaultIcon|"], "shell32.dll,1");
    // The second object finds the values the first one wrote, so the number of writes must not
    // grow.
    const std::size_t writes = registered.m_writes.size();
    {
        CContactsBackup second(&registered);
    }
    EXPECT_EQ(registered.m_writes.size(), writes);
}

TEST_F(ContactsBackup, VCardBackupAndRestore)
{
    CContactRecord anna = User("anna <k> & \"co\"");
    // Comma, semicolon and backslash have a meaning of their own in a vCard, and a line break
    // would end the property. The values come back whole only if the writer escapes them.
    anna.m_firstName = "Anna, Maria; \\A\\";
    anna.m_middleName = "line\r\nbreak";
    anna.m_street = "Hauptstr. 1; Hinterhaus";
    anna.m_city = "Munich";
    anna.m_country = 276;
    anna.m_birthDate = TDate(1980, 2, 15);
    m_kernel.AddToList(anna);
    m_kernel.AddToList(Phone("Plumber", "030 123"));
    CContactRecord outlook = User("Outlook only");
    // Type 3 is not backed up. That leaves four cards: the own one, anna, bob and Plumber.
    outlook.m_contactType = 3;
    m_kernel.AddToList(outlook);
    m_kernel.AddToList(User("bob"));

    const auto written = Run(CContactsBackup::kModeBackup, "list.vcf", "vcf");
    EXPECT_EQ(written.code, CContactsBackup::kBackupWritten);
    EXPECT_EQ(m_kernel.m_ownRecordThread, GetCurrentThreadId()); // copied before the thread starts
    const std::string text = Read("list.vcf");
    EXPECT_EQ(Count(text, "BEGIN:VCARD\r\n"), 4);
    // A position of 0 means the file begins with this text, so nothing may stand before the first
    // card.
    EXPECT_EQ(text.find("BEGIN:VCARD\r\nVERSION:3.0\r\nN:me\r\n"), 0u); // the own card first
    EXPECT_LT(text.find("X-VOIP-USERNAME:anna"), text.find("X-VOIP-USERNAME:bob"));
    EXPECT_LT(text.find("X-VOIP-USERNAME:bob"), text.find("X-VOIP-USERNAME:Plumber"));
    EXPECT_EQ(text.find("Outlook"), std::string::npos);

    bool passed = false;
    const std::string log = Check("vcard", "list.vcf", &passed);
    EXPECT_TRUE(passed) << log;
    EXPECT_EQ(Count(log, "CARD {"), 4) << log;
    // The report escapes backslashes once and the C++ literal does so again: four here are two in
    // the report and one in the name itself.
    EXPECT_NE(log.find("\"fn\": \"Anna, Maria; \\\\A\\\\\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"n\": \"anna <k> & \\\"co\\\"\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"street\": \"Hauptstr. 1; Hinterhaus\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"tels\": [\"030 123\"]"), std::string::npos) << log;

    // Restoring adds only the names the list lacks: here the own card.
    auto restored = Run(CContactsBackup::kModeRestore, "list.vcf", "vcf");
    EXPECT_EQ(restored.code, CContactsBackup::kRestoredContacts);
    ASSERT_EQ(m_kernel.AddedNames(), std::vector<CString>{"me"});
    m_kernel.ClearAdded();
    // The first restore only recorded a request for "me". Putting the name into the list makes all
    // four cards known, so the second restore has nothing to send.
    m_kernel.AddToList(User("me"));
    restored = Run(CContactsBackup::kModeRestore, "list.vcf", "vcf");
    EXPECT_EQ(restored.code, CContactsBackup::kRestoredNothing);
    EXPECT_TRUE(m_kernel.AddedNames().empty());

    // Into an empty list every card comes back as it was written.
    CKernelDouble empty;
    // A second worker with its own empty double reports to the same window, so no earlier contact
    // can hide a card that fails to come back.
    CContactsBackup fresh(&empty);
    fresh.SetEntryPause(0);
    fresh.Start(m_window.Handle(), kOutcomeMessage, CContactsBackup::kModeRestore, Path("list.vcf").c_str(),
                "VCF");
    COutcomeWindow::TOutcome outcome;
    ASSERT_TRUE(m_window.Wait(&outcome));
    EXPECT_EQ(outcome.code, CContactsBackup::kRestoredContacts);
    const std::vector<CString> names = empty.AddedNames();
    // Cards are added in file order: the own card at 0, anna at 1, bob at 2 and Plumber at 3.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[1], anna.m_userName);
    EXPECT_EQ(names[3], "Plumber");
}

TEST_F(ContactsBackup, XmlAndMessengerLists)
{
    m_kernel.AddToList(Phone("Tom & <Jerry>", "030 1"));
    m_kernel.AddToList(User("quote\"d 'name'"));
    CContactRecord mailA = User("a1");
    // The names a1 and a2 sort next to each other, which puts their equal addresses in a row in
    // the messenger list.
    mailA.m_email = "same@x.org";
    CContactRecord mailB = User("a2");
    mailB.m_email = "same@x.org";
    CContactRecord mailC = User("a3");
    mailC.m_email = "other&@x.org";
    m_kernel.AddToList(mailA);
    m_kernel.AddToList(mailB);
    m_kernel.AddToList(mailC);

    EXPECT_EQ(Run(CContactsBackup::kModeBackup, "list.tlk", "tlk").code, CContactsBackup::kBackupWritten);
    const std::string tlk = Read("list.tlk");
    EXPECT_EQ(tlk.find("<?xml version=\"1.0\"?>\r\n<voip>\r\n  <service name=\"Voip Service\">\r\n    "
                       "<contactlist>\r\n"),
              0u);
    EXPECT_NE(
        tlk.find(
            "      <contact type=\"2\">Tom &amp; &lt;Jerry&gt;\r\n        <phone type=\"1\">030 1</phone>\r\n"
            "      </contact>\r\n"),
        std::string::npos);
    // The closing lines have 20, 14 and 9 characters with their line ends, 43 together, so this
    // shows that nothing follows the last tag.
    EXPECT_EQ(tlk.substr(tlk.size() - 43), "    </contactlist>\r\n  </service>\r\n</voip>\r\n");
    bool passed = false;
    std::string log = Check("xml", "list.tlk", &passed);
    EXPECT_TRUE(passed) << log;

    EXPECT_EQ(Run(CContactsBackup::kModeBackup, "list.ctt", "ctt").code, CContactsBackup::kBackupWritten);
    const std::string ctt = Read("list.ctt");
    EXPECT_EQ(Count(ctt, "same@x.org"), 1); // the second of two equal addresses in a row is left out
    EXPECT_NE(ctt.find("      <contact type=\"1\">other&amp;@x.org</contact>\r\n"), std::string::npos);
    // The messenger list holds a phone contact as its number alone. The name is lost, which is why
    // the restore below adds a contact called "030 1" and not "Tom & <Jerry>".
    EXPECT_NE(ctt.find("      <contact type=\"4\">tel:030 1</contact>\r\n"), std::string::npos);
    log = Check("xml", "list.ctt", &passed);
    EXPECT_TRUE(passed) << log;

    // Into an empty list: the XML list adds every contact, the messenger
    // list hands over its addresses and adds its phone contact.
    CKernelDouble empty;
    CContactsBackup fresh(&empty);
    fresh.SetEntryPause(0);
    COutcomeWindow::TOutcome outcome;
    fresh.Start(m_window.Handle(), kOutcomeMessage, CContactsBackup::kModeRestore, Path("list.tlk").c_str(),
                "tlk");
    ASSERT_TRUE(m_window.Wait(&outcome));
    EXPECT_EQ(outcome.code, CContactsBackup::kRestoredContacts);
    std::vector<CString> names = empty.AddedNames();
    EXPECT_EQ(names, (std::vector<CString>{"a1", "a2", "a3", "quote\"d 'name'", "Tom & <Jerry>"}));
    empty.ClearAdded();
    fresh.Start(m_window.Handle(), kOutcomeMessage, CContactsBackup::kModeRestore, Path("list.ctt").c_str(),
                "ctt");
    ASSERT_TRUE(m_window.Wait(&outcome));
    EXPECT_EQ(outcome.code, CContactsBackup::kRestoredEmails);
    // Addresses are handed over in the outcome and not sent as contacts; only the phone entry
    // reaches AddContact.
    EXPECT_EQ(outcome.list, (std::vector<CString>{"same@x.org", "other&@x.org"}));
    EXPECT_EQ(empty.AddedNames(), std::vector<CString>{"030 1"});
}

TEST_F(ContactsBackup, RestoreOutcomes)
{
    std::string many;
    for (int i = 0; i < 1001; ++i)
        many += "BEGIN:VCARD\r\nVERSION:3.0\r\nX-VOIP-USERNAME:card" + std::to_string(i) +
                "\r\nEND:VCARD\r\n\r\n";
    // With its 51 lines between BEGIN and END this card is one of the inputs reported as corrupt,
    // although it is properly closed.
    std::string longCard = "BEGIN:VCARD\r\n";
    for (int i = 0; i < 51; ++i)
        longCard += "NOTE:" + std::to_string(i) + "\r\n";
    longCard += "END:VCARD\r\n";
    std::string frames;
    for (int i = 0; i < 51; ++i)
        frames += "<voip>\r\n";
    const std::string a = "BEGIN:VCARD\r\nX-VOIP-USERNAME:a\r\nEND:VCARD\r\n";
    const std::string b = "BEGIN:VCARD\r\nX-VOIP-USERNAME:b\r\nEND:VCARD\r\n";
    // Covers the three contact types in one list: type 1 gives an address, type 4 is added as a
    // contact, type 2 is passed over. Two equal type 2 lines in a row are no error, whereas two
    // equal cards in a vCard file are.
    const std::string ctt =
        "<?xml version=\"1.0\"?>\r\n<messenger>\r\n      <contact type=\"1\">x@y.org</contact>\r\n"
        "      <contact type=\"4\">tel:0301</contact>\r\n      <contact type=\"2\">z</contact>\r\n"
        "      <contact type=\"2\">z</contact>\r\n      <contact type=\"1\">w@y.org</contact>\r\n"
        "</messenger>\r\n";
    struct Case
    {
        const char* title;
        const char* extension;
        std::string text;
        WPARAM code;
        // Entries before the damage have already been sent and are not taken back, so a failed
        // restore can still have added some: two equal cards end with code 4 and one contact
        // added.
        std::size_t added;
    } cases[] = {
        {"1001 cards stop at the 1001st", "vcf", many, 4, 1000},
        {"a card of 51 lines", "vcf", longCard, 4, 0},
        {"two equal cards in a row", "vcf", a + a, 4, 1},
        {"the same card with another between", "vcf", a + b + a, 1, 3},
        {"a card opening right after another", "vcf", "BEGIN:VCARD\r\n\r\nBEGIN:VCARD\r\n", 4, 0},
        {"a card closing right after another", "vcf", a + "END:VCARD\r\n", 4, 1},
        {"a folded line", "vcf", "BEGIN:VCARD\r\nX-VOIP-USERNAME:fol\r\n ded\r\nEND:VCARD\r\n", 1, 1},
        {"an empty card", "vcf", "BEGIN:VCARD\r\nEND:VCARD\r\n", 4, 0},
        {"an XML line of no kind", "tlk", "<voip>\r\n<group>x</group>\r\n", 4, 0},
        {"an XML contact without a name is not added", "tlk",
         "      <contact type=\"1\">x\r\n      </contact>\r\n      </contact>\r\n", 1, 1},
        {"more than 50 lines without an entry", "tlk", frames, 4, 0},
        {"messenger list with other types", "ctt", ctt, 2, 1},
        {"a messenger line of no kind", "ctt", "<messenger>\r\nhello\r\n", 4, 0},
        {"an unknown extension", "txt", a, 0, 0},
    };
    // The double's list stays empty throughout, so no name counts as present and each entry that
    // is read leads to a request. That is why the card "a" is added twice when "b" stands between.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_kernel.ClearAdded();
        Write(std::string("in.") + c.extension, c.text);
        const auto outcome =
            Run(CContactsBackup::kModeRestore, std::string("in.") + c.extension, c.extension);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(m_kernel.AddedNames().size(), c.added);
        if (c.code == 4) {
            EXPECT_EQ(outcome.text, "Failed opening file, error:File corrupt");
        }
        if (c.code == 2) {
            EXPECT_EQ(outcome.list, (std::vector<CString>{"x@y.org", "w@y.org"}));
        }
    }

    const auto missing = Run(CContactsBackup::kModeRestore, "missing.vcf", "vcf");
    EXPECT_EQ(missing.code, CContactsBackup::kRestoreFailed);
    EXPECT_EQ(missing.text.Find("Failed opening file, error:"), 0);
    // A file that cannot be opened must give a different reason from one that opens but is
    // damaged.
    EXPECT_EQ(missing.text.Find("File corrupt"), -1);
    // The fixed part is 27 characters long, so more than 28 means that a reason of at least two
    // characters follows it.
    EXPECT_GT(missing.text.GetLength(), 28);
}

TEST_F(ContactsBackup, BackupOutcomes)
{
    // Together with the own card this makes two cards in each vCard backup below.
    m_kernel.AddToList(User("bob"));

    // Upper-case extensions name the same formats.
    EXPECT_EQ(Run(CContactsBackup::kModeBackup, "upper.VCF", "VCF").code, CContactsBackup::kBackupWritten);
    EXPECT_EQ(Count(Read("upper.VCF"), "BEGIN:VCARD"), 2);

    // Another extension: an empty file.
    EXPECT_EQ(Run(CContactsBackup::kModeBackup, "list.txt", "txt").code, CContactsBackup::kBackupWritten);
    EXPECT_TRUE(Read("list.txt").empty());

    const auto noFolder = Run(CContactsBackup::kModeBackup, "no\\such\\folder.vcf", "vcf");
    EXPECT_EQ(noFolder.code, CContactsBackup::kBackupFailed);
    EXPECT_EQ(noFolder.text.Find("Failed opening file, error:"), 0);

    // A complete backup replaces the one before and leaves nothing beside it.
    Write("again.vcf", "an older backup");
    EXPECT_EQ(Run(CContactsBackup::kModeBackup, "again.vcf", "vcf").code, CContactsBackup::kBackupWritten);
    EXPECT_EQ(Count(Read("again.vcf"), "BEGIN:VCARD"), 2);
    // The whole listing is compared, so a temporary file left behind, or any trace of the failed
    // backup, would show up here.
    EXPECT_EQ(Files(), (std::vector<std::string>{"again.vcf", "list.txt", "upper.VCF"}));
}

// A backup that does not get to its end (stopped here; a full disk or a
// failed write the same way) leaves the file at that path as it was; Stop
// waits a bounded time for a worker that hangs, and may be called again.
TEST_F(ContactsBackup, UnfinishedBackupLeavesThePreviousFile)
{
    // More than one contact is needed for the walk to have entries left to write when the worker
    // is held in GetNext.
    for (const char* name : {"a", "b", "c"})
        m_kernel.AddToList(User(name));
    Write("kept.tlk", "the backup before");
    // Must be set before Start, or the worker could be past its first GetNext by then.
    m_kernel.m_holdAtNext = true;
    // Keeps the Stop that is bound to fail short; the worker stays held far longer than 200 ms.
    m_backup.SetStopWait(200);
    m_backup.Start(m_window.Handle(), kOutcomeMessage, CContactsBackup::kModeBackup, Path("kept.tlk").c_str(),
                   "tlk");
    // Only once the worker is known to be in the call does Stop meet a hanging worker; without
    // this wait it might stop one that has barely begun.
    ASSERT_EQ(WaitForSingleObject(m_kernel.m_held.Get(), kOutcomeWaitMs), WAIT_OBJECT_0);
    EXPECT_FALSE(m_backup.Stop(2)) << "the worker hangs in a call";
    // Lets the held call return. The worker then gives up because of the earlier Stop and still
    // sends its outcome, which is a failure and not a written backup.
    SetEvent(m_kernel.m_release.Get());
    COutcomeWindow::TOutcome outcome;
    ASSERT_TRUE(m_window.Wait(&outcome));
    EXPECT_EQ(outcome.code, CContactsBackup::kBackupFailed);
    // The same call that returned false before returns true now that the worker can end.
    EXPECT_TRUE(m_backup.Stop(2));
    // The old content is intact and, as the listing shows, no half-written file lies beside it.
    EXPECT_EQ(Read("kept.tlk"), "the backup before");
    EXPECT_EQ(Files(), std::vector<std::string>{"kept.tlk"});
}

TEST_F(ContactsBackup, RestoreReportsWhatHappened)
{
    // Logged off: nothing can be sent, which is a failure.
    m_kernel.m_loggedOn = false;
    // Two cards, so that a restore which went on after the first refusal would make a second
    // attempt and be noticed.
    const std::string two = "BEGIN:VCARD\r\nX-VOIP-USERNAME:a\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nX-VOIP-USERNAME:b\r\nEND:VCARD\r\n";
    Write("off.vcf", two);
    const auto off = Run(CContactsBackup::kModeRestore, "off.vcf", "vcf");
    EXPECT_EQ(off.code, CContactsBackup::kRestoreFailed);
    EXPECT_EQ(off.text, "Contacts can only be restored while you are logged on.");
    EXPECT_EQ(m_kernel.m_attempts, 1) << "the restore stops at the first request not sent";
    m_kernel.m_loggedOn = true;

    // Cut short inside a card or a contact element: damaged.
    struct Case
    {
        const char* name;
        const char* extension;
        // Each text breaks off after complete lines, with only the closing END:VCARD or </contact>
        // absent, so the damage shows only at the end of the file.
        std::string text;
    } cut[] = {
        {"cut.vcf", "vcf",
         "BEGIN:VCARD\r\nX-VOIP-USERNAME:a\r\nEND:VCARD\r\nBEGIN:VCARD\r\nX-VOIP-USERNAME:b\r\n"},
        {"cut.tlk", "tlk",
         "<?xml version=\"1.0\"?>\r\n<voip>\r\n      <contact type=\"2\">p\r\n"
         "        <phone type=\"1\">0301</phone>\r\n"},
    };
    for (const Case& c : cut) {
        SCOPED_TRACE(c.name);
        m_kernel.ClearAdded();
        Write(c.name, c.text);
        const auto outcome = Run(CContactsBackup::kModeRestore, c.name, c.extension);
        EXPECT_EQ(outcome.code, CContactsBackup::kRestoreFailed);
        EXPECT_EQ(outcome.text, "Failed opening file, error:File corrupt");
    }

    // UTF-16 with its byte-order mark and CR alone at the line ends, with a
    // card of another program among the program's own.
    const std::string text = "BEGIN:VCARD\rX-VOIP-USERNAME:j\xFCrgen\rEND:VCARD\r"
                             "BEGIN:VCARD\rVERSION:3.0\rFN:Ren\xE9\rTEL;TYPE=WORK,FAX:+49 89 1\rEND:VCARD\r";
    // FF FE is the byte-order mark of little-endian UTF-16, so the low byte of each character
    // comes first.
    std::string utf16 = "\xFF\xFE";
    for (const char c : text) {
        // A zero byte after each character is enough here because the characters up to FF have the
        // same value in Latin-1 and in UTF-16: \xFC becomes FC 00.
        utf16 += c;
        utf16 += '\0';
    }
    m_kernel.ClearAdded();
    Write("wide.vcf", utf16);
    const auto wide = Run(CContactsBackup::kModeRestore, "wide.vcf", "vcf");
    EXPECT_EQ(wide.code, CContactsBackup::kRestoredContacts);
    // The second card has no X-VOIP-USERNAME, so its contact is named after FN.
    EXPECT_EQ(m_kernel.AddedNames(), (std::vector<CString>{"j\xFCrgen", "Ren\xE9"}));
}
