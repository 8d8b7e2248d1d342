// The import dialog's pickers, message page and mode checks, driven by real
// clicks and captured; the import modes on the real kernel are in
// ImportRunOnKernelTest.cpp.
#include "dialogs/contacts/ImportContactsDlg.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contacts/SkypeImport.h"
#include "controls/ControlsRes.h"
#include "controls/SmallControls.h"
#include "dialogs/contacts/ImportDlgIds.h"
#include "framework/Handles.h"
#include "kernel/Registry.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "dialogs/contacts/tests/ContactDoubles.h"
#include "dialogs/contacts/tests/DialogCapture.h"
#include "testing/gui/GuiHarness.h"

using namespace contactdlg_test;

namespace {

// The tests pass this number to SetSmsTarget or SetDirectCallTarget together with the target's
// window, and the picked text then arrives under it. It lies in the WM_APP range, which Windows
// leaves to applications.
constexpr UINT kPicked = WM_APP + 3;

// The pane that receives the picker's joined text (a heap string it deletes).
struct PickTarget
{
    // The message is compared before the user data is read, so the messages that arrive during
    // CreateWindowExA, when no object is attached yet, go straight to DefWindowProcA.
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == kPicked) {
            // The receiver owns the string behind lParam. The unique_ptr takes it at once, so it
            // is deleted on return even if storing the text throws.
            std::unique_ptr<CString> text(reinterpret_cast<CString*>(lParam));
            auto* self = reinterpret_cast<PickTarget*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
            // Copies the characters into a std::string of its own, because the CString dies at the
            // end of this block.
            self->texts.push_back(text->GetString());
            return 0;
        }
        return ::DefWindowProcA(window, message, wParam, lParam);
    }
    // Each fixture builds a target, so from the second test on RegisterClassA fails because the
    // class name exists. The result is not looked at: the first registration has the same Proc and
    // stays in use. The window keeps the address of this object, so a PickTarget must not be
    // copied or moved.
    PickTarget()
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &Proc;
        wc.hInstance = ::GetModuleHandleA(nullptr);
        wc.lpszClassName = "ImportPickTarget";
        ::RegisterClassA(&wc);
        // A message-only window has no place on the screen, so it cannot cover the dialog or show
        // up in a picture, yet it receives sent and posted messages.
        window = ::CreateWindowExA(0, "ImportPickTarget", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   wc.hInstance, nullptr);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~PickTarget() { ::DestroyWindow(window); }
    HWND window = nullptr;
    std::vector<std::string> texts;
};

// Runs the action once from a thread timer: the way to act while the dialog
// waits inside its modal busy dialog.
std::function<void()> g_whileModal;
// A timer without a window is served by whichever message loop runs on this thread, the busy
// dialog's included. It would repeat, so it is killed before the action starts: the action takes
// pictures, which pump messages, and the timer could fire again inside it.
void CALLBACK RunWhileModal(HWND, UINT, UINT_PTR id, DWORD)
{
    ::KillTimer(nullptr, id);
    // The action is moved to a local and the global emptied before the call, so a nested run of
    // this callback finds nothing to do, and an action may itself call WhileModal for a next one.
    const std::function<void()> action = std::move(g_whileModal);
    g_whileModal = nullptr;
    if (action)
        action();
}
// Must be called before the click that opens the busy dialog, since that click does not return
// until the dialog has ended. There is room for one action: a second call before the first has run
// replaces it. The action may capture the test's locals by reference as long as it runs before
// they go out of scope.
void WhileModal(unsigned delayMs, std::function<void()> action)
{
    g_whileModal = std::move(action);
    ::SetTimer(nullptr, 0, delayMs, &RunWhileModal);
}

// The window that receives the messenger's friends (the main window's part).
struct FriendsTarget
{
    // Here the object is looked up before the message is compared, so self can be null while the
    // window is being created; the null check covers that.
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<FriendsTarget*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
        if (message == CImportContactsDlg::kSkypeResult && self != nullptr) {
            // Every result message overwrites the one before. A test first sees the status of the
            // reading and, after the run, that of the session's end.
            self->status = static_cast<int>(wParam);
            // The lines are copied and the vector is left to its sender. This differs from
            // PickTarget, which deletes what it receives.
            self->lines = *reinterpret_cast<const std::vector<CString>*>(lParam);
            return 0;
        }
        return ::DefWindowProcA(window, message, wParam, lParam);
    }
    FriendsTarget()
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &Proc;
        wc.hInstance = ::GetModuleHandleA(nullptr);
        wc.lpszClassName = "ImportFriendsTarget";
        ::RegisterClassA(&wc);
        window = ::CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   wc.hInstance, nullptr);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~FriendsTarget() { ::DestroyWindow(window); }
    HWND window = nullptr;
    // Minus one means that no result has come yet; the tests wait for status >= 0.
    int status = -1;
    std::vector<CString> lines;
};

// Returns the folder of the running test program with its trailing backslash, so a file name can
// be appended directly: "C:\bin\tests.exe" gives "C:\bin\". A path without a backslash gives an
// empty string, because npos + 1 wraps to 0.
std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

// Reads the whole file as raw bytes, without line end translation. A file that cannot be opened
// gives an empty string, so the searches for expected commands in the log then fail instead of the
// helper.
std::string ReadFile(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

// The messenger program of the import's tests, named by the settings, with
// the script given; its commands go to the log.
CUniqueHandle LaunchMessenger(const std::string& script, const std::string& log)
{
    ::DeleteFileA(log.c_str());
    // Drops whatever an earlier run left under the key, so that SkypePath below is its sole
    // content. StopMessenger removes the key again.
    RegDeleteKeyTree(HKEY_CURRENT_USER, "SOFTWARE\\Skype");
    RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Skype\\Phone", "SkypePath",
                   (ProgramFolder() + "fake_messenger.exe").c_str());
    // The program and the log are quoted because the folder may contain spaces; the script is a
    // single word and is not. For "protocol8" the line reads "C:\bin\fake_messenger.exe" protocol8
    // "C:\bin\import_messenger.log".
    std::string command = "\"" + ProgramFolder() + "fake_messenger.exe\" " + script + " \"" + log + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // With no application name given, CreateProcessA takes the program from the first quoted part
    // of the command line. It wants a writable buffer, hence data() on a non-const string.
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return CUniqueHandle();
    // The process handle goes to the caller, who needs it to end the program. The thread handle is
    // of no use here and is closed at once.
    CUniqueHandle handle(process.hProcess);
    ::CloseHandle(process.hThread);
    // A started process is not yet ready to be found. Its window carries the script's name as
    // title, so waiting for that title also tells it from a messenger running another script.
    // After 10 seconds the caller gets an empty handle, which the tests assert against.
    if (!testing_gui::PumpUntil(
            [&] { return ::FindWindowA("FakeMessengerWindow", script.c_str()) != nullptr; }, 10000))
        return CUniqueHandle();
    return handle;
}

