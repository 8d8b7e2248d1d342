// Windows bound to objects: message routing, reflection, pre-translation, the
// handle map through a window's life, threads with message loops.
#include "framework/CommonCtrls.h"
#include "framework/Controls.h"
#include "framework/Dc.h"
#include "framework/Menu.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"
#include "framework/tests/WindowTestRes.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Shared record of the handlers that ran, in order. Handlers append a short tag and tests compare
// the joined text. It has no lock, so a test whose window runs on another thread must not touch it
// until that thread has ended.
std::vector<std::string> g_log;
// Windows picks the number at run time, so the map below needs ON_REGISTERED_MESSAGE with this
// variable instead of ON_MESSAGE with a constant.
UINT g_probeMessage = RegisterWindowMessageA("BrivoraProbeMessage");

// The same ids create the children, bind their objects and select entries in the parent's message
// map, so they must agree in all three places.
constexpr UINT kButton = 101, kStatic = 102, kList = 103, kEdit = 104, kOwnerButton = 105;

// The entries of the log that name one of the words (painting adds others).
std::vector<std::string> Only(const std::vector<std::string>& v, std::initializer_list<const char*> words)
{
    std::vector<std::string> out;
    for (const auto& s : v)
        for (const char* w : words)
            if (s.find(w) != std::string::npos) {
                out.push_back(s);
                // Stops at the first matching word, so an entry that contains two of them is kept
                // once.
                break;
            }
    return out;
}

// One string per log makes a failed comparison show the whole sequence of calls at once.
std::string Join(const std::vector<std::string>& v)
{
    std::string out;
    for (const auto& s : v)
        out += (out.empty() ? "" : ",") + s;
    return out;
}

// A button that answers its own click notification. Windows sends BN_CLICKED to the parent, and
// the framework offers it to the child first; the result of the handler decides whether the parent
// still gets it.
class CProbeButton : public CButton
{
public:
    bool m_eat = false; // keep BN_CLICKED from the parent
    // Reached from the WM_DRAWITEM the parent receives. It draws nothing, as the tests need just
    // the trace.
    void DrawItem(LPDRAWITEMSTRUCT) override { g_log.push_back("child:drawitem"); }

protected:
    afx_msg BOOL OnReflectClicked()
    {
        g_log.push_back("child:clicked");
        return m_eat;
    }
    DECLARE_MESSAGE_MAP()
};

// The EX form takes a handler with a BOOL result: TRUE ends the routing, FALSE passes the click on
// to the parent's own entry.
BEGIN_MESSAGE_MAP(CProbeButton, CButton)
ON_CONTROL_REFLECT_EX(BN_CLICKED, &CProbeButton::OnReflectClicked)
END_MESSAGE_MAP()

class CProbeStatic : public CStatic
{
public:
    // A stock brush belongs to the system, so nobody has to delete it, and its handle is easy to
    // recognise in the result of the message.
    HBRUSH m_brush = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));

protected:
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT nCtlColor)
    {
        g_log.push_back("child:ctlcolor");
        // Lets the returned brush show behind the text instead of a box in the background colour.
        pDC->SetBkMode(TRANSPARENT);
        return nCtlColor == CTLCOLOR_STATIC ? m_brush : nullptr;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeStatic, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class CProbeList : public CListCtrl
{
protected:
    // Asks for item-by-item drawing through the result, a value the test can recognise when it
    // comes back from the parent window.
    afx_msg void OnCustomDraw(NMHDR*, LRESULT* pResult)
    {
        g_log.push_back("child:customdraw");
        *pResult = CDRF_NOTIFYITEMDRAW;
    }
    DECLARE_MESSAGE_MAP()
};

// Without the EX form the notification counts as handled, so the parent's entry for the same code
// isn't called.
BEGIN_MESSAGE_MAP(CProbeList, CListCtrl)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CProbeList::OnCustomDraw)
END_MESSAGE_MAP()

