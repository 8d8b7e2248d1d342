// The main window's tool tips, power and session end, balance and banner, echo test, further commands.
#include "mainwnd/TalvaneDlg.h"

bool CTalvaneDlg::SystemCommand(UINT /*id*/, UINT /*notify*/)
{
    return false;
}

bool CTalvaneDlg::SystemTimer(UINT_PTR /*id*/)
{
    return false;
}

bool CTalvaneDlg::SystemMessage(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/, LRESULT& /*result*/)
{
    return false;
}

bool CTalvaneDlg::SystemKernelEvent(int /*code*/, const CVoipSignalingMessageV2* /*message*/,
                                    const CString* /*text*/)
{
    return false;
}
