// The main window's the panes and calls: starting, answering and their events.
#include "mainwnd/TalvaneDlg.h"

bool CTalvaneDlg::CallsCommand(UINT /*id*/, UINT /*notify*/)
{
    return false;
}

bool CTalvaneDlg::CallsTimer(UINT_PTR /*id*/)
{
    return false;
}

bool CTalvaneDlg::CallsMessage(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/, LRESULT& /*result*/)
{
    return false;
}

bool CTalvaneDlg::CallsKernelEvent(int /*code*/, const CVoipSignalingMessageV2* /*message*/,
                                   const CString* /*text*/)
{
    return false;
}

bool CTalvaneDlg::StartCall(int32_t /*mode*/, CString /*number*/, bool /*knownContact*/, bool /*popupErrors*/,
                            int32_t* outSlot, bool /*skipSetupCheck*/, bool /*clickToCall*/,
                            const CString* /*clickToCallFrom*/, bool /*pstnFlag*/)
{
    if (outSlot)
        *outSlot = -1;
    return false;
}

void CTalvaneDlg::AnswerCall(int32_t /*slot*/) {}

bool CTalvaneDlg::EndCall(const char* /*reason*/, int32_t /*cause*/)
{
    return true;
}