class CProbeEdit : public CEdit
{
protected:
    afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags)
    {
        // Logs first, then calls the base, which hands the character to the edit control; without
        // that call the text would never appear in it.
        g_log.push_back(std::string("edit:char:") + static_cast<char>(nChar));
        CEdit::OnChar(nChar, nRepCnt, nFlags);
    }
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags)
    {
        // Logs the virtual key as a number, for example 81 for the Q key, while OnChar logs the
        // character that was typed.
        g_log.push_back("edit:keydown:" + std::to_string(nChar));
        CEdit::OnKeyDown(nChar, nRepCnt, nFlags);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeEdit, CEdit)
ON_WM_CHAR()
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

class CProbeWnd : public CWnd
{
    // Creation by runtime class needs a constructor without arguments, which this class has to
    // keep.
    DECLARE_DYNCREATE(CProbeWnd)
public:
    // Counts the live objects, so a test can tell that one was deleted without touching its freed
    // memory.
    static int s_alive;
    CProbeWnd() { ++s_alive; }
    ~CProbeWnd() override { --s_alive; }

    BOOL CreateProbe(int x = 60, int y = 60, int w = 420, int h = 300)
    {
        // A popup needs no parent window. It is visible so that real mouse clicks can reach its
        // children. Adding 1 to a system colour index is how Windows takes a colour in place of a
        // brush handle.
        return CreateEx(0,
                        AfxRegisterWndClass(CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW),
                                            reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)),
                        "Probe", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, w, h, nullptr, nullptr);
    }

    // To be set only for objects made with new: PostNcDestroy then deletes the object. One on the
    // stack or inside another object must leave it false.
    bool m_deleteSelf = false;
    bool m_eatF5 = true;
    int m_created = 0;

    // Sees a message before it is translated and dispatched. TRUE means it is finished, so an
    // eaten F5 reaches no control and makes no WM_CHAR; other keys go on to the base class.
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        if (pMsg->message == WM_KEYDOWN) {
            g_log.push_back("pre:" + std::to_string(pMsg->wParam));
            if (m_eatF5 && pMsg->wParam == VK_F5)
                return TRUE;
        }
        return CWnd::PreTranslateMessage(pMsg);
    }

protected:
    // The last call for a window, when its handle is already gone. After the delete no member may
    // be used, so nothing follows it.
    void PostNcDestroy() override
    {
        g_log.push_back("postncdestroy");
        if (m_deleteSelf)
            delete this;
    }
    afx_msg int OnCreate(LPCREATESTRUCT cs)
    {
        // Runs inside CreateEx, so the object has to be tied to the handle before WM_CREATE
        // arrives; the count proves that it was.
        ++m_created;
        return CWnd::OnCreate(cs);
    }
    afx_msg void OnButtonClicked() { g_log.push_back("parent:clicked"); }
    afx_msg void OnStaticClicked() { g_log.push_back("parent:stnclicked"); }
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
    {
        // Logged before the base call, and it is the base call that asks the child, hence the
        // order parent, child in the expected log.
        g_log.push_back("parent:ctlcolor");
        return CWnd::OnCtlColor(pDC, pWnd, nCtlColor);
    }
    // The list's reflected handler takes this notification first, so the tag turns up only if the
    // reflection fails to stop it.
    afx_msg void OnListCustomDraw(NMHDR*, LRESULT*) { g_log.push_back("parent:customdraw"); }
    // Doubles its argument, so the test sees both that wParam arrived and that the result went
    // back: 21 gives 42.
    afx_msg LRESULT OnKernelEvent(WPARAM wParam, LPARAM) { return static_cast<LRESULT>(wParam) * 2; }
    afx_msg LRESULT OnProbeMessage(WPARAM, LPARAM) { return 77; }
    afx_msg void OnDestroy()
    {
        // Logged while the window is going down, ahead of the postncdestroy entry; tests rely on
        // that order.
        g_log.push_back("destroy");
        CWnd::OnDestroy();
    }
    DECLARE_MESSAGE_MAP()
};

int CProbeWnd::s_alive = 0;
IMPLEMENT_DYNCREATE(CProbeWnd, CWnd)

