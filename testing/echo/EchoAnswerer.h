#pragma once
// The demo service's echo-test account: a client of its own (a kernel on the
// real P2P engine) logged on as the echo account, which answers every call
// made to it, keeps what the caller says for a few seconds and plays it back,
// then hangs up. Each call has its own tape (CEchoDevices), so several
// callers are served at once. A message-only window on a thread of its own
// takes the kernel's call set-ups and the calls' events, as a main window
// would; a watcher thread moves each call from playback to hang-up.
#include "p2p/tests/EngineKernel.h"
#include "testing/echo/EchoDevices.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CVoipSignalingMessageV2;

class CEchoAnswerer
{
public:
    struct TOptions
    {
        CEngineKernel::TOptions link;
        std::string user = "echo123";
        std::string password;
        TEchoTiming timing;
        // After the playback, so that its end is heard before the call ends.
        int hangUpAfterMs = 600;
    };

    CEchoAnswerer() = default;
    CEchoAnswerer(const CEchoAnswerer&) = delete;
    CEchoAnswerer& operator=(const CEchoAnswerer&) = delete;
    ~CEchoAnswerer() { Stop(); }

    // Told of each step ("ANSWERED <call>", "PLAYBACK <call>", "HANGUP
    // <call>", "ENDED <call> <cause>", "REFUSED <cause>"), from any thread.
    std::function<void(const std::string&)> say;

    bool Start(const TOptions& options);
    bool LogOn(unsigned timeoutMs = 20000);
    void Stop();

private:
    static constexpr UINT kCallMessage = WM_APP + 6;
    static constexpr UINT kIncoming = WM_APP + 60;

    struct TLine
    {
        explicit TLine(const TEchoTiming& timing) : devices(timing) {}
        CEchoDevices devices;
        bool toldPlayback = false;
        bool hungUp = false;
        std::chrono::steady_clock::time_point doneAt{};
    };

    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnIncoming(CVoipSignalingMessageV2* request);
    void OnCallNote(WPARAM code, LPARAM value);
    void Watch();
    // Under the calls lock: tells of playbacks, hangs up the calls played back.
    // True while a line holds a call.
    bool WatchCalls();
    void Say(const std::string& line);

    TOptions m_options;
    CEngineKernel m_client;
    std::thread m_phone;
    HWND m_window = nullptr;
    std::thread m_watcher;
    std::atomic<bool> m_stop{false};
    // Guarded by the kernel's calls lock: the lines of the calls in the slots.
    std::map<int, std::unique_ptr<TLine>> m_lines;
    std::mutex m_sayLock;
};
