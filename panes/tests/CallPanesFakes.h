#pragma once
// Small doubles the call panes' tests share: the card lists' text renderer
// and the kernel's side of token links, and a parent window that records the
// list's notifications.
#include "framework/Wnd.h"
#include "skin/tests/HistoryLinkFakes.h"

#include <commctrl.h>

#include <vector>

namespace callpanes_test {

using skin_test::CFakeHtml;
using skin_test::CFakeTokens;
using skin_test::MakeFakeHtml;

class CNoteHost : public CWnd
{
public:
    struct TNote
    {
        UINT code;
        int item;
        LPARAM lParam;
        UINT newState, changed;
    };
    std::vector<TNote> notes;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_NOTIFY) {
            const auto* note = reinterpret_cast<const NMLISTVIEW*>(lParam);
            notes.push_back({note->hdr.code, note->iItem, note->lParam, note->uNewState, note->uChanged});
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

} // namespace callpanes_test