BEGIN_MESSAGE_MAP(CProbeWnd, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_CTLCOLOR()
ON_BN_CLICKED(kButton, &CProbeWnd::OnButtonClicked)
ON_STN_CLICKED(kStatic, &CProbeWnd::OnStaticClicked)
ON_NOTIFY(NM_CUSTOMDRAW, kList, &CProbeWnd::OnListCustomDraw)
ON_MESSAGE(WM_APP + 5, &CProbeWnd::OnKernelEvent)
ON_REGISTERED_MESSAGE(g_probeMessage, &CProbeWnd::OnProbeMessage)
END_MESSAGE_MAP()

class WndTest : public ::testing::Test
{
protected:
    // Starts each test with an empty log and takes the number of bound windows as a baseline, so
    // that tests compare differences and not absolute counts.
    void SetUp() override
    {
        g_log.clear();
        m_before = CWnd::PermanentCount();
    }
    void TearDown() override
    {
        // Handles messages still waiting in the queue now, so they don't arrive in the middle of
        // the next test.
        testing_gui::PumpPending();
        // Frees the temporary objects that FromHandle made for windows without an object of their
        // own.
        CWnd::DeleteTempMaps();
    }
    size_t m_before = 0;
};

// A parent with one child of each kind, the children bound as a dialog binds them.
struct Family
{
    // Declared first and so destroyed last: the child objects let go of their windows while the
    // parent window, and the children in it, still exist.
    CProbeWnd parent;
    CProbeButton button, ownerButton;
    CProbeStatic label;
    CProbeList list;
    CProbeEdit edit;

    Family()
    {
        EXPECT_TRUE(parent.CreateProbe());
        // Makes the plain Windows control without any object. For a child window the menu argument
        // carries its id, hence the cast.
        auto make = [&](const char* cls, const char* text, DWORD style, int y, UINT id) {
            CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, y, 200, 24, parent.m_hWnd,
                            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
        };
        make("BUTTON", "Press", BS_PUSHBUTTON, 10, kButton);
        // Without SS_NOTIFY a static control doesn't report clicks to its parent.
        make("STATIC", "Label", SS_NOTIFY, 40, kStatic);
        make(WC_LISTVIEWA, "", LVS_REPORT, 70, kList);
        make("EDIT", "", ES_AUTOHSCROLL | WS_BORDER, 100, kEdit);
        make("BUTTON", "Owner", BS_OWNERDRAW, 130, kOwnerButton);
        // Finds the child by its id and ties the object to it; from then on its messages go
        // through the object's message map.
        EXPECT_TRUE(button.SubclassDlgItem(kButton, &parent));
        EXPECT_TRUE(label.SubclassDlgItem(kStatic, &parent));
        EXPECT_TRUE(list.SubclassDlgItem(kList, &parent));
        EXPECT_TRUE(edit.SubclassDlgItem(kEdit, &parent));
        EXPECT_TRUE(ownerButton.SubclassDlgItem(kOwnerButton, &parent));
    }
};

TEST_F(WndTest, MessagesReachTheirHandlersAndChildrenSeeReflectionsFirst)
{
    Family f;
    HWND parent = f.parent.m_hWnd;
    // Each row sends one message, names the handlers expected in order, and may check the result.
    // The lambdas refer to f and parent, which must outlive the table.
    struct Row
    {
        const char* name;
        std::function<LRESULT()> send;
        std::vector<std::string> log;
        std::function<void(LRESULT)> check;
    } rows[] = {
        {"BN_CLICKED reflected, then the parent's handler",
         [&] {
             return SendMessageA(parent, WM_COMMAND, MAKEWPARAM(kButton, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(f.button.m_hWnd));
         },
         {"child:clicked", "parent:clicked"},
         nullptr},
        {"BN_CLICKED eaten by the child",
         [&] {
             // On for this one message and off again straight after, so later rows see the
             // button's normal behaviour.
             f.button.m_eat = true;
             LRESULT r = SendMessageA(parent, WM_COMMAND, MAKEWPARAM(kButton, BN_CLICKED),
                                      reinterpret_cast<LPARAM>(f.button.m_hWnd));
             f.button.m_eat = false;
             return r;
         },
         {"child:clicked"},
         nullptr},
        {"WM_CTLCOLORSTATIC: the parent's handler asks the child, the child's brush wins",
         [&] {
             HDC dc = GetDC(f.label.m_hWnd);
             LRESULT r = SendMessageA(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                      reinterpret_cast<LPARAM>(f.label.m_hWnd));
             // A device context taken with GetDC has to be given back to the same window, so the
             // result is kept in r until that is done.
             ReleaseDC(f.label.m_hWnd, dc);
             return r;
         },
         {"parent:ctlcolor", "child:ctlcolor"},
         [&](LRESULT r) { EXPECT_EQ(reinterpret_cast<LRESULT>(f.label.m_brush), r); }},
        {"NM_CUSTOMDRAW reflected to the list; the parent never sees it",
         [&] {
             // A notification made by hand: the header names the sending control, by which the
             // parent finds the child to reflect to, and the remaining fields stay zero.
             NMLVCUSTOMDRAW cd{};
             cd.nmcd.hdr.hwndFrom = f.list.m_hWnd;
             cd.nmcd.hdr.idFrom = kList;
             cd.nmcd.hdr.code = NM_CUSTOMDRAW;
             cd.nmcd.dwDrawStage = CDDS_PREPAINT;
             return SendMessageA(parent, WM_NOTIFY, kList, reinterpret_cast<LPARAM>(&cd));
         },
         {"child:customdraw"},
         [](LRESULT r) { EXPECT_EQ(CDRF_NOTIFYITEMDRAW, r); }},
        {"WM_DRAWITEM reaches the owner-drawn button's DrawItem",
         [&] {
             // Only the type, id and window are filled in. That is enough here because DrawItem
             // just logs and never uses the device context.
             DRAWITEMSTRUCT dis{};
             dis.CtlType = ODT_BUTTON;
             dis.CtlID = kOwnerButton;
             dis.hwndItem = f.ownerButton.m_hWnd;
             return SendMessageA(parent, WM_DRAWITEM, kOwnerButton, reinterpret_cast<LPARAM>(&dis));
         },
         {"child:drawitem"},
         nullptr},
        {"STN_CLICKED to the parent's handler",
         [&] {
             return SendMessageA(parent, WM_COMMAND, MAKEWPARAM(kStatic, STN_CLICKED),
                                 reinterpret_cast<LPARAM>(f.label.m_hWnd));
         },
         {"parent:stnclicked"},
         nullptr},
        {"ON_MESSAGE gives its result back",
         [&] { return SendMessageA(parent, WM_APP + 5, 21, 0); },
         {},
         [](LRESULT r) { EXPECT_EQ(42, r); }},
        {"a registered message by its number of this run",
         [&] { return SendMessageA(parent, g_probeMessage, 0, 0); },
         {},
         [](LRESULT r) { EXPECT_EQ(77, r); }},
        {"a message sent to the subclassed edit reaches its handler and the control",
         [&] { return SendMessageA(f.edit.m_hWnd, WM_CHAR, 'x', 1); },
         {"edit:char:x"},
         [&](LRESULT) { EXPECT_EQ("x", testing_gui::WindowText(f.edit.m_hWnd)); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Drops what window creation and earlier rows logged. SendMessage to a window of the same
        // thread returns after its handlers have run, so the log is complete right away.
        g_log.clear();
        LRESULT r = row.send();
        EXPECT_EQ(Join(row.log), Join(g_log));
        // Rows without a result worth checking hold an empty function, and calling that would
        // throw.
        if (row.check)
            row.check(r);
    }
}

TEST_F(WndTest, RealClickAndKeysFollowTheSameRoutes)
{
    Family f;
    f.parent.m_eatF5 = true;
    testing_gui::ClickCentre(f.button.m_hWnd);
    // Real input arrives through the queue, so the test pumps until both click handlers have
    // logged. Only drops the colour entries that painting adds meanwhile.
    ASSERT_TRUE(testing_gui::PumpUntil([] { return Only(g_log, {"clicked"}).size() >= 2; })) << Join(g_log);
    EXPECT_EQ("child:clicked,parent:clicked", Join(Only(g_log, {"clicked"})));

    // Keys through the framework's pump: the window and its parents see them
    // before the control; F5 is eaten on the way.
    f.edit.SetFocus();
    g_log.clear();
    testing_gui::PressKey(VK_F5);
    testing_gui::TypeText("q");
    // A limit of five seconds, so a lost key press fails the test instead of hanging it.
    const ULONGLONG deadline = GetTickCount64() + 5000;
    while (testing_gui::WindowText(f.edit.m_hWnd) != "q" && GetTickCount64() < deadline) {
        MSG peek;
        // Looks without removing: AfxPumpMessage must fetch the message itself to run the
        // pre-translation, and it would block on an empty queue, so it is called just when
        // something waits.
        if (PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE))
            AfxPumpMessage();
        else
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    EXPECT_EQ("q", testing_gui::WindowText(f.edit.m_hWnd));
    // Virtual keys of letters equal their capital letters, so typing q gives 81. Expected is
    // pre:116, pre:81, edit:keydown:81, edit:char:q; F5 has no edit entry because it was eaten.
    const std::string f5 = std::to_string(VK_F5), q = std::to_string('Q');
    EXPECT_EQ("pre:" + f5 + ",pre:" + q + ",edit:keydown:" + q + ",edit:char:q",
              Join(Only(g_log, {"pre:", "edit:"})));
}

TEST_F(WndTest, HandleMapFollowsCreateSubclassDetachAndDestroy)
{
    {
        // The block ends this object's life before the count of live objects is checked after it.
        CProbeWnd wnd;
        ASSERT_TRUE(wnd.CreateProbe());
        EXPECT_EQ(1, wnd.m_created) << "WM_CREATE reached the object";
        EXPECT_EQ(&wnd, CWnd::FromHandlePermanent(wnd.m_hWnd));
        EXPECT_EQ(&wnd, CWnd::FromHandle(wnd.m_hWnd));
        EXPECT_EQ(m_before + 1, CWnd::PermanentCount());

        // a control made elsewhere: a temporary object until it is subclassed
        HWND raw = CreateWindowExA(0, "BUTTON", "raw", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, wnd.m_hWnd,
                                   reinterpret_cast<HMENU>(7), nullptr, nullptr);
        CWnd* temp = CWnd::FromHandle(raw);
        EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(raw));
        EXPECT_EQ(temp, wnd.GetDlgItem(7)) << "one temporary object per handle";
        CButton button;
        // The permanent object takes the place of the temporary one in lookups by handle, and the
        // permanent count goes up by one.
        ASSERT_TRUE(button.SubclassWindow(raw));
        EXPECT_EQ(&button, CWnd::FromHandle(raw));
        EXPECT_EQ(m_before + 2, CWnd::PermanentCount());
        EXPECT_FALSE(CWnd().SubclassWindow(raw)) << "a window has one object";

        // detached: the map forgets it, the window lives on with its own procedure
        EXPECT_EQ(raw, button.UnsubclassWindow());
        EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(raw));
        EXPECT_TRUE(IsWindow(raw));
        // The message still gets an answer, so the control's own procedure is back in place; a new
        // button is unchecked, hence 0.
        EXPECT_EQ(0, SendMessageA(raw, BM_GETCHECK, 0, 0));
        EXPECT_EQ(m_before + 1, CWnd::PermanentCount());

        ASSERT_TRUE(wnd.DestroyWindow());
        // The destruction clears the handle in the object, so its destructor has no window left to
        // destroy.
        EXPECT_EQ(nullptr, wnd.m_hWnd);
        EXPECT_EQ(m_before, CWnd::PermanentCount());
        EXPECT_EQ("destroy,postncdestroy", Join(g_log));
    }
    EXPECT_EQ(0, CProbeWnd::s_alive);
}

TEST_F(WndTest, AnObjectDeletedBeforeItsWindowLetsGo)
{
    // An object that made its window destroys it; it runs no handler of its
    // own while going (it is half destroyed).
    HWND made;
    {
        CProbeWnd wnd;
        ASSERT_TRUE(wnd.CreateProbe());
        // Copied out because the object is gone when the handle is checked.
        made = wnd.m_hWnd;
    }
    EXPECT_FALSE(IsWindow(made));
    EXPECT_EQ(m_before, CWnd::PermanentCount());
    EXPECT_TRUE(g_log.empty()) << Join(g_log);

    // An object bound to someone else's window gives the window back.
    CProbeWnd owner;
    ASSERT_TRUE(owner.CreateProbe());
    HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 80, 20, owner.m_hWnd,
                                reinterpret_cast<HMENU>(9), nullptr, nullptr);
    // Kept to show that subclassing replaces the window procedure and that deleting the object
    // puts this very one back.
    const LONG_PTR original = GetWindowLongPtrA(edit, GWLP_WNDPROC);
    {
        auto* probe = new CProbeEdit;
        ASSERT_TRUE(probe->SubclassWindow(edit));
        EXPECT_NE(original, GetWindowLongPtrA(edit, GWLP_WNDPROC));
        delete probe;
    }
    EXPECT_TRUE(IsWindow(edit));
    EXPECT_EQ(original, GetWindowLongPtrA(edit, GWLP_WNDPROC));
    // No pointer to the deleted object may stay behind in the window's user data.
    EXPECT_EQ(0, GetWindowLongPtrA(edit, GWLP_USERDATA));
    g_log.clear();
    SendMessageA(edit, WM_CHAR, 'z', 1); // no dangling object is called
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ("z", testing_gui::WindowText(edit));
}

TEST_F(WndTest, AWindowDestroyedUnderAHeapObjectDeletesItThroughPostNcDestroy)
{
    // Not deleted in this test: the object deletes itself from PostNcDestroy, and a delete here
    // would free it twice.
    auto* wnd = new CProbeWnd;
    wnd->m_deleteSelf = true;
    ASSERT_TRUE(wnd->CreateProbe());
    // The handle is copied first, because the object can't be read once the window is destroyed.
    HWND hWnd = wnd->m_hWnd;
    EXPECT_EQ(1, CProbeWnd::s_alive);
    ::DestroyWindow(hWnd); // by the system, not through the object
    EXPECT_EQ(0, CProbeWnd::s_alive);
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hWnd));
    EXPECT_EQ(m_before, CWnd::PermanentCount());
    EXPECT_EQ("destroy,postncdestroy", Join(g_log));
}