// TerminateProcess returns before the process is gone. The wait lets its window disappear, so that
// a later LaunchMessenger does not take the dying program for the new one. The handle itself
// remains the caller's.
void StopMessenger(CUniqueHandle& messenger)
{
    ::TerminateProcess(messenger.Get(), 0);
    ::WaitForSingleObject(messenger.Get(), 5000);
    RegDeleteKeyTree(HKEY_CURRENT_USER, "SOFTWARE\\Skype");
}

// Builds a phone contact, type 2. The kinds and numbers fill two parallel arrays from slot 0, so
// the order given is the order in which the pickers meet them. Kind 3 is the mobile number that
// the SMS picker looks for; the tests use 1 and 2 for numbers it passes over.
CContactRecord Contact(const char* user, const char* first, const char* last,
                       std::initializer_list<std::pair<int, const char*>> numbers)
{
    CContactRecord record;
    record.m_contactType = 2;
    record.m_userName = user;
    record.m_firstName = first;
    record.m_lastName = last;
    int slot = 0;
    for (const auto& [kind, number] : numbers) {
        record.m_numberKinds[slot] = kind;
        record.m_numbers[slot++] = number;
    }
    return record;
}

} // namespace

// Gives each test a fresh dialog on a fake kernel, shell and owner, which record what the dialog
// asks of them: searches, adds, cancelled requests, message boxes and opened profiles. The helpers
// act through real mouse input, so a test needs the desktop to itself while it runs.
class ImportContactsDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each contact brings a case for the pickers: Anna has a mobile and another number, Bo one
        // number that is too short, Cy repeats Anna's mobile number and has no name, and the last
        // has a user name made of digits. The expected lists in the tests follow this order, so a
        // change here shifts their row numbers too.
        m_kernel.contacts = {
            Contact("anna", "Anna", "Berg", {{3, "+31 6 1234 5678"}, {1, "+31 20 123 4567"}}),
            Contact("bo", "Bo", "", {{3, "12"}, {2, "+49 30 555"}}),
            Contact("cy", "", "", {{3, "+31 6 1234 5678"}, {3, "+44 7700 900123"}}),
            Contact("4930111", "", "", {{3, "+49 151 000"}}),
        };
        m_dlg = std::make_unique<CImportContactsDlg>(nullptr, m_links, nullptr);
    }
    void TearDown() override
    {
        // The dialog goes first, while the fakes behind m_links and the pick target's window still
        // exist. Left to the destructors, m_target would be destroyed before the dialog, as it is
        // declared after it.
        m_dlg.reset();
        CWnd::DeleteTempMaps();
    }
    HWND List() { return m_dlg->ListPage().Item(IDC_IMPORT_LIST); }
    // Returns a line for each row, in list order, with " [x]" after a ticked one. One comparison
    // thus checks order, text and ticks together.
    std::vector<std::string> Items()
    {
        std::vector<std::string> out;
        for (int i = 0; i < ListView_GetItemCount(List()); ++i) {
            char text[256] = {};
            ListView_GetItemText(List(), i, 0, text, sizeof text);
            out.push_back(std::string(text) + (ListView_GetCheckState(List(), i) ? " [x]" : ""));
        }
        return out;
    }
    // A real click on the item's text (right of its check box).
    void ClickItem(int index)
    {
        // LVIR_LABEL gives the rectangle of the text alone, in the list's client coordinates,
        // without check box and image. Twenty pixels into it is still on the text, which ticks or
        // unticks the row without opening a profile.
        RECT rect{};
        ListView_GetItemRect(List(), index, &rect, LVIR_LABEL);
        testing_gui::BringToFront(m_dlg->m_hWnd);
        testing_gui::Click(List(), POINT{rect.left + 20, (rect.top + rect.bottom) / 2});
        testing_gui::PumpPending();
        // the next click is a click of its own, not the second of a double click
        ::Sleep(::GetDoubleClickTime() + 100);
    }
    // Real input lands on whatever window is on top, so the dialog is brought forward first. When
    // Next opens the busy dialog, its modal loop runs inside this call, and whatever must happen
    // meanwhile has to be set up with WhileModal beforehand.
    void ClickNext()
    {
        testing_gui::BringToFront(m_dlg->m_hWnd);
        testing_gui::ClickCentre(::GetDlgItem(m_dlg->m_hWnd, IDC_IMPORT_NEXT));
        testing_gui::PumpPending();
    }

    FakeKernel m_kernel;
    FakeShell m_shell;
    FakeOwner m_owner;
    // Holds the addresses of the three fakes, so it is declared after them and they outlive it.
    // Tests change the fakes directly, and the dialog sees the change through these pointers.
    TContactLinks m_links{&m_kernel, &m_shell, &m_owner};
    std::unique_ptr<CImportContactsDlg> m_dlg;
    PickTarget m_target;
};

// An address-book contact keeps its numbers in a list of its own: the SMS
// picker offers its mobile one, the phone book none of them.
TEST_F(ImportContactsDlgTest, AnAddressBookContactOffersItsMobileNumberForSms)
{
    CContactRecord outlook;
    outlook.m_contactType = 3;
    outlook.m_userName = "otto@example.org";
    outlook.m_firstName = "Otto";
    outlook.m_lastName = "Bril";
    // The two lists are parallel: the first number is of kind 1, the other two are mobile ones.
    outlook.m_numberList = {"+31 20 555 0000", "+31 6 555 1111", "+31 6 555 2222"};
    outlook.m_numberKindList = {1, 3, 3};
    m_kernel.contacts = {outlook};
    // With true the picker's list is filled from the kernel's contacts as they are now, which is
    // why replacing them after the dialog was made still counts. With false, as in the next test,
    // the given name and number are added to the list.
    m_dlg->CollectContactNumbers("", "", true);
    // One row for the contact, although it has two mobile numbers: the first is taken and +31 6
    // 555 2222 left out. The spaces are removed from the number.
    EXPECT_EQ(std::vector<std::string>{"Otto Bril <+3165551111>"}, Items());
    // Filling the direct call list replaces the rows of the SMS picker, so an empty list here
    // means that no number was taken, not that nothing happened.
    m_dlg->FillDirectCallContacts();
    EXPECT_TRUE(Items().empty());
}

