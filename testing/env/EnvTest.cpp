// Platform checks: real calls into what Wine provides, kept short.
#include <winsock2.h>
#include <mswsock.h>
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <shlwapi.h>
#include <wincrypt.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/CryptHandles.h"
#include "framework/Handles.h"
#include "testing/HostPeer.h"
#include "testing/env/EnvTestRes.h"

namespace {

// Keeps the trailing separator, so a file name can be appended directly. Without any separator
// npos + 1 is 0 and the result is an empty string.
std::string ModuleFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

// Reads one string from a file's version resource. An empty result stands for a failed step as
// well as for a missing value, so a caller can only tell that there is nothing to show.
std::string VersionValue(const std::string& file, const char* name)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
    if (size == 0)
        return {};
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(file.c_str(), 0, size, block.data()))
        return {};
    char query[128];
    // Looks in this one language block only; a file whose strings stand under another block gives
    // an empty result.
    std::snprintf(query, sizeof query, "\\StringFileInfo\\040904b0\\%s", name);
    char* value = nullptr;
    UINT len = 0;
    if (!VerQueryValueA(block.data(), query, reinterpret_cast<void**>(&value), &len) || len == 0)
        return {};
    // The value points into block, so it is copied out before block is freed on return.
    return std::string(value);
}

} // namespace

// Connects a socket pair over loopback and ties the server's end to a completion port. The receive
// is posted before anything is sent, so the data has to arrive through the port.
TEST(EnvWinsock, LoopbackOnCompletionPort)
{
    // Declared first, so Winsock ends after every socket is closed.
    struct Winsock
    {
        WSADATA wsa;
        // Members are initialised in the order they are declared, so wsa must stay above this one,
        // whose initialiser fills it.
        const bool started = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
        ~Winsock()
        {
            if (started)
                WSACleanup();
        }
    } winsock;
    ASSERT_TRUE(winsock.started);
    const CUniqueSocket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_TRUE(listener);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(listener.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    ASSERT_EQ(0, listen(listener.Get(), 1));
    int len = sizeof addr;
    // The port was left at 0 for bind, so the system chose a free one; this reads it back into
    // addr, where the connect below takes it from.
    ASSERT_EQ(0, getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&addr), &len));

    const CUniqueSocket client(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    // The listening socket's queue completes the connection before accept is called, so one thread
    // can do both without blocking.
    ASSERT_EQ(0, connect(client.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    const CUniqueSocket server(accept(listener.Get(), nullptr, nullptr));
    ASSERT_TRUE(server);

    // INVALID_HANDLE_VALUE makes a new port that is tied to nothing yet.
    const CUniqueHandle port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    ASSERT_TRUE(port);
    // Tying a socket to an existing port returns that same port. The 7 is the key that comes back
    // with each of this socket's completions.
    ASSERT_EQ(port.Get(), CreateIoCompletionPort(reinterpret_cast<HANDLE>(server.Get()), port.Get(), 7, 0));

    char buffer[16] = {};
    WSABUF wb{sizeof buffer, buffer};
    OVERLAPPED ov{};
    DWORD flags = 0;
    int rc = WSARecv(server.Get(), &wb, 1, nullptr, &flags, &ov, nullptr);
    // A receive that finishes at once still queues its completion, so both results lead to the
    // wait below. Until then ov and buffer belong to the system and must stay alive.
    ASSERT_TRUE(rc == 0 || WSAGetLastError() == WSA_IO_PENDING);
    ASSERT_EQ(5, send(client.Get(), "hello", 5, 0));

    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* done = nullptr;
    ASSERT_TRUE(GetQueuedCompletionStatus(port.Get(), &bytes, &key, &done, 5000));
    EXPECT_EQ(&ov, done);
    EXPECT_EQ(7u, key);
    // The buffer is cut to the bytes reported, which also checks the count.
    EXPECT_EQ(std::string("hello"), std::string(buffer, bytes));
}

// Makes a key container, generates an RSA pair in it, exports the public half and deletes the
// container again, so that nothing stays behind in the user's profile.
TEST(EnvCrypto, RsaPairInFreshKeyContainer)
{
    // Process id and tick count make the name new for this run; CRYPT_NEWKEYSET fails when the
    // container exists already.
    char container[64];
    std::snprintf(container, sizeof container, "brivora-env-%lu-%lu", GetCurrentProcessId(), GetTickCount());
    {
        CUniqueCryptProvider prov;
        ASSERT_TRUE(CryptAcquireContextA(prov.Put(), container, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET))
            << GetLastError();
        // Declared after prov, so the key is destroyed before its provider is released, and both
        // are gone before the container is deleted below.
        CUniqueCryptKey key;
        // The upper 16 bits of the flags carry the key length, here 512 bits, which gives the
        // 64-byte modulus.
        ASSERT_TRUE(CryptGenKey(prov.Get(), AT_KEYEXCHANGE, (512u << 16) | CRYPT_EXPORTABLE, key.Put()));
        DWORD size = 0;
        // Without a buffer the call only reports the size needed: 8 + 12 + 64 = 84 bytes.
        ASSERT_TRUE(CryptExportKey(key.Get(), 0, PUBLICKEYBLOB, 0, nullptr, &size));
        EXPECT_EQ(84u, size); // BLOBHEADER + RSAPUBKEY + 64-byte modulus
    }
    HCRYPTPROV gone = 0; // deleting the key set gives no context to release
    ASSERT_TRUE(CryptAcquireContextA(&gone, container, nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
}

TEST(EnvRegistry, WriteAndReadBack)
{
    // The process id gives this run a subkey of its own.
    char path[96];
    std::snprintf(path, sizeof path, "Software\\BrivoraEnvTest\\%lu", GetCurrentProcessId());
    CUniqueRegKey owner;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             owner.Put(), nullptr));
    const HKEY key = owner.Get();
    const DWORD written = 0xC0FFEE;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Number", 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&written), sizeof written));
    // The size of a string value counts its terminating zero: two letters and one zero are 3.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>("ok"), 3));
    DWORD read = 0, size = sizeof read, type = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key, "Number", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
    EXPECT_EQ(written, read);
    char text[8] = {};
    // The size goes in as room and comes out as length. The query above left 4 in it, so it is set
    // again to the 8 bytes of text.
    size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key, "Text", nullptr, &type, reinterpret_cast<BYTE*>(text), &size));
    EXPECT_STREQ("ok", text);
    // Closes the handle before its key is deleted; the copy in key must not be used from here on.
    owner.Reset();
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\BrivoraEnvTest"));
}