TEST_F(WndTest, ClassesAreCreatedByTheirRuntimeClass)
{
    // Creates the object by class description alone. No window is made, so the checks below
    // concern just the chain of base classes.
    CObject* object = RUNTIME_CLASS(CProbeWnd)->CreateObject();
    ASSERT_NE(nullptr, object);
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CWnd)));
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CCmdTarget)));
    EXPECT_FALSE(object->IsKindOf(RUNTIME_CLASS(CButton)));
    // The checked cast gives null for an object of another class instead of a wrong pointer.
    EXPECT_EQ(nullptr, DYNAMIC_DOWNCAST(CButton, object));
    EXPECT_STREQ("CProbeWnd", object->GetRuntimeClass()->m_lpszClassName);
    EXPECT_EQ(nullptr, RUNTIME_CLASS(CButton)->CreateObject()) << "not made creatable by class";
    // The caller owns what CreateObject returns.
    delete object;
}

// --- threads and loops

class CProbeThread : public CWinThread
{
    DECLARE_DYNCREATE(CProbeThread)
public:
    CProbeWnd* m_window = nullptr;
    // Manual reset, so it stays set once the window is up. The destructor closes it, so the object
    // must live until the test has finished waiting.
    HANDLE m_ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    LONG m_idleCalls = 0;
    ~CProbeThread() override { CloseHandle(m_ready); }