TEST_F(ImportContactsDlgTest, SmsPickerListsMobileNumbersAndHandsBackTheJoinedChoice)
{
    m_dlg->SetSmsTarget(m_target.window, kPicked);
    // Traced through the fixture's contacts: Anna gives her kind 3 number and not the other; Bo's
    // "12" is dropped as too short and his second number is not mobile; Cy's first number is
    // Anna's again, so the second is listed, under the user name as there is no other; "4930111"
    // counts as no name, so the number stands alone.
    m_dlg->CollectContactNumbers("", "", true);
    m_dlg->ShowMode(CImportContactsDlg::SmsContacts);
    ASSERT_TRUE(m_dlg->IsModeReady());
    m_dlg->SetWindowPos(nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // mobile numbers only, each once, none of two characters; a name made of digits is no name
    EXPECT_EQ((std::vector<std::string>{"Anna Berg <+31612345678>", "cy <+447700900123>", "<+49151000>"}),
              Items());
    // The new entry goes to the end of the list and is ticked from the start, without a click. Its
    // number loses its spaces: "+31 6 999" becomes <+316999>.
    m_dlg->CollectContactNumbers("Extra", "+31 6 999", false);
    m_dlg->CollectContactNumbers("Again", "+31612345678", false); // listed already
    // Row 2 is clicked twice, so it ends unticked; rows 0 and 1 are left ticked, and row 3 is the
    // ticked entry added above.
    ClickItem(0);
    ClickItem(2);
    ClickItem(2);
    ClickItem(1);
    EXPECT_EQ((std::vector<std::string>{"Anna Berg <+31612345678> [x]", "cy <+447700900123> [x]",
                                        "<+49151000>", "Extra <+316999> [x]"}),
              Items());
    EXPECT_TRUE(::IsWindowVisible(m_dlg->ListPage().Item(IDC_IMPORT_ADD_MOBILE)));
    // FromHandlePermanent returns null for a control that no framework object is attached to, so
    // this checks that the dialog put its own separator class on the control, not merely that a
    // control with this id exists.
    EXPECT_NE(nullptr, dynamic_cast<CSeparator*>(
                           CWnd::FromHandlePermanent(::GetDlgItem(m_dlg->m_hWnd, IDC_IMPORT_SEPARATOR))));
    ExpectLooksAsReference(m_dlg->m_hWnd, "import_sms_picker");
    // The joined text does not follow the rows: the entry added by hand comes first, then the
    // ticked contacts in list order.
    ClickNext();
    ASSERT_EQ(1u, m_target.texts.size());
    // The text may be joined with a semicolon or a comma, so the separator is read from the text
    // itself and then required between all entries.
    const std::string separator(1, m_target.texts[0].find(';') != std::string::npos ? ';' : ',');
    EXPECT_EQ("Extra <+316999>" + separator + "Anna Berg <+31612345678>" + separator + "cy <+447700900123>",
              m_target.texts[0]);
    EXPECT_FALSE(m_dlg->IsWindowVisible());
    // The choice is emptied once it has been handed over, so it cannot be sent a second time.
    EXPECT_TRUE(m_dlg->SmsEntries().empty());
}

TEST_F(ImportContactsDlgTest, DirectCallPickerIsSingleChoiceAndAnEmptyChoiceIsSentToo)
{
    m_dlg->SetDirectCallTarget(m_target.window, kPicked);
    // Here any kind of number counts. Anna gets a row for each of her two numbers and Bo appears
    // with his second one; "12" and Cy's repeat of Anna's number are left out as before. That
    // makes five rows, with Bo's at index 2.
    m_dlg->FillDirectCallContacts();
    m_dlg->ShowMode(CImportContactsDlg::DirectCallContacts);
    m_dlg->SetWindowPos(nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ((std::vector<std::string>{"Anna Berg <+31612345678>", "Anna Berg <+31201234567>",
                                        "Bo <+4930555>", "cy <+447700900123>", "<+49151000>"}),
              Items());
    EXPECT_FALSE(::IsWindowVisible(m_dlg->ListPage().Item(IDC_IMPORT_SELECT_ALL)));
    // The second click has to move the tick: row 1 loses it when row 2 is picked.
    ClickItem(1);
    ClickItem(2);
    EXPECT_EQ((std::vector<std::string>{"Anna Berg <+31612345678>", "Anna Berg <+31201234567>",
                                        "Bo <+4930555> [x]", "cy <+447700900123>", "<+49151000>"}),
              Items());
    ExpectLooksAsReference(m_dlg->m_hWnd, "import_direct_call_picker");
    ClickNext();
    ASSERT_EQ(1u, m_target.texts.size());
    // Unlike the SMS picker, this one sends the bare number, without name or angle brackets.
    EXPECT_EQ("+4930555", m_target.texts[0]);

    // Showing the mode again drops the earlier choice. Next then sends an empty string rather than
    // nothing, so the receiver learns that no number is chosen.
    m_dlg->ShowMode(CImportContactsDlg::DirectCallContacts);
    ClickNext();
    ASSERT_EQ(2u, m_target.texts.size());
    EXPECT_EQ("", m_target.texts[1]);
}

// A real click on the item's image, where the profile's info icon is.
TEST_F(ImportContactsDlgTest, TheInfoIconOfAPickedNumberOrAReceivedContactOpensItsProfile)
{
    // LVIR_BOUNDS covers the whole row, so the offset counts from its left edge: 28 pixels in lies
    // past the check box and on the image. The test of received contacts uses 8 pixels from the
    // same edge to hit the check box.
    auto clickIcon = [&](int index) {
        RECT bounds{};
        ListView_GetItemRect(List(), index, &bounds, LVIR_BOUNDS);
        testing_gui::BringToFront(m_dlg->m_hWnd);
        testing_gui::Click(List(), POINT{bounds.left + 28, (bounds.top + bounds.bottom) / 2});
        ::Sleep(::GetDoubleClickTime() + 100); // not the second click of a double click
    };
    m_dlg->FillDirectCallContacts();
    m_dlg->ShowMode(CImportContactsDlg::DirectCallContacts);
    m_dlg->SetWindowPos(nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    clickIcon(2);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_owner.profiles.empty(); }, 3000));
    EXPECT_STREQ("bo", m_owner.profiles[0].first.m_userName.GetString()) << "the owner of <+4930555>";
    EXPECT_FALSE(m_owner.profiles[0].second) << "a contact of the list is not offered for adding";
    EXPECT_EQ((std::vector<std::string>{"Anna Berg <+31612345678>", "Anna Berg <+31201234567>",
                                        "Bo <+4930555> [x]", "cy <+447700900123>", "<+49151000>"}),
              Items())
        << "the click right of the check box also picks the number";
    // The count is compared with its earlier value and not with a fixed number, as the dialog may
    // already have ended a profile before this point.
    const int endsBefore = m_owner.childEnds;
    // Row 1 is Anna's second number. The profile is that of the number's owner, and the click
    // moves the single tick from Bo's row to hers.
    clickIcon(1);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_owner.profiles.size() == 2; }, 3000));
    EXPECT_GT(m_owner.childEnds, endsBefore) << "the profile open for Bo is ended first";
    EXPECT_EQ("Anna Berg", std::string(m_owner.profiles[1].first.m_firstName.GetString()) + " " +
                               m_owner.profiles[1].first.m_lastName.GetString());
    EXPECT_FALSE(ListView_GetCheckState(List(), 2)) << "single choice";

    // received contacts: the icon shows the one sent, the text right of it does not
    m_owner.profiles.clear();
    // The order matters here: the mode first, then the sender, then the contacts, and
    // CreateAndShow last, when the list is complete.
    m_dlg->ShowMode(CImportContactsDlg::IncomingContacts);
    m_dlg->SetIncomingSender(MakeUser("bob"));
    CContactRecord dora = MakeUser("dora");
    dora.m_contactType = 1;
    m_dlg->AddIncomingContact(dora);
    m_dlg->CreateAndShow();
    m_dlg->SetWindowPos(nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // A click on the text would change the tick but must not open a profile. ClickItem pumps the
    // pending messages, so a profile opened by mistake would have been recorded by now.
    ClickItem(0);
    EXPECT_TRUE(m_owner.profiles.empty());
    clickIcon(0);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_owner.profiles.empty(); }, 3000));
    EXPECT_STREQ("dora", m_owner.profiles[0].first.m_userName.GetString());
}