// The inner block makes the bitmap go away before GdiplusShutdown, after which no GDI+ object may
// be touched.
TEST(EnvGdiPlus, DecodesPng)
{
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&token, &input, nullptr));
    {
        HRSRC res = FindResourceA(nullptr, MAKEINTRESOURCEA(IDR_PROBE_PNG), MAKEINTRESOURCEA(10));
        ASSERT_NE(nullptr, res);
        auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, res)));
        IStream* stream = SHCreateMemStream(bytes, SizeofResource(nullptr, res));
        ASSERT_NE(nullptr, stream);
        Gdiplus::Bitmap bitmap(stream);
        ASSERT_EQ(Gdiplus::Ok, bitmap.GetLastStatus());
        EXPECT_EQ(4u, bitmap.GetWidth());
        EXPECT_EQ(3u, bitmap.GetHeight());
        Gdiplus::Color corner, other;
        bitmap.GetPixel(0, 0, &corner);
        // The last pixel of the 4 by 3 picture, so the far corner is decoded too.
        bitmap.GetPixel(3, 2, &other);
        EXPECT_EQ(Gdiplus::Color(255, 255, 0, 0).GetValue(), corner.GetValue());
        EXPECT_EQ(Gdiplus::Color(255, 0x1E, 0x90, 0xFF).GetValue(), other.GetValue());
        stream->Release();
    }
    Gdiplus::GdiplusShutdown(token);
}

TEST(EnvWindow, DialogFromTemplate)
{
    // A modeless dialog is created and returned at once, so no message loop is needed. The
    // procedure answers TRUE to WM_INITDIALOG alone and leaves other messages to the dialog's
    // default handling.
    HWND dialog = CreateDialogParamA(
        GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PROBE), nullptr,
        [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR { return msg == WM_INITDIALOG; }, 0);
    ASSERT_NE(nullptr, dialog) << "no display? GetLastError=" << GetLastError();
    HWND edit = GetDlgItem(dialog, IDC_PROBE_EDIT);
    ASSERT_NE(nullptr, edit);
    SetWindowTextA(edit, "Brivora");
    char text[32] = {};
    GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ("Brivora", text);
    HWND list = GetDlgItem(dialog, IDC_PROBE_LIST);
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("G.711"));
    EXPECT_EQ(1, SendMessageA(list, LB_GETCOUNT, 0, 0));
    RECT rc{};
    GetClientRect(dialog, &rc);
    EXPECT_GT(rc.right, 100);
    // The dialog font maps to Wine's own Tahoma only when the prefix has its fonts.
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
    HDC dc = GetDC(dialog);
    HGDIOBJ old = SelectObject(dc, font);
    // The first call asks for the size, because the font's names lie behind the structure in the
    // same block. It gives 0 when the selected font is not an outline font, which the check below
    // catches.
    std::vector<char> otm(GetOutlineTextMetricsA(dc, 0, nullptr));
    ASSERT_FALSE(otm.empty());
    auto* metrics = reinterpret_cast<OUTLINETEXTMETRICA*>(otm.data());
    GetOutlineTextMetricsA(dc, static_cast<UINT>(otm.size()), metrics);
    // The font is the dialog's own, so the old one goes back into the DC before the DC is
    // released.
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    // otmpFamilyName is typed as a pointer but holds an offset from the start of the block.
    EXPECT_STREQ("Tahoma", otm.data() + reinterpret_cast<UINT_PTR>(metrics->otmpFamilyName));
    EXPECT_TRUE(DestroyWindow(dialog));
}