    // Runs on the new thread, which therefore owns the window and gets its messages.
    BOOL InitInstance() override
    {
        m_window = new CProbeWnd;
        m_window->m_deleteSelf = true;
        const BOOL ok = m_window->CreateProbe(500, 60, 200, 100);
        // Ties the thread's life to this window: when it is destroyed, the message loop ends.
        m_pMainWnd = m_window;
        // Set after the window and the pointers are in place, and also when creation failed, so
        // the waiting test wakes in both cases.
        SetEvent(m_ready);
        return ok;
    }
    BOOL OnIdle(LONG count) override
    {
        // Interlocked because the test's thread reads the counter while this one raises it.
        InterlockedIncrement(&m_idleCalls);
        return CWinThread::OnIdle(count);
    }
    int ExitInstance() override { return 23; }
};

IMPLEMENT_DYNCREATE(CProbeThread, CWinThread)

TEST_F(WndTest, UserInterfaceThreadEndsWithItsMainWindow)
{
    CWinThread* thread =
        AfxBeginThread(RUNTIME_CLASS(CProbeThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(nullptr, thread);
    auto* probe = static_cast<CProbeThread*>(thread);
    // The thread starts suspended so that this can be cleared first. With automatic deletion left
    // on, the object would be gone at the thread's end, while the test still needs its handle and
    // exit code.
    probe->m_bAutoDelete = FALSE;
    thread->ResumeThread();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(probe->m_ready, 10000));
    HWND window = probe->m_window->m_hWnd;
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(probe->m_nThreadID, GetWindowThreadProcessId(window, nullptr));
    // the loop goes idle once its queue is empty
    const ULONGLONG deadline = GetTickCount64() + 5000;
    // Exchanging 0 for 0 changes nothing and serves as an atomic read.
    while (InterlockedCompareExchange(&probe->m_idleCalls, 0, 0) == 0 && GetTickCount64() < deadline)
        Sleep(5);
    EXPECT_GT(probe->m_idleCalls, 0);

    // Posted, so that the close goes through the other thread's own loop. The window is destroyed
    // there, its object deletes itself, and the loop ends.
    PostMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread->m_hThread, 10000));
    DWORD code = 0;
    GetExitCodeThread(thread->m_hThread, &code);
    EXPECT_EQ(23u, code) << "ExitInstance's code ends the thread";
    EXPECT_FALSE(IsWindow(window));
    // Automatic deletion is off, so the test deletes the object, and only after the thread has
    // ended.
    delete thread;
}

