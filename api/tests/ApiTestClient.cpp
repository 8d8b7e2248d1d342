// An outside application for the API's tests: a program of its own with a
// message-only window, driven line by line on stdin, reporting on stdout every
// message its window receives.
//
// Started as: api_test_client [-skype]
// Prints first: READY <window> <program path>
// Commands (numbers decimal, handles as printed):
//   discover <window>                 Discover sent to that window
//   broadcast                         Discover sent to every top-level window
//   send <window> <number> <text>     WM_COPYDATA, the text with its zero
//   sendhex <window> <number> <size> <hex bytes>   WM_COPYDATA of raw bytes, cbData = size
//   sendbig <window> <number> <size> [word]  WM_COPYDATA of the word ("ZZZZ" unless given), a blank
//                                     and as many 'x' as make size bytes
//   close <window>                    WM_CLOSE sent to that window
//   post <window> <message> <wParam> <lParam>   a posted message ("self" as wParam: this window)
//   hang                              the window's thread stops taking messages ...
//   resume                            ... until this line
//   sync                              answers SYNC from the window's thread
//   exit
// Reports: ATTACH <wParam> <lParam>, TEXT <from> <dwData> <cbData> <hex of cbData bytes>,
//          SENT <number> <result>, DISCOVERED <result>, CLOSED <result>, POSTED <ok>, HANGING, SYNC.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr UINT kCommandMessage = WM_APP + 1;

UINT g_discover = 0;
UINT g_attach = 0;
HWND g_window = nullptr;
HANDLE g_resume = nullptr;

void Report(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

HWND ParseWindow(const char* text)
{
    return reinterpret_cast<HWND>(static_cast<INT_PTR>(std::strtoll(text, nullptr, 10)));
}

long long Number(HWND window)
{
    return static_cast<long long>(reinterpret_cast<INT_PTR>(window));
}

std::string Hex(const void* data, DWORD size)
{
    std::string out;
    char part[4];
    for (DWORD i = 0; i < size; ++i) {
        std::snprintf(part, sizeof part, "%02x", static_cast<const unsigned char*>(data)[i]);
        out += part;
    }
    return out;
}

// Send with a bound, so that the client never hangs on a server that does.
LRESULT Send(HWND target, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(target, message, wParam, lParam, SMTO_NORMAL, 20000, &result))
        return -1;
    return static_cast<LRESULT>(result);
}