TEST_F(ImportContactsDlgTest, TellAFriendShowsTheMessagePageWithItsCounter)
{
    // The own name and the friend's address must be set before ShowMode, which builds the message
    // and the information text from them.
    m_kernel.ownName = "alice";
    m_dlg->SetTellAFriendAddress("friend@example.org");
    m_dlg->ShowMode(CImportContactsDlg::TellAFriend);
    m_dlg->SetWindowPos(nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(m_dlg->MessagePage().IsWindowVisible());
    EXPECT_FALSE(m_dlg->ListPage().IsWindowVisible());
    const std::string text = ItemText(m_dlg->MessagePage().m_hWnd, IDC_IMPORT_MESSAGE);
    EXPECT_NE(std::string::npos, text.find("https://www.brivora.example")) << text;
    EXPECT_NE(std::string::npos, text.find("Brivora username: alice")) << text;
    // The placeholders are written in square brackets, such as [website], so a bracket left in the
    // text means that one was not replaced.
    EXPECT_EQ(std::string::npos, text.find('[')) << "every placeholder filled";
    EXPECT_EQ(std::to_string(text.size()) + " of 450 characters used",
              ItemText(m_dlg->MessagePage().m_hWnd, IDC_IMPORT_COUNTER));
    EXPECT_NE(std::string::npos,
              ItemText(m_dlg->MessagePage().m_hWnd, IDC_IMPORT_MESSAGE_INFO).find("friend@example.org"));
    EXPECT_EQ(BST_CHECKED, ::IsDlgButtonChecked(m_dlg->MessagePage().m_hWnd, IDC_IMPORT_SEND_MAIL));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(m_dlg->m_hWnd, IDC_IMPORT_BACK)));
    ExpectLooksAsReference(m_dlg->m_hWnd, "import_tell_a_friend");

    // the web configuration's invitation text, when it has one, with the same placeholders
    m_dlg->SetInvitationTextSource([](CString& text) {
        // Returning true tells the dialog to use this text in place of its own. The three
        // placeholders become "Brivora", the site's address and the kernel's own name "alice".
        text = "Try [label] at [website], I am [username]";
        return true;
    });
    // The source is asked when the mode is shown, so the page has to be shown again before the new
    // text appears.
    m_dlg->ShowMode(CImportContactsDlg::TellAFriend);
    EXPECT_EQ("Try Brivora at https://www.brivora.example, I am alice",
              ItemText(m_dlg->MessagePage().m_hWnd, IDC_IMPORT_MESSAGE));
}

TEST_F(ImportContactsDlgTest, ModesOutsideTheListShowNothing)
{
    // None of these numbers is a mode the dialog takes. It must refuse them quietly, without
    // becoming ready or visible, and the same dialog object is used for all three.
    for (int mode : {7, 14, 0}) {
        m_dlg->ShowMode(mode);
        EXPECT_FALSE(m_dlg->IsModeReady()) << mode;
        EXPECT_FALSE(m_dlg->IsWindowVisible()) << mode;
    }
    // a source result for a dialog whose mode was not taken only closes it
    m_dlg->ProcessSourceResult({"Anna <anna@example.org>"});
    EXPECT_FALSE(m_dlg->IsWindowVisible());
}