TEST_F(WndTest, WorkerThreadRunsItsFunction)
{
    // Static, because a lambda passed as a plain function pointer can't capture a local variable.
    static LONG value = 0;
    CWinThread* thread = AfxBeginThread(
        [](LPVOID p) -> UINT {
            InterlockedExchange(&value, *static_cast<LONG*>(p));
            return 5;
        },
        new LONG(31), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(nullptr, thread);
    // Cleared while the thread is still suspended, so the object outlives the function and can be
    // read below.
    thread->m_bAutoDelete = FALSE;
    thread->ResumeThread();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread->m_hThread, 10000));
    EXPECT_EQ(31, value);
    // The worker reads its argument but doesn't free it, so the test does, before the thread
    // object that holds the pointer goes away.
    delete static_cast<LONG*>(thread->m_pThreadParams);
    delete thread;
}

// Records the type of each message the loop offers for pre-translation and ends the loop by
// itself, so that Run returns without outside help.
class CProbeApp : public CWinApp
{
public:
    std::vector<UINT> m_preTranslated;
    int m_idle = 0;
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        m_preTranslated.push_back(pMsg->message);
        return CWinApp::PreTranslateMessage(pMsg);
    }
    BOOL OnIdle(LONG count) override
    {
        // Only the first idle call posts the close. Later calls must not use the main window
        // pointer, which is null once the window has gone.
        ++m_idle;
        if (m_idle == 1) // once idle: close the main window, which ends the loop
            m_pMainWnd->PostMessage(WM_CLOSE);
        return CWinApp::OnIdle(count);
    }
};

