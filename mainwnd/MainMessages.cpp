// The main window's outside programs (API), chat windows, SMS, volume sliders, contact requests.
#include "mainwnd/TalvaneDlg.h"

bool CTalvaneDlg::MessagesCommand(UINT /*id*/, UINT /*notify*/)
{
    return false;
}

bool CTalvaneDlg::MessagesTimer(UINT_PTR /*id*/)
{
    return false;
}

bool CTalvaneDlg::MessagesMessage(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/, LRESULT& /*result*/)
{
    return false;
}

bool CTalvaneDlg::MessagesKernelEvent(int /*code*/, const CVoipSignalingMessageV2* /*message*/,
                                      const CString* /*text*/)
{
    return false;
}