TEST_F(ImportContactsDlgTest, MessengerFriendsAreSortedByStateAndTicksFollowTheirState)
{
    m_dlg->ShowMode(CImportContactsDlg::ImportSkypeTool);
    m_dlg->SetWindowPos(nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // A line is a name, a handle in angle brackets and a state between <# and #>, which is cut off
    // for display. Of the six lines four become rows: the second Nina is a repeat, and "No tag"
    // has no state. The rows keep the order of the lines and start ticked.
    m_dlg->ShowSkypeContacts({"??? <bob_out><#SKYPEOUT#>", "Nina <nina><#NA#>",
                              "Anna B\xE9la <anna.b><#ONLINE#>", "Nina <nina><#NA#>",
                              "Zed (z) <zed><#OFFLINE#>", "No tag <x>"});
    EXPECT_EQ((std::vector<std::string>{"??? <bob_out> [x]", "Nina <nina> [x]", "Anna B\xE9la <anna.b> [x]",
                                        "Zed (z) <zed> [x]"}),
              Items());
    // The ticked friends are kept in two groups: those with the SkypeOut state here, and the
    // others, Nina, Anna and Zed, in SkypeNonUsers.
    EXPECT_EQ((std::vector<CString>{"??? <bob_out>"}), m_dlg->SkypeFoundUsers());
    EXPECT_EQ(3u, m_dlg->SkypeNonUsers().size());
    ExpectLooksAsReference(m_dlg->m_hWnd, "import_messenger_friends");
    // Unticking takes a friend out of his group: row 0 empties the first group, and row 1, Nina,
    // brings the second from three to two. Ticking again below must put each back in the right
    // one, although the row's text no longer shows the state.
    ClickItem(0);
    ClickItem(1);
    EXPECT_TRUE(m_dlg->SkypeFoundUsers().empty());
    EXPECT_EQ(2u, m_dlg->SkypeNonUsers().size());
    ClickItem(0);
    ClickItem(1);
    EXPECT_EQ((std::vector<CString>{"??? <bob_out>"}), m_dlg->SkypeFoundUsers())
        << "back by its SkypeOut tag";
    EXPECT_EQ(3u, m_dlg->SkypeNonUsers().size());
}

TEST_F(ImportContactsDlgTest, TheInvitingFriendIsFoundAddedOnceAndForgotten)
{
    const char kApp[] = "SOFTWARE\\BrivoraTest\\ImportDlg";
    const char kFriend[] = "SOFTWARE\\BrivoraTest\\ImportDlg\\TellAFriend";
    // The dialog is given a settings key of the test's own, so the user's settings stay untouched.
    // The key named is the Contacts one, while the friend's name is kept beside it under
    // TellAFriend.
    CImportContactsDlg dlg(nullptr, m_links, nullptr, CString(kApp) + "\\Contacts");
    // The transaction number travels in the high word of wParam. The low word, the event, stays 0,
    // which means that lParam carries an answer message.
    auto answer = [&](CVoipSignalingMessageV2* message, uint16_t transaction) {
        ::SendMessageA(dlg.m_hWnd, CImportContactsDlg::kSearchAnswer, WPARAM(transaction) << 16,
                       reinterpret_cast<LPARAM>(message));
    };
    // The name given as the inviting friend, the user that the search answer then contains, and
    // whether a search and an add are expected.
    struct Case
    {
        const char* name;
        const char* found;
        bool searched, added;
    };
    const Case cases[] = {
        {"bob.smith", "bob.smith", true, true},
        {"Bob.Smith", "bob.smith", true, true}, // user names compare without regard to case
        {"dora", "someone.else", true, false},  // a different user is never added
        {"bo", "", false, false},               // too short to search
        {"cy", "cy", false, false},
    };
    for (const Case& c : cases) {
        // The fakes keep adding to their records, so they are emptied for each case; the checks
        // below count from zero. The pending transactions are not emptied, which is why the newest
        // is taken with back().
        m_kernel.searches.clear();
        m_kernel.adds.clear();
        RegWriteString(HKEY_CURRENT_USER, kFriend, "Username", c.name);
        dlg.ShowMode(CImportContactsDlg::TellAFriendHidden);
        EXPECT_FALSE(dlg.IsWindowVisible());
        // This call starts the search. It also clears the stored name, even for one too short to
        // search, so that a later start does not repeat the invitation.
        dlg.SetTellAFriendUser(c.name);
        EXPECT_EQ(c.searched ? 1u : 0u, m_kernel.searches.size()) << c.name;
        EXPECT_TRUE(RegReadString(HKEY_CURRENT_USER, kFriend, "Username", "").IsEmpty())
            << "used once: " << c.name;
        if (!c.searched)
            continue;
        EXPECT_STREQ(c.name, m_kernel.searches[0].searchText.GetString());
        // The newest request in the kernel is the search just made; its number is what the answer
        // has to carry.
        const uint16_t transaction = m_kernel.pending.back();
        answer(contactdlg_test::MakeAnswer(1, 0, {contactdlg_test::MakeUser(c.found)}),
               transaction + 1); // stale
        EXPECT_TRUE(m_kernel.adds.empty());
        answer(contactdlg_test::MakeAnswer(1, 0, {contactdlg_test::MakeUser(c.found)}), transaction);
        // The first answer closed the search, so the same answer again must not add the friend a
        // second time.
        answer(contactdlg_test::MakeAnswer(1, 0, {contactdlg_test::MakeUser(c.found)}), transaction); // again
        ASSERT_EQ(c.added ? 1u : 0u, m_kernel.adds.size()) << c.name;
        if (c.added) {
            // The user is added under the name from the answer, so the case "Bob.Smith" also ends
            // as "bob.smith".
            EXPECT_STREQ("bob.smith", m_kernel.adds[0].m_userName.GetString());
        }
    }
    RegDeleteKeyTree(HKEY_CURRENT_USER, "SOFTWARE\\BrivoraTest\\ImportDlg");
}

// The inviting friend's add is waited for 5000 ms (timer 1): an answer ends
// the wait, and without one the kernel drops the request.
TEST_F(ImportContactsDlgTest, TheInvitingFriendsAddIsWaitedFor)
{
    const char kApp[] = "SOFTWARE\\BrivoraTest\\ImportDlg";
    CImportContactsDlg dlg(nullptr, m_links, nullptr, CString(kApp) + "\\Contacts");
    // Both rounds use the same dialog, so the second also shows that an answered wait leaves
    // nothing behind that disturbs a new one.
    for (bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "unanswered");
        m_kernel.cancelled.clear();
        dlg.ShowMode(CImportContactsDlg::TellAFriendHidden);
        dlg.SetTellAFriendUser("bob.smith");
        ::SendMessageA(dlg.m_hWnd, CImportContactsDlg::kSearchAnswer, WPARAM(m_kernel.pending.back()) << 16,
                       reinterpret_cast<LPARAM>(
                           contactdlg_test::MakeAnswer(1, 0, {contactdlg_test::MakeUser("bob.smith")})));
        // The search answer above was handled inside SendMessageA and made the dialog ask for the
        // add, so the newest pending request is now the add and no longer the search.
        const uint16_t add = m_kernel.pending.back();
        ASSERT_EQ(m_kernel.window, dlg.m_hWnd);
        if (answered) {
            ::SendMessageA(dlg.m_hWnd, CImportContactsDlg::kAddAnswer, WPARAM(add) << 16,
                           reinterpret_cast<LPARAM>(contactdlg_test::MakeAnswer(1, 0, {})));
            // KillTimer returns zero when the window has no such timer, so a false result proves
            // that the answer stopped it.
            EXPECT_FALSE(::KillTimer(dlg.m_hWnd, CImportContactsDlg::kAddTimer))
                << "the answer ended the wait";
            continue;
        }
        // KillTimer does two things here: its result proves that a wait was running, and it stops
        // the real timer. The WM_TIMER sent by hand on the next line then takes its place, and the
        // test need not wait five seconds.
        EXPECT_TRUE(::KillTimer(dlg.m_hWnd, CImportContactsDlg::kAddTimer)) << "no wait for the add's answer";
        ::SendMessageA(dlg.m_hWnd, WM_TIMER, CImportContactsDlg::kAddTimer, 0);
        EXPECT_EQ(std::vector<uint16_t>{add}, m_kernel.cancelled) << "the unanswered add stays in the kernel";
    }
    RegDeleteKeyTree(HKEY_CURRENT_USER, kApp);
}