TEST_F(WndTest, ApplicationLoopRoutesThroughPreTranslateAndRunsIdle)
{
    CProbeApp app;
    // On the heap because the window ends inside Run and deletes its object there.
    auto* main = new CProbeWnd;
    main->m_deleteSelf = true;
    ASSERT_TRUE(main->CreateProbe());
    app.m_pMainWnd = main;
    main->m_eatF5 = true;
    // Posted before the loop starts, so it is the first message Run fetches and the first entry
    // recorded.
    main->PostMessage(WM_KEYDOWN, VK_F5, 0);
    const int code = app.Run();
    EXPECT_EQ(0, code);
    EXPECT_EQ(nullptr, app.m_pMainWnd) << "the main window's end clears it";
    EXPECT_GE(app.m_idle, 1);
    ASSERT_FALSE(app.m_preTranslated.empty());
    EXPECT_EQ(static_cast<UINT>(WM_KEYDOWN), app.m_preTranslated.front());
    // The key shows up in pre-translation, then the window's end follows; by then the object
    // behind main has been deleted.
    EXPECT_EQ("pre:" + std::to_string(VK_F5) + ",destroy,postncdestroy", Join(g_log));
}

// --- command states

class CCommandWnd : public CProbeWnd
{
public:
    // Stands for program state that a menu item depends on; the update handler turns it into
    // enabled and checked.
    bool m_online = false;

protected:
    afx_msg void OnHandled() { g_log.push_back("handled"); }
    // Sets the state through pCmdUI without knowing which menu item is behind it.
    afx_msg void OnUpdateUpdated(CCmdUI* pCmdUI)
    {
        pCmdUI->Enable(m_online);
        pCmdUI->SetCheck(m_online ? 1 : 0);
    }
    DECLARE_MESSAGE_MAP()
};

