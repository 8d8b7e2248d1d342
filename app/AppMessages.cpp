/*
 * Turns fixed message names into window message numbers and keeps them in one process-wide table,
 * which holds zeros until RegisterApplicationMessages has run.
 */
#include "app/AppMessages.h"

#include "foundation/ProductInfo.h"

namespace {

TApplicationMessages g_messages;

} // namespace

void RegisterApplicationMessages()
{
    const CString product = GetProductName();
    // Windows gives equal strings the same number in every process of the session, so changing a
    // spelling cuts off the other side.
    g_messages.taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
    g_messages.secondStart = RegisterWindowMessageA(product + "SecondApplicationStart");
    g_messages.secondStartPlain = RegisterWindowMessageA("SecondApplicationStart");
    g_messages.sessionLoggedOff = RegisterWindowMessageA(product + "Session has been logged off");
    g_messages.audioDeviceChange = RegisterWindowMessageA("winmm_devicechange");
    g_messages.protocol = RegisterWindowMessageA("talvane protocol");
    g_messages.protocolV2 = RegisterWindowMessageA("talvane protocol v2");
}

const TApplicationMessages& GetApplicationMessages()
{
    return g_messages;
}