// Under the list each mode says, with the icon of its items, what the kinds of
// items mean; the rows a mode does not use show nothing.
TEST_F(ImportContactsDlgTest, EachModeNamesItsKindsOfItemsWithTheirIcons)
{
    using Rows = std::vector<std::pair<UINT, std::string>>;
    const std::string using_ = "Contacts already using Brivora (click info icon to view profile).";
    const std::string listed = "Contacts already in your contactlist (click info icon to view profile).";
    const std::string notUsing = "Contacts not using Brivora.";
    struct Case
    {
        int mode;
        Rows rows;
    };
    // the pickers first: they empty rows that the imports after them fill again
    const Case cases[] = {
        {CImportContactsDlg::DirectCallContacts,
         {{841, "Contacts you can use for Phone-to-phone."},
          {940, "Mobile contacts you can use for Phone-to-phone."}}},
        {CImportContactsDlg::SmsContacts, {{940, "Your contact mobile phone numbers..."}}},
        {CImportContactsDlg::ImportOutlook,
         {{777, using_}, {793, listed}, {814, notUsing}, {841, "Voipout Contacts."}}},
        {CImportContactsDlg::ImportMsnManual, {{777, using_}, {793, listed}, {794, notUsing}}},
        {CImportContactsDlg::ImportSkypeTool,
         {{799, "Skype contacts, you can send an personal message"},
          {800, "Skypeout contacts, you can add"}}},
        // a mode without a list keeps what the page shows
        {CImportContactsDlg::TellAFriend,
         {{799, "Skype contacts, you can send an personal message"},
          {800, "Skypeout contacts, you can add"}}},
        {CImportContactsDlg::IncomingContacts, {{777, using_}, {841, notUsing}}},
        {CImportContactsDlg::ImportMsnAutomatic, {{777, using_}, {793, listed}, {794, notUsing}}},
    };
    // All the icon ids that occur in the expected rows. A row's icon is recognised by looking
    // through these, so a new icon in a case must be added here as well.
    const UINT icons[] = {777, 793, 794, 799, 800, 814, 841, 940};
    // The rows are read in this order, the field rows before the group rows, and the expected
    // lists above must follow it.
    const std::pair<int, int> statics[] = {{IDC_IMPORT_FIELD_ICON_1, IDC_IMPORT_FIELD_TEXT_1},
                                           {IDC_IMPORT_FIELD_ICON_2, IDC_IMPORT_FIELD_TEXT_2},
                                           {IDC_IMPORT_GROUP_ICON_1, IDC_IMPORT_GROUP_TEXT_1},
                                           {IDC_IMPORT_GROUP_ICON_2, IDC_IMPORT_GROUP_TEXT_2},
                                           {IDC_IMPORT_GROUP_ICON_3, IDC_IMPORT_GROUP_TEXT_3},
                                           {IDC_IMPORT_GROUP_ICON_4, IDC_IMPORT_GROUP_TEXT_4}};
    for (UINT icon : icons)
        ASSERT_NE(nullptr, m_dlg->ImportIcon(icon)) << icon;
    // One dialog goes through all the cases in turn, so texts left over from an earlier mode would
    // be noticed. The TellAFriend case depends on this: it expects the rows of the messenger mode
    // shown just before it, so the two must stay together.
    for (const Case& c : cases) {
        m_dlg->ShowMode(c.mode);
        HWND page = m_dlg->ListPage().m_hWnd;
        Rows shown;
        for (const auto& [iconId, textId] : statics) {
            HWND icon = ::GetDlgItem(page, iconId);
            // The style bit is read instead of calling IsWindowVisible, which also needs the
            // parents to be visible. Some modes open on another page, and while the list page is
            // hidden all its rows would seem hidden.
            const bool visible = (::GetWindowLongA(icon, GWL_STYLE) & WS_VISIBLE) != 0;
            const std::string text = ItemText(page, textId);
            // A hidden icon marks an unused row. Its text must be empty, and the row is left out
            // of the comparison.
            if (!visible) {
                EXPECT_EQ("", text) << c.mode << ": a row without its icon says nothing";
                continue;
            }
            EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(page, textId))) << c.mode;
            // The control returns the icon's handle, not its id, so the id is found by comparing
            // handles with those ImportIcon gives. Without a match the id stays 0, which no case
            // expects, and the comparison fails.
            const auto* shownIcon = reinterpret_cast<HICON>(::SendMessageA(icon, STM_GETICON, 0, 0));
            UINT which = 0;
            for (UINT candidate : icons)
                if (m_dlg->ImportIcon(candidate) == shownIcon)
                    which = candidate;
            shown.emplace_back(which, text);
        }
        EXPECT_EQ(c.rows, shown) << c.mode;
    }
}

TEST_F(ImportContactsDlgTest, OutlookImportOpensOnTheInformationPage)
{
    m_dlg->ShowMode(CImportContactsDlg::ImportOutlook);
    m_dlg->SetWindowPos(nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(m_dlg->InfoPage().IsWindowVisible());
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(m_dlg->m_hWnd, IDC_IMPORT_BACK)));
    EXPECT_NE(std::string::npos, ItemText(m_dlg->InfoPage().m_hWnd, IDC_IMPORT_INFO_TEXT).find("Outlook"));
    EXPECT_TRUE(::IsWindowVisible(m_dlg->InfoPage().Item(IDC_IMPORT_INFO_PICTURE)));
    ExpectLooksAsReference(m_dlg->m_hWnd, "import_outlook_info");
    // Next on the information page starts the reading and stays on that page, where the progress
    // bar and the waiting text appear.
    ClickNext();
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(m_dlg->m_hWnd, IDC_IMPORT_NEXT))) << "while the reader reads";
    EXPECT_TRUE(::IsWindowVisible(m_dlg->InfoPage().Item(IDC_IMPORT_PROGRESS)));
    EXPECT_TRUE(::IsWindowVisible(m_dlg->InfoPage().Item(IDC_IMPORT_WAIT)));
    // Back on the list page closes the dialog
    m_dlg->ShowMode(CImportContactsDlg::ImportMsnManual);
    ASSERT_TRUE(m_dlg->ListPage().IsWindowVisible());
    // The command is sent directly, so the handler has run when the call returns and the result
    // can be checked without waiting. It does not depend on the button being enabled, so that is
    // not tested here.
    m_dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_IMPORT_BACK, BN_CLICKED), 0);
    EXPECT_FALSE(m_dlg->IsWindowVisible());
}

