// The contact-source readers against a COM local server of our own that
// stands in for the mail program and the messenger (AddressBookServer.cpp),
// registered in the test prefix for the time of a test; without it the
// readers meet the "not installed" case.
#include "contacts/ContactSourceReaders.h"

#include <gtest/gtest.h>

#include <string>

#include "contacts/ImportText.h"
#include "kernel/Registry.h"
#include "testing/gui/GuiHarness.h"

namespace {

// Both keys are relative to HKEY_CLASSES_ROOT and name one class each. Unregister deletes the
// whole tree below them, so a shorter path here would take other classes with it.
const char kOutlookKey[] = "CLSID\\{0006F03A-0000-0000-C000-000000000046}";
const char kMessengerKey[] = "CLSID\\{B69003B3-C55E-4B48-836C-BC5946FC3B28}";
constexpr UINT kDone = WM_APP + 13;

// Points both classes at the same server program, with the scenario word as its argument. COM runs
// that command when a reader creates an object of either class, so this must come before Start.
void Register(const char* scenario)
{
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    // Keeps everything up to and including the last backslash, so "C:\t\tests.exe" becomes "C:\t\"
    // and the server name can follow directly. The server has to lie beside the test program.
    folder.resize(folder.find_last_of('\\') + 1);
    // The quotes hold a path with spaces together; the scenario stays outside them and so arrives
    // as a separate argument.
    const std::string command = "\"" + folder + "address_book_server.exe\" " + scenario;
    for (const char* key : {kOutlookKey, kMessengerKey})
        RegWriteString(HKEY_CLASSES_ROOT, (std::string(key) + "\\LocalServer32").c_str(), nullptr,
                       command.c_str());
}

void Unregister()
{
    RegDeleteKeyTree(HKEY_CLASSES_ROOT, kOutlookKey);
    RegDeleteKeyTree(HKEY_CLASSES_ROOT, kMessengerKey);
}

// A window that keeps the readers' notifications.
struct Receiver
{
    // Windows calls this as a plain function, so the object is found through the window's user
    // data. That is still null while the window is being created, and those early messages go to
    // the default procedure.
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<Receiver*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
        if (message == kDone && self != nullptr) {
            ++self->notices;
            self->status = static_cast<int>(wParam);
            // The vector behind lParam belongs to the sender. The lines are copied while the
            // message is handled, so the test can read them afterwards.
            self->lines = *reinterpret_cast<const std::vector<CString>*>(lParam);
            return 0;
        }
        return ::DefWindowProcA(window, message, wParam, lParam);
    }
    Receiver()
    {
        // Each Receiver registers the class again. From the second one on the call fails because
        // the name is taken, which does no harm, since the window is then made from the class
        // already there.
        WNDCLASSA wc{};
        wc.lpfnWndProc = &Proc;
        wc.hInstance = ::GetModuleHandleA(nullptr);
        wc.lpszClassName = "ReaderReceiver";
        ::RegisterClassA(&wc);
        window = ::CreateWindowExA(0, "ReaderReceiver", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   wc.hInstance, nullptr);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~Receiver() { ::DestroyWindow(window); }
    // Returns at once when a notice has already come. The count is not set back, so one Receiver
    // serves one run of one reader.
    bool Wait()
    {
        return testing_gui::PumpUntil([this] { return notices > 0; }, 30000);
    }
    HWND window = nullptr;
    int notices = 0;
    // No test expects -1, so a Receiver that was never told anything fails the status checks.
    int status = -1;
    std::vector<CString> lines;
};

class ContactSourceReaders : public ::testing::Test
{
protected:
    // Also clears keys left by a run that was broken off before TearDown; NotInstalled depends on
    // their absence.
    void SetUp() override { Unregister(); }
    void TearDown() override { Unregister(); }
};

TEST_F(ContactSourceReaders, NotInstalled)
{
    // The receivers are declared before the readers, so the readers are destroyed first and their
    // target windows outlive them.
    Receiver outlookDone, messengerDone;
    COutlookContactsReader outlook;
    outlook.Start(outlookDone.window, kDone);
    ASSERT_TRUE(outlookDone.Wait());
    EXPECT_EQ(2, outlookDone.status);
    CString message, caption;
    ASSERT_TRUE(outlook.GetStatusText(message, caption));
    EXPECT_STREQ("Unable to instantiate Outlook.", message.GetString());
    EXPECT_STREQ("Outlook Error", caption.GetString());

    CMsnContactsReader messenger;
    messenger.Start(messengerDone.window, kDone);
    ASSERT_TRUE(messengerDone.Wait());
    // The two readers report a missing program differently: status 2 with a text for Outlook,
    // status 4 without lines for the messenger.
    EXPECT_EQ(4, messengerDone.status);
    EXPECT_TRUE(messengerDone.lines.empty());
}

TEST_F(ContactSourceReaders, AddressBookOfEveryShape)
{
    Register("full");
    Receiver done;
    COutlookContactsReader outlook;
    outlook.Start(done.window, kDone);
    ASSERT_TRUE(done.Wait());
    EXPECT_EQ(1, done.status);
    CString message, caption;
    ASSERT_TRUE(outlook.GetStatusText(message, caption));
    EXPECT_STREQ("Count(6) Invalid(1), ", message.GetString()) << "the contact without number and address";
    EXPECT_STREQ("Outlook Contacts", caption.GetString());
    // the distribution list is passed over and the contacts after it are read
    ASSERT_EQ(4u, done.lines.size());
    // Names and the address are written with the tag before the value, phone numbers with the
    // number before its tag.
    EXPECT_STREQ("<#FIRSTNAME#><Anna><#LASTNAME#><Berg><#EMAILADDRESS#><anna@example.org>"
                 "<+31 20 123 4567><#VOIPOUTHOME1#><+31 6 1234 5678><#VOIPOUTMOBILE1#>",
                 done.lines[0].GetString());
    EXPECT_STREQ("<#FIRSTNAME#><Seven><101><#VOIPOUTHOME1#><102><#VOIPOUTHOME2#><103><#VOIPOUTOFFICE1#>"
                 "<104><#VOIPOUTFAX1#><105><#VOIPOUTMOBILE2#>",
                 done.lines[1].GetString())
        << "five numbers in table order; pager and telex left out";
    EXPECT_STREQ("<#COMPANYNAME#><Mail Only Ltd><#EMAILADDRESS#><info@example.org>",
                 done.lines[2].GetString());

    // The fourth line is checked through the parser. Its first name contains text that looks like
    // a tag and a number, and that text must stay in the name while 301 remains the only number.
    const TSourceResult result = ReadSourceResult(done.lines);
    const TSourceContact& eve = result.contacts.back();
    EXPECT_STREQ("Eve<#VOIPOUTMOBILE1#><0900666>", eve.firstName.GetString());
    ASSERT_EQ(1u, eve.numbers.size()) << "the name adds no number";
    EXPECT_STREQ("301", eve.numbers[0].number.GetString());
    EXPECT_EQ(2, eve.numbers[0].kind);
    // The second contact's numbers keep the order of the line: index 3 is 104 under the fax tag
    // and gives kind 5, index 4 is 105 under a mobile tag and gives kind 3.
    EXPECT_EQ(5, result.contacts[1].numbers[3].kind);
    EXPECT_EQ(3, result.contacts[1].numbers[4].kind);

    Receiver messengerDone;
    CMsnContactsReader messenger;
    messenger.Start(messengerDone.window, kDone);
    ASSERT_TRUE(messengerDone.Wait());
    EXPECT_EQ(1, messengerDone.status);
    ASSERT_EQ(2u, messengerDone.lines.size());
    EXPECT_STREQ("Anna <anna@example.org>", messengerDone.lines[0].GetString());
    EXPECT_STREQ("Bo (the) Builder <bo@example.org>", messengerDone.lines[1].GetString());
}

TEST_F(ContactSourceReaders, EmptyBookAndRaisedError)
{
    Register("empty");
    {
        Receiver done, messengerDone;
        COutlookContactsReader outlook;
        outlook.Start(done.window, kDone);
        ASSERT_TRUE(done.Wait());
        // An empty address book gives the same status 2 as a missing program, so only the text
        // tells the two apart.
        EXPECT_EQ(2, done.status);
        CString message, caption;
        ASSERT_TRUE(outlook.GetStatusText(message, caption));
        EXPECT_EQ(0, message.Find("No contacts found")) << message.GetString();
        CMsnContactsReader messenger;
        messenger.Start(messengerDone.window, kDone);
        ASSERT_TRUE(messengerDone.Wait());
        EXPECT_EQ(2, messengerDone.status);
    }
    Unregister();
    Register("raise");
    Receiver done;
    COutlookContactsReader outlook;
    outlook.Start(done.window, kDone);
    ASSERT_TRUE(done.Wait());
    CString message, caption;
    ASSERT_TRUE(outlook.GetStatusText(message, caption));
    EXPECT_STREQ("The store went away.", message.GetString());
    EXPECT_STREQ("Outlook Error", caption.GetString());
    EXPECT_EQ(1u, done.lines.size()) << "the line read before the error stays";
}

TEST_F(ContactSourceReaders, StopWaitsWithABound)
{
    Register("slow");
    Receiver done;
    COutlookContactsReader outlook;
    outlook.Start(done.window, kDone);
    ::Sleep(2000); // inside the first slow call
    const DWORD before = ::GetTickCount();
    EXPECT_FALSE(outlook.Stop(300));
    // The unsigned difference stays right when the tick count wraps. The limit of 2000 leaves a
    // slow machine room above the 300 asked for.
    EXPECT_LT(::GetTickCount() - before, 2000u);
    // the abandoned worker ends on its own and tells nobody
    testing_gui::PumpUntil([] { return false; }, 6000);
    // The condition above never holds, so messages are pumped for the whole period and a late
    // notice would have been counted.
    EXPECT_EQ(0, done.notices);
}

} // namespace