TEST(EnvModules, DeliverablesLoadAndCarryVersions)
{
    const std::string dll = ModuleFolder() + "Dastrel.dll";
    // Proves that the library and what it depends on can be loaded; the version strings are read
    // from the file instead.
    ASSERT_TRUE(CUniqueModule(LoadLibraryA(dll.c_str()))) << dll << " GetLastError=" << GetLastError();
    EXPECT_EQ("Dastrel", VersionValue(dll, "ProductName"));

    const std::string exe = ModuleFolder() + "Brivora.exe";
    EXPECT_EQ("Brivora", VersionValue(exe, "ProductName"));
    EXPECT_FALSE(VersionValue(exe, "CompanyName").empty());
    // The library has a version of its own, checked by the program when it loads it.
    EXPECT_FALSE(VersionValue(dll, "ProductVersion").empty());

    // PE32+ for x86-64 with the GUI subsystem.
    const CUniqueModule image(LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(image);
    // The low bits of a handle to a module loaded as data are marks, not address, so they are
    // cleared to get the start of the file.
    auto* base = reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(image.Get()) & ~ULONG_PTR(3));
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    EXPECT_EQ(IMAGE_NT_OPTIONAL_HDR64_MAGIC, nt->OptionalHeader.Magic);
    EXPECT_EQ(IMAGE_FILE_MACHINE_AMD64, nt->FileHeader.Machine);
    EXPECT_EQ(IMAGE_SUBSYSTEM_WINDOWS_GUI, nt->OptionalHeader.Subsystem);
}

TEST(EnvSound, NullSinkDevicesVisible)
{
    EXPECT_GE(waveOutGetNumDevs(), 1u) << "no PulseAudio null sink in this Wine session";
    EXPECT_GE(waveInGetNumDevs(), 1u);
    // Mono, 16 bits at 8000 Hz: 2 bytes a frame and 8000 * 2 = 16000 bytes a second. The fields
    // must agree or the open is refused.
    WAVEFORMATEX fmt{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    HWAVEOUT out = nullptr;
    // Nothing is written to the device, so it can be closed straight away without a reset.
    ASSERT_EQ(MMSYSERR_NOERROR, waveOutOpen(&out, WAVE_MAPPER, &fmt, 0, 0, CALLBACK_NULL));
    waveOutClose(out);
}

TEST(EnvHostPeer, StartsLinuxServerAndStopsIt)
{
    using testing_support::HostPeer;
    HostPeer peer;
    HostPeer::Options options;
    options.autoPort = true;
    options.waitTcp = true;
    ASSERT_TRUE(peer.Start({"/usr/bin/python3", "-m", "http.server", "{port}", "--bind", "127.0.0.1",
                            "--directory", testing_support::SourcePath("testing/env/fixtures")},
                           options))
        << peer.Log();

    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    // Answers whether the connection was made, not whether the reply was good. That lets the same
    // call prove that the server is up and, after Stop, that it is gone.
    auto get = [&](std::string& reply) {
        const CUniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<u_short>(peer.Port()));
        bool ok = connect(s.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (ok) {
            const char request[] = "GET /probe.png HTTP/1.0\r\n\r\n";
            // Leaves out the string's terminating zero, which is no part of the request.
            send(s.Get(), request, sizeof request - 1, 0);
            char buffer[512];
            int n;
            // The server closes the connection after an HTTP/1.0 reply, so reading until recv
            // gives 0 collects headers and body.
            while ((n = recv(s.Get(), buffer, sizeof buffer, 0)) > 0)
                reply.append(buffer, n);
        }
        return ok;
    };
    std::string reply;
    ASSERT_TRUE(get(reply));
    EXPECT_EQ(0u, reply.find("HTTP/1.0 200")) << reply.substr(0, 80);
    // The PNG signature in the body shows that the file itself came, not just a status line.
    EXPECT_NE(std::string::npos, reply.find("\x89PNG"));

    peer.Stop();
    EXPECT_FALSE(peer.Running());
    reply.clear();
    EXPECT_FALSE(get(reply)) << "the peer still answers after Stop";
    WSACleanup();
}
