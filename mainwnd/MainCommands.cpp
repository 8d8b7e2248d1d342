// The main window's menus, keys and hot keys, options, audio devices, hand-over, updates,
// account/contact/language commands.
#include "mainwnd/TalvaneDlg.h"

bool CTalvaneDlg::CommandsCommand(UINT /*id*/, UINT /*notify*/)
{
    return false;
}

bool CTalvaneDlg::CommandsTimer(UINT_PTR /*id*/)
{
    return false;
}

bool CTalvaneDlg::CommandsMessage(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/, LRESULT& /*result*/)
{
    return false;
}

bool CTalvaneDlg::CommandsKernelEvent(int /*code*/, const CVoipSignalingMessageV2* /*message*/,
                                      const CString* /*text*/)
{
    return false;
}
