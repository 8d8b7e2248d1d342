#pragma once
// CLiveUpdateDlg: the live update's modal dialog. It checks (after half a
// second), lists the files, downloads and swaps them through its worker, and
// ends with IDOK when the update finished (the owner restarts the program when
// restartNeeded says so), 3 when closed before the end, IDCANCEL when another
// live-update dialog is open. Windows only; GUI thread.
#include "app/LiveUpdate.h"
#include "framework/Dialog.h"

class CLiveUpdateDlg : public CDialog
{
public:
    CLiveUpdateDlg(bool autoStart, unsigned kind, const CString& userName, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;

    bool m_restartNeeded = false;
    bool m_finished = false;

protected:
    afx_msg LRESULT OnWorker(WPARAM code, LPARAM value);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnUpdate();
    afx_msg void OnAbort();
    afx_msg void OnCloseButton();
    afx_msg void OnClose() {}
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void SetStatus(const CString& text);
    // fromList: the check's own list, which names a removal by its version like any other row
    void AddRow(int index, bool fromList);
    void Enable(int id, bool on);

    CLiveUpdateWorker m_worker;
    bool m_autoStart;
    bool m_ownsFlag = false;
    unsigned m_kind;
    CString m_userName;
    int m_totalBytes = 0;
    int m_receivedBytes = 0;
};