void Run(const std::string& line)
{
    char word[32] = {};
    int used = 0;
    std::sscanf(line.c_str(), "%31s %n", word, &used);
    const std::string command = word;
    const char* rest = line.c_str() + used;
    if (command == "discover") {
        Report("DISCOVERED %lld", static_cast<long long>(Send(ParseWindow(rest), g_discover,
                                                              reinterpret_cast<WPARAM>(g_window), 0)));
    } else if (command == "broadcast") {
        DWORD_PTR result = 0;
        SendMessageTimeoutA(HWND_BROADCAST, g_discover, reinterpret_cast<WPARAM>(g_window), 0,
                            SMTO_ABORTIFHUNG | SMTO_NORMAL, 5000, &result);
        Report("BROADCAST");
    } else if (command == "send" || command == "sendhex") {
        long long target = 0;
        unsigned long long number = 0;
        int at = 0;
        std::sscanf(rest, "%lld %llu %n", &target, &number, &at);
        std::string bytes;
        DWORD size = 0;
        if (command == "send") {
            bytes.assign(rest + at);
            bytes += '\0';
            size = static_cast<DWORD>(bytes.size());
        } else {
            unsigned long declared = 0;
            int more = 0;
            std::sscanf(rest + at, "%lu %n", &declared, &more);
            for (const char* p = rest + at + more; p[0] && p[1]; p += 2) {
                char pair[3] = {p[0], p[1], 0};
                bytes += static_cast<char>(std::strtoul(pair, nullptr, 16));
            }
            size = declared <= bytes.size() ? static_cast<DWORD>(declared) : static_cast<DWORD>(bytes.size());
        }
        COPYDATASTRUCT block{static_cast<ULONG_PTR>(number), size, bytes.empty() ? nullptr : bytes.data()};
        const LRESULT result = Send(reinterpret_cast<HWND>(static_cast<INT_PTR>(target)), WM_COPYDATA,
                                    reinterpret_cast<WPARAM>(g_window), reinterpret_cast<LPARAM>(&block));
        Report("SENT %llu %lld", number, static_cast<long long>(result));
    } else if (command == "sendbig") {
        long long target = 0;
        unsigned long long number = 0;
        unsigned long size = 0;
        char word[32] = "ZZZZ";
        std::sscanf(rest, "%lld %llu %lu %31s", &target, &number, &size, word);
        std::string bytes = std::string(word) + " ";
        if (size > bytes.size())
            bytes.append(size - bytes.size(), 'x');
        COPYDATASTRUCT block{static_cast<ULONG_PTR>(number), static_cast<DWORD>(bytes.size()), bytes.data()};
        const LRESULT result = Send(reinterpret_cast<HWND>(static_cast<INT_PTR>(target)), WM_COPYDATA,
                                    reinterpret_cast<WPARAM>(g_window), reinterpret_cast<LPARAM>(&block));
        Report("SENT %llu %lld", number, static_cast<long long>(result));
    } else if (command == "close") {
        Report("CLOSED %lld", static_cast<long long>(Send(ParseWindow(rest), WM_CLOSE, 0, 0)));
    } else if (command == "post") {
        long long target = 0, lParam = 0;
        unsigned message = 0;
        char wText[32] = {};
        std::sscanf(rest, "%lld %u %31s %lld", &target, &message, wText, &lParam);
        const WPARAM wParam = std::string(wText) == "self"
                                  ? reinterpret_cast<WPARAM>(g_window)
                                  : static_cast<WPARAM>(std::strtoull(wText, nullptr, 10));
        Report("POSTED %d", PostMessageA(reinterpret_cast<HWND>(static_cast<INT_PTR>(target)), message,
                                         wParam, static_cast<LPARAM>(lParam)));
    } else if (command == "hang") {
        Report("HANGING");
        WaitForSingleObject(g_resume, INFINITE);
    } else if (command == "sync") {
        Report("SYNC");
    } else if (command == "exit") {
        PostQuitMessage(0);
    }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == g_attach && g_attach != 0) {
        Report("ATTACH %lld %lld", static_cast<long long>(wParam), static_cast<long long>(lParam));
        return 1;
    }
    if (message == WM_COPYDATA) {
        const auto* block = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        Report("TEXT %lld %llu %lu %s", static_cast<long long>(wParam),
               static_cast<unsigned long long>(block->dwData), block->cbData,
               Hex(block->lpData, block->cbData).c_str());
        return 1;
    }
    if (message == kCommandMessage) {
        std::string* line = reinterpret_cast<std::string*>(lParam);
        Run(*line);
        delete line;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Lines from stdin go to the window's thread in order; "resume" is acted on
// here, since that thread is then not taking messages.
DWORD WINAPI ReadInput(void*)
{
    static char buffer[140000]; // a 64 KB text written as hex
    while (std::fgets(buffer, sizeof buffer, stdin)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line == "resume") {
            SetEvent(g_resume);
            continue;
        }
        PostMessageA(g_window, kCommandMessage, 0, reinterpret_cast<LPARAM>(new std::string(line)));
    }
    PostMessageA(g_window, kCommandMessage, 0, reinterpret_cast<LPARAM>(new std::string("exit")));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool skype = argc > 1 && std::string(argv[1]) == "-skype";
    g_discover = RegisterWindowMessageA(skype ? "SkypeControlAPIDiscover" : "VoipAPIDiscover");
    g_attach = RegisterWindowMessageA(skype ? "SkypeControlAPIAttach" : "VoipAPIAttach");
    g_resume = CreateEventA(nullptr, FALSE, FALSE, nullptr);

    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "BrivoraApiTestClient";
    RegisterClassA(&windowClass);
    // Message-only: reached by handle, never by a broadcast of anyone else.
    g_window = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               windowClass.hInstance, nullptr);
    if (!g_window)
        return 1;
    char path[MAX_PATH * 4] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    Report("READY %lld %s", Number(g_window), path);

    HANDLE reader = CreateThread(nullptr, 0, ReadInput, nullptr, 0, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    CloseHandle(reader);
    return 0;
}
