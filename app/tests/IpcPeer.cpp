// The other end of an inter-process channel for the tests: opens the channel
// named on its command line and sends every message back with "echo:" in
// front; "bye" makes it close and end.
#include <windows.h>

#include <string>

#include "app/InterProcessCom.h"

namespace {

HANDLE g_bye = nullptr;
CInterProcessCom* g_channel = nullptr;

void OnChannel(void*, int code, const uint8_t* data, uint32_t length)
{
    if (code != CInterProcessCom::MessageArrived)
        return;
    const std::string text(reinterpret_cast<const char*>(data), length);
    if (text == "bye") {
        SetEvent(g_bye);
        return;
    }
    const std::string reply = "echo:" + text;
    g_channel->Send(reply.data(), static_cast<uint32_t>(reply.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    g_bye = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CInterProcessCom channel;
    g_channel = &channel;
    uint32_t size = 64; // the creator's size wins
    if (!channel.Open(argv[1], size, &OnChannel, nullptr))
        return 1;
    const DWORD waited = WaitForSingleObject(g_bye, 60000);
    channel.Close();
    return waited == WAIT_OBJECT_0 ? 0 : 3;
}
