#pragma once
// CProfileEditor: the own-profile command of the main window. Logged off it
// only says so; logged on the editor runs on the own record, and after OK
// the chosen caller ID is kept (the record marks a withheld one) and, when
// the record changed, the new record becomes the own one and goes to the
// service. GUI thread only.
#include <windows.h>

#include <functional>

#include "framework/String.h"

class CContactRecord;
class CMainProfile;
class CWnd;

class CProfileEditor
{
public:
    // What the editor reads and keeps of the kernel.
    class IKernel
    {
    public:
        virtual ~IKernel() = default;
        virtual CString OwnPicture() = 0;
        virtual CString CallerIdForCalls() = 0;
        // kept and saved
        virtual void KeepCallerIdForCalls(const CString& callerId) = 0;
        virtual bool LoggedOn() = 0;
        // the service's record of the user (the kernel marks what it sent)
        virtual void UpdateProfile(CContactRecord& own) = 0;
    };
    struct THooks
    {
        // the editor itself (tests); true when an update was sent
        std::function<bool()> runEditor;
    };
    // What the editor asks of the window's other areas.
    struct TLinks
    {
        std::function<bool()> loggedOn;
        std::function<CString()> userName;
        std::function<CContactRecord()> ownProfile;
        std::function<void(const CContactRecord& own)> adoptOwnProfile;
        // the window's verification wizard over the profile given; 12326 when
        // the number was verified and kept (then the own record knows it)
        std::function<INT_PTR(int mode, const CString& number, int kind, bool sendProfileFirst,
                              const CContactRecord& profile)>
            runVerifyWizard;
        // the service's configuration lets the user choose a caller ID (yes when empty)
        std::function<bool()> allowCustomCallerId;
        std::function<void()> changeDisplayPicture;
        // the caller ID the editor kept shows in the title
        std::function<void()> edited;
    };

    CProfileEditor(CWnd& window, CMainProfile& profile, IKernel& kernel, TLinks links);
    CProfileEditor(const CProfileEditor&) = delete;
    CProfileEditor& operator=(const CProfileEditor&) = delete;

    THooks& Hooks() { return m_hooks; }

    // The profile command: false (and the not-logged-on box) unless logged on.
    bool Edit();
    // The editor; true when the changed profile went to the service's record.
    bool Run();

private:
    CWnd& m_window;
    CMainProfile& m_profile;
    IKernel& m_kernel;
    TLinks m_links;
    THooks m_hooks;
};