TEST_F(ImportContactsDlgTest, ReceivedContactsArePhoneContactsAtOnceAndUsersWithAGreeting)
{
    // Carol is put in the kernel's list before the mode is shown, so that she is recognised as
    // known when she arrives below and stays unticked.
    m_kernel.contacts.push_back(MakeUser("carol"));
    CContactRecord sender = MakeUser("bob");
    // The name contains markup, which the picture of the list then shows as the dialog treats it.
    sender.m_displayName = "Bob <i>B</i>";
    m_dlg->ShowMode(CImportContactsDlg::IncomingContacts);
    m_dlg->SetIncomingSender(sender);
    CContactRecord dora = MakeUser("dora"), erin = MakeUser("erin"), carol = MakeUser("carol");
    for (CContactRecord* user : {&dora, &erin, &carol})
        user->m_contactType = 1;
    // Jan has a number and the type that Contact sets, 2, while the other three are users of type
    // 1. The type decides what Next does with a ticked row.
    const CContactRecord jan = Contact("Jan Jansen", "Jan", "Jansen", {{1, "31201234567"}});
    for (const CContactRecord& contact : {dora, erin, carol, jan})
        m_dlg->AddIncomingContact(contact);
    m_dlg->CreateAndShow();
    m_dlg->SetWindowPos(nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ((std::vector<std::string>{"dora [x]", "erin [x]", "carol", "Jan Jansen [x]"}), Items())
        << "a contact already in the list is not ticked";
    ExpectLooksAsReference(m_dlg->m_hWnd, "import_received_list");
    // erin unticked by her check box
    RECT box{};
    ListView_GetItemRect(List(), 1, &box, LVIR_BOUNDS);
    testing_gui::BringToFront(m_dlg->m_hWnd);
    testing_gui::Click(List(), POINT{box.left + 8, (box.top + box.bottom) / 2});
    // The tick changes when the list has handled the click, so the state is waited for and not
    // read at once.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !ListView_GetCheckState(List(), 1); }, 3000));
    ClickNext();
    // Dora and Jan are ticked at this point. Jan needs no greeting and is added right away, which
    // leaves one contact for the message page: hence "Add 1 contacts" in its text.
    ASSERT_EQ(1u, m_kernel.adds.size()) << "the phone contact is added at once";
    EXPECT_STREQ("Jan Jansen", m_kernel.adds[0].m_userName.GetString());
    ASSERT_TRUE(m_dlg->MessagePage().IsWindowVisible());
    EXPECT_EQ(0u, ItemText(m_dlg->MessagePage().m_hWnd, IDC_IMPORT_MESSAGE_INFO).find("Add 1 contacts"));
    // The page starts with a ready greeting of 43 characters. The limit is 255 here, against 450
    // for the invitation to a friend.
    EXPECT_EQ("43 of 255 characters used", ItemText(m_dlg->MessagePage().m_hWnd, IDC_IMPORT_COUNTER));
    // entering the edit clears the greeting
    testing_gui::ClickCentre(m_dlg->MessagePage().Item(IDC_IMPORT_MESSAGE));
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            return ItemText(m_dlg->MessagePage().m_hWnd, IDC_IMPORT_COUNTER) == "0 of 255 characters used";
        },
        3000));
    // Twelve characters, counting the comma and the spaces, which is the number the counter must
    // reach.
    testing_gui::TypeText("Hi, it is me");
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            return ItemText(m_dlg->MessagePage().m_hWnd, IDC_IMPORT_COUNTER) == "12 of 255 characters used";
        },
        3000));
    ExpectLooksAsReference(m_dlg->m_hWnd, "import_received_message");
    ClickNext();
    // The first add is still Jan's; the second is Dora's, with the typed text as its greeting.
    // Erin and Carol are missing because their rows are not ticked.
    ASSERT_EQ(2u, m_kernel.adds.size());
    EXPECT_STREQ("dora", m_kernel.adds[1].m_userName.GetString());
    EXPECT_STREQ("Hi, it is me", m_kernel.adds[1].m_approvalText.GetString());
    EXPECT_FALSE(m_dlg->IsWindowVisible());

    // every answer but success is told; each add is answered once
    ASSERT_EQ(2u, m_kernel.pending.size());
    // Delivers an answer and returns the text of the message box it caused, or an empty string if
    // there was none. The boxes are emptied first, so an earlier message is not taken for a new
    // one. An event other than 0 comes without an answer message, so lParam is null then.
    auto answer = [&](uint16_t transaction, WPARAM event, int code) {
        m_shell.boxes.clear();
        ::SendMessageA(m_dlg->m_hWnd, CImportContactsDlg::kAddAnswer, (WPARAM(transaction) << 16) | event,
                       reinterpret_cast<LPARAM>(event == 0 ? contactdlg_test::MakeAnswer(code) : nullptr));
        return m_shell.boxes.empty() ? std::string() : m_shell.boxes[0].text;
    };
    // The pending requests stand in the order of the adds: index 0 is Jan's, index 1 Dora's. Hers
    // is answered with code 2 and gets its own text; a non-zero event for Jan's gives the general
    // one.
    EXPECT_NE(std::string::npos, answer(m_kernel.pending[1], 0, 2).find("already in your contactlist"));
    EXPECT_EQ("Unable to add contact", answer(m_kernel.pending[0], 1, 0));
    EXPECT_EQ("", answer(m_kernel.pending[0], 0, 2)) << "answered already";
}

TEST_F(ImportContactsDlgTest, MessengerRunAddsSkypeOutFriendsUnderABusyDialogThenMessagesTheOthers)
{
    const std::string log = ProgramFolder() + "import_messenger.log";
    CUniqueHandle messenger = LaunchMessenger("protocol8", log);
    ASSERT_NE(nullptr, messenger.Get());

    m_kernel.ownName = "alice";
    CSkypeImport skype;
    // Receives the friends in place of the main window. The dialog does not show them by itself:
    // the test passes the lines on with ShowSkypeContacts, as the main window would.
    FriendsTarget friends;
    m_dlg->SetSkypeClient(&skype, friends.window);
    m_dlg->ShowMode(CImportContactsDlg::ImportSkypeTool);
    m_dlg->SetWindowPos(nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(m_dlg->InfoPage().IsWindowVisible());
    EXPECT_EQ(0u, ItemText(m_dlg->InfoPage().m_hWnd, IDC_IMPORT_INFO_TEXT).find("After you click 'Next'"));
    ExpectLooksAsReference(m_dlg->m_hWnd, "import_messenger_info");
    ClickNext();
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(m_dlg->m_hWnd, IDC_IMPORT_NEXT)))
        << "while the friends are read";
    // The friends are read from another process, so the test pumps messages for up to 20 seconds
    // until the first result arrives.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return friends.status >= 0; }, 20000));
    ASSERT_EQ(CSkypeImport::resSuccess, friends.status);
    m_dlg->ShowSkypeContacts(friends.lines);
    ASSERT_EQ(4, ListView_GetItemCount(List()));
    ClickItem(3); // Zed is not messaged

    std::string busyText;
    // Set up before ClickNext, which blocks while the busy dialog is open. The 600 ms give that
    // dialog time to appear before it is looked at.
    WhileModal(600, [&] {
        const HWND busy = m_dlg->GetBusyWindow();
        // A failed ASSERT inside the lambda leaves the lambda and not the test. The add then stays
        // unanswered and the dialog's own time limit ends the wait.
        ASSERT_NE(nullptr, busy);
        busyText = testing_gui::WindowText(::GetDlgItem(busy, IDC_BUSY_TEXT));
        // the first frame still, so the picture does not follow the animation's clock
        ::SendDlgItemMessageA(busy, IDC_BUSY_ANIMATION, ACM_STOP, 0, 0);
        ::SendDlgItemMessageA(busy, IDC_BUSY_ANIMATION, ACM_PLAY, 1, MAKELPARAM(0, 0));
        ExpectLooksAsReference(busy, "import_busy_adding");
        // One add is under way, the SkypeOut friend's. The answer sent here reports success and
        // lets the run go on to the messages; without it the adding would end by its time limit.
        ASSERT_EQ(1u, m_kernel.pending.size());
        ::SendMessageA(m_dlg->m_hWnd, CImportContactsDlg::kAddAnswer, WPARAM(m_kernel.pending[0]) << 16,
                       reinterpret_cast<LPARAM>(MakeAnswer(1)));
    });
    ClickNext(); // returns when the busy dialog has ended
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_dlg->IsWindowVisible(); }, 10000));
    EXPECT_EQ("Adding contacts... please wait.", busyText);
    ASSERT_EQ(1u, m_kernel.adds.size()) << "the SkypeOut friend, as a phone contact";
    EXPECT_STREQ("???", m_kernel.adds[0].m_userName.GetString());
    EXPECT_EQ(2, m_kernel.adds[0].m_contactType);
    EXPECT_STREQ("bob_out", m_kernel.adds[0].m_numbers[0].GetString());
    // The log holds the commands the messenger received, so it shows what really left the dialog:
    // a chat is created for each ticked friend without the SkypeOut state, and the message then
    // goes to that chat.
    const std::string sent = ReadFile(log);
    EXPECT_NE(std::string::npos, sent.find("CHAT CREATE anna.b")) << sent;
    EXPECT_NE(std::string::npos, sent.find("CHAT CREATE nina")) << sent;
    EXPECT_EQ(std::string::npos, sent.find("CHAT CREATE zed")) << "unticked";
    EXPECT_EQ(std::string::npos, sent.find("CHAT CREATE bob_out")) << "added, not messaged";
    EXPECT_NE(std::string::npos,
              sent.find("CHATMESSAGE #me/$nina;1 Hi! Have you heard about Brivora already?"))
        << sent;
    EXPECT_NE(std::string::npos, sent.find("username is alice")) << sent;
    EXPECT_EQ(nullptr, m_dlg->GetBusyWindow());
    // The status was resSuccess after the reading. The later message has overwritten it, which
    // shows that the same window is also told of the end.
    EXPECT_EQ(CSkypeImport::resStopRequest, friends.status)
        << "the session's end reaches the friends' receiver";

    // The client is stopped while the messenger still runs, before its process is ended.
    EXPECT_TRUE(skype.Stop());
    StopMessenger(messenger);
}

