#pragma once
// CChildDialog: base of the pages that a host window shows inside itself
// (wizard pages, the log-on pages, test pages). A page has no background of
// its own (its host's painting shows through, behind its labels too), never
// ends itself on Enter or Escape, and offers the host eight call-backs.
// Escape typed on a page goes to the host as its Cancel: the host decides.
//
// Call-backs, in this order: OnPageStart (the page became current, or starts
// its work again), OnPageAbort (Abort, or Cancel while busy), OnPageBack
// (before the host goes back), CanLeavePage (goingBack: false for Next; false
// keeps the page), and the outcomes the host polls on its timer:
// IsPageSucceeded, IsPageFailed, IsPageAlternative (a third outcome the host
// handles as its own branch) and IsPageBusy (the work or its stopping is
// still running).

#include "framework/Dialog.h"

class CChildDialog : public CDialog
{
public:
    CChildDialog(UINT nIDTemplate, CWnd* pParentWnd);

    virtual void OnPageStart() {}
    virtual void OnPageAbort() {}
    virtual void OnPageBack() {}
    virtual bool CanLeavePage(bool goingBack);
    virtual bool IsPageSucceeded() { return false; }
    virtual bool IsPageFailed() { return false; }
    virtual bool IsPageAlternative() { return false; }
    virtual bool IsPageBusy() { return false; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override {}
    void OnCancel() override;

    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()
};
