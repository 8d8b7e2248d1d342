#pragma once
// COptionsPage: base of the pages that a host dialog shows one at a time in
// a part of itself (the options dialog's pages, the add-contact pages, the
// contacts-import pages). A page is always a borderless child, whatever its
// template says, and never ends itself on Enter or Escape.
//
// The host loads the page's values into its controls by creating it, and
// reads them back with UpdateData(TRUE) followed by kApply (SendMessage, 0,
// 0): a page whose values need more than its data exchange answers kApply
// itself. Pages that follow the kernel's connection state listen under
// kConnectionState (wParam the new state). GUI thread. Windows only.
#include "framework/Dialog.h"

class COptionsPage : public CDialog
{
public:
    COptionsPage(UINT templateId, CWnd* parent);

    static constexpr UINT kApply = WM_APP + 0;
    static constexpr UINT kConnectionState = WM_APP + 1;

    // Creates the page hidden, as a child of parent, from its template with
    // the frame styles taken off.
    BOOL CreatePage(CWnd* parent);

    // The template's styles turned into a borderless child's.
    static void MakeChildStyles(DWORD& style, DWORD& exStyle);

protected:
    void OnOK() override {}     // a page: the options dialog's own buttons apply
    void OnCancel() override {} // and cancel

private:
    UINT m_templateId;
};

// An edit of digits and an int: an empty edit reads as 0, a number too big
// for an int as the largest int; never a message box.
void DDX_Number(CDataExchange* pDX, int id, int& value);