TEST_F(ImportContactsDlgTest, MessengerInvitationsNotConfirmedInTimeEndTheRun)
{
    const std::string log = ProgramFolder() + "import_messenger_mute.log";
    CUniqueHandle messenger = LaunchMessenger("mute", log);
    ASSERT_NE(nullptr, messenger.Get());
    CSkypeImport skype;
    FriendsTarget friends;
    m_dlg->SetSkypeClient(&skype, friends.window);
    m_dlg->ShowMode(CImportContactsDlg::ImportSkypeTool);
    m_dlg->SetWindowPos(nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ClickNext();
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return friends.status >= 0; }, 20000));
    ASSERT_EQ(CSkypeImport::resSuccess, friends.status);
    std::vector<CString> others; // no SkypeOut friend: straight to the messages
    // Leaves out the SkypeOut friends, so there is nothing to add and Next goes straight to the
    // messages. The busy text is then the one for sending, not for adding.
    for (const CString& line : friends.lines)
        if (line.Find("<#SKYPEOUT#>") < 0)
            others.push_back(line);
    m_dlg->ShowSkypeContacts(others);

    std::string busyText;
    WhileModal(600, [&] {
        const HWND busy = m_dlg->GetBusyWindow();
        ASSERT_NE(nullptr, busy);
        busyText = testing_gui::WindowText(::GetDlgItem(busy, IDC_BUSY_TEXT));
        ::SendDlgItemMessageA(busy, IDC_BUSY_ANIMATION, ACM_STOP, 0, 0);
        ::SendDlgItemMessageA(busy, IDC_BUSY_ANIMATION, ACM_PLAY, 1, MAKELPARAM(0, 0));
        ExpectLooksAsReference(busy, "import_busy_messages");
    });
    // Measured around the click, because the wait takes place inside ClickNext. The unsigned
    // difference stays right even if the tick count wraps in between.
    const DWORD before = ::GetTickCount();
    ClickNext();
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_dlg->IsWindowVisible(); }, 10000));
    // The bound lies a little under five seconds, as GetTickCount moves in steps of some 10 to 16
    // ms and a full wait can measure slightly short.
    EXPECT_GE(::GetTickCount() - before, 4900u) << "the confirmation is waited for";
    EXPECT_EQ("Sending messages to contacts... please wait.", busyText);
    EXPECT_TRUE(m_kernel.adds.empty());
    const std::string sent = ReadFile(log);
    EXPECT_NE(std::string::npos, sent.find("CHATMESSAGE #me/$anna.b;1 Hi!")) << sent;
    EXPECT_EQ(nullptr, m_dlg->GetBusyWindow());
    EXPECT_TRUE(skype.Stop());
    StopMessenger(messenger);
}

TEST_F(ImportContactsDlgTest, AddMobileAsksTheMainWindow)
{
    int addAsked = 0;
    // The dialog does not add a contact itself but calls this handler. It captures the local
    // counter by reference, which is good until the test ends.
    m_dlg->SetAddContactHandler([&] { ++addAsked; });
    m_dlg->CollectContactNumbers("", "", true);
    m_dlg->ShowMode(CImportContactsDlg::SmsContacts);
    testing_gui::BringToFront(m_dlg->m_hWnd);
    testing_gui::ClickCentre(m_dlg->ListPage().Item(IDC_IMPORT_ADD_MOBILE));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return addAsked == 1; }, 3000));
}

TEST_F(ImportContactsDlgTest, AnUnansweredSkypeOutAddEndsTheAddingAndTheRunGoesOn)
{
    m_dlg->ShowMode(CImportContactsDlg::ImportSkypeTool);
    // Nothing answers the adds in this test, so the first SkypeOut friend waits until the time
    // runs out. The adds are made one after the other, which is why the second friend's is not yet
    // in the kernel when the first one fails.
    m_dlg->ShowSkypeContacts(
        {"Out One <+31611111111><#SKYPEOUT#>", "Out Two <+31622222222><#SKYPEOUT#>", "Nina <nina><#NA#>"});
    const DWORD before = ::GetTickCount();
    ClickNext(); // returns when the busy dialog has ended
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_dlg->IsWindowVisible(); }, 10000));
    EXPECT_GE(::GetTickCount() - before, 4900u) << "the add's answer is waited for";
    ASSERT_EQ(1u, m_kernel.adds.size()) << "the second SkypeOut friend is left out";
    EXPECT_STREQ("Out One", m_kernel.adds[0].m_userName.GetString());
    EXPECT_STREQ("+31611111111", m_kernel.adds[0].m_numbers[0].GetString());
    // Giving up also withdraws the request: it is no longer pending and is counted once as
    // cancelled, so no late answer is expected for it.
    EXPECT_TRUE(m_kernel.pending.empty()) << "the unanswered add is cancelled";
    EXPECT_EQ(1u, m_kernel.cancelled.size());
    EXPECT_EQ(nullptr, m_dlg->GetBusyWindow());
}
