#pragma once
// Two small system windows of the main window:
// - CSuspendRequestDlg asks whether Windows may suspend while calls run; once
//   the calls have ended it counts ten seconds down and lets the suspension
//   go ahead by itself. Enter and Escape do nothing.
// - CTestVersionDlg, the version note of special builds: a borderless window
//   that appears two seconds after start-up, shows the product version and the
//   special-build text for a minute, and can be dragged by any point.
// ISystemNoteOwner is what both ask of the program. GUI thread. Windows only.
#include "framework/Dialog.h"
#include "framework/String.h"

class ISystemNoteOwner
{
public:
    virtual CString LoadText(UINT id) = 0;
    virtual CString ProductName() = 0;
    // The kernel's calls between set-up and end.
    virtual int GetActiveCalls() = 0;
    virtual CString ProductVersionText() = 0;
    virtual CString SpecialBuildText() = 0;

protected:
    ~ISystemNoteOwner() = default;
};

class CSuspendRequestDlg : public CDialog
{
public:
    CSuspendRequestDlg(CWnd* parent, ISystemNoteOwner& owner);
    ~CSuspendRequestDlg() override;

    static constexpr UINT_PTR kPollTimer = 1, kCountdownTimer = 2;
    static constexpr UINT kPollMs = 2500, kCountdownMs = 1000;
    static constexpr int kCountdownSeconds = 10;

    int SecondsLeft() const { return m_secondsLeft; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}     // the buttons or the countdown answer, never Enter
    void OnCancel() override {} // nor Escape
    afx_msg void OnYes();
    afx_msg void OnNo();
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    ISystemNoteOwner& m_owner;
    HICON m_warning = nullptr;
    int m_secondsLeft = 0;
};

// The main window's answer to a suspend query (PBT_APMQUERYSUSPEND): TRUE, or
// BROADCAST_QUERY_DENY when calls run and the user says No.
LRESULT AnswerSuspendQuery(CWnd* parent, ISystemNoteOwner& owner);

class CTestVersionDlg : public CDialog
{
public:
    CTestVersionDlg(CWnd* parent, ISystemNoteOwner& owner);

    static constexpr UINT_PTR kShowTimer = 1, kHideTimer = 2;
    static constexpr UINT kShowMs = 2000, kHideMs = 60000;

    // The note's text: the version line and, for a special build other than
    // "beta" and "zantoria edition", the special note.
    static CString NoteText(const CString& version, const CString& specialBuild);
    // Whether the main window makes the note at all.
    static bool IsWanted(const CString& specialBuild);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}     // the note goes by itself or at a click, never on Enter
    void OnCancel() override {} // nor on Escape
    afx_msg void OnClose();
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    ISystemNoteOwner& m_owner;
};