// Names CProbeWnd as base, so messages without an entry here still find its handlers, such as the
// one that logs destroy.
BEGIN_MESSAGE_MAP(CCommandWnd, CProbeWnd)
ON_COMMAND(ID_CMD_HANDLED, &CCommandWnd::OnHandled)
ON_UPDATE_COMMAND_UI(ID_CMD_UPDATED, &CCommandWnd::OnUpdateUpdated)
END_MESSAGE_MAP()

TEST_F(WndTest, MenuItemsTakeTheirStatesFromUpdateHandlers)
{
    CCommandWnd wnd;
    ASSERT_TRUE(wnd.CreateProbe());
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(IDR_TEST_MENU));
    CMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(nullptr, popup);

    // Visits the items one by one: position and id go into the state object, and DoUpdate looks
    // for a handler in the window. TRUE asks it to disable items that have none.
    auto update = [&] {
        CCmdUI state;
        state.m_pMenu = popup;
        state.m_nIndexMax = popup->GetMenuItemCount();
        for (UINT i = 0; i < state.m_nIndexMax; ++i) {
            state.m_nIndex = i;
            state.m_nID = popup->GetMenuItemID(static_cast<int>(i));
            state.DoUpdate(&wnd, TRUE);
        }
    };
    auto disabled = [&](UINT id) { return (popup->GetMenuState(id, MF_BYCOMMAND) & MF_GRAYED) != 0; };
    auto checked = [&](UINT id) { return (popup->GetMenuState(id, MF_BYCOMMAND) & MF_CHECKED) != 0; };

    update();
    EXPECT_FALSE(disabled(ID_CMD_HANDLED)) << "a command handler enables the item";
    EXPECT_TRUE(disabled(ID_CMD_UPDATED));
    EXPECT_FALSE(checked(ID_CMD_UPDATED));
    EXPECT_TRUE(disabled(ID_CMD_ORPHAN)) << "no handler at all: disabled";
    // Changing the flag alone leaves the menu as it was; the new state appears with the next
    // update pass.
    wnd.m_online = true;
    update();
    EXPECT_FALSE(disabled(ID_CMD_UPDATED));
    EXPECT_TRUE(checked(ID_CMD_UPDATED));

    // Id in the low word, zero in the high word and no control handle: the form in which Windows
    // reports a chosen menu item.
    wnd.SendMessage(WM_COMMAND, ID_CMD_HANDLED);
    EXPECT_EQ("handled", Join(g_log));
}

} // namespace
