/*
 * Finds where a tray icon stands on the screen by asking the shell's toolbar about its buttons.
 * Toolbar messages that fill a structure write to an address in the shell's own process, so the
 * search allocates a scratch block there, has each answer written into it and copies it back with
 * ReadProcessMemory. It walks the buttons until one's record names the owner window, then turns
 * that button's rectangle into screen coordinates. Without such a button the toolbar's own
 * rectangle serves instead.
 */
#include "controls/TrayIconPosition.h"

#include <commctrl.h>

#include <cstdint>
#include <cstring>

#include "framework/Handles.h"

namespace {

HWND ChildOfClass(HWND parent, const char* className)
{
    for (HWND child = ::GetWindow(parent, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        char name[256] = {};
        ::GetClassNameA(child, name, 255);
        if (std::strcmp(name, className) == 0)
            return child;
    }
    return nullptr;
}

// The notification area's toolbar, else its notify window, else none. Every
// taskbar window is tried: the first with a whole chain wins.
HWND FindTrayToolbar()
{
    // Holds the first notify window that has no toolbar; the loop goes on, since a later taskbar
    // may still have the whole chain.
    HWND fallback = nullptr;
    for (HWND tray = ::FindWindowExA(nullptr, nullptr, "Shell_TrayWnd", nullptr); tray != nullptr;
         tray = ::FindWindowExA(nullptr, tray, "Shell_TrayWnd", nullptr)) {
        char name[256] = {};
        ::GetClassNameA(tray, name, 255);
        if (std::strcmp(name, "Shell_TrayWnd") != 0)
            continue;
        const HWND notify = ChildOfClass(tray, "TrayNotifyWnd");
        if (notify == nullptr)
            continue;
        if (const HWND toolbar = ChildOfClass(notify, "ToolbarWindow32"))
            return toolbar;
        if (fallback == nullptr)
            fallback = notify;
    }
    return fallback;
}

// A toolbar button as the shell's process holds it: 20 bytes with a 4-byte
// data field at 12 in a 32-bit process, 32 bytes with an 8-byte one at 16 in
// a 64-bit one. The data points at the icon's record: its owner window
// first (4 or 8 bytes), then the icon id.
struct TLayout
{
    size_t button;
    size_t dataOffset;
    size_t pointer;
};
constexpr TLayout k32{20, 12, 4};
constexpr TLayout k64{32, 16, 8};
constexpr BYTE kHidden = TBSTATE_HIDDEN;
constexpr size_t kStateOffset = 8;

std::uint64_t ReadPointer(const BYTE* p, size_t size)
{
    // Starting from zero leaves the upper half clear when only 4 bytes are copied, which works
    // because Windows is little-endian.
    std::uint64_t v = 0;
    std::memcpy(&v, p, size);
    return v;
}

} // namespace

int CTrayIconPosition::GetIconPosition(POINT& point)
{
    if (m_owner == nullptr || m_id == -1)
        return -1;
    m_foundButton = false;
    const HWND toolbar = FindTrayToolbar();
    if (toolbar == nullptr)
        return 0;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(toolbar, &pid);
    if (pid == 0)
        return 0;
    // reading and one scratch block are all this needs of the shell
    const CUniqueHandle shellProcess(::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE |
                                                       PROCESS_QUERY_LIMITED_INFORMATION,
                                                   FALSE, pid));
    if (!shellProcess)
        return 0;
    const HANDLE process = shellProcess.Get();
    BOOL wow64 = FALSE;
    ::IsWow64Process(process, &wow64);
    SYSTEM_INFO si{};
    ::GetNativeSystemInfo(&si);
    const bool native64 = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                          si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ||
                          si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
    // A 32-bit shell on 64-bit Windows runs under WOW64 and so takes k32; k64 needs both a 64-bit
    // system and a shell outside WOW64.
    const TLayout layout = (native64 && !wow64) ? k64 : k32;

    const int count = static_cast<int>(::SendMessageA(toolbar, TB_BUTTONCOUNT, 0, 0));
    // 64 bytes hold either answer, a button of at most 32 bytes or a RECT of 16, one at a time.
    void* remote = ::VirtualAllocEx(process, nullptr, 64, MEM_COMMIT, PAGE_READWRITE);
    if (remote == nullptr || count <= 0) {
        if (remote != nullptr)
            ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
        return 0;
    }
    for (int i = 0; i < count && !m_foundButton; ++i) {
        BYTE button[32] = {};
        SIZE_T got = 0;
        if (!::SendMessageA(toolbar, TB_GETBUTTON, static_cast<WPARAM>(i),
                            reinterpret_cast<LPARAM>(remote)) ||
            !::ReadProcessMemory(process, remote, button, layout.button, &got) || got < layout.button)
            continue;
        const std::uint64_t data = ReadPointer(button + layout.dataOffset, layout.pointer);
        BYTE record[16] = {};
        // Owner handle plus 4-byte id: 8 bytes with k32, 12 with k64, both within the 16-byte
        // buffer.
        const size_t recordSize = layout.pointer + 4;
        if (data == 0 ||
            !::ReadProcessMemory(process, reinterpret_cast<void*>(static_cast<uintptr_t>(data)), record,
                                 recordSize, &got) ||
            got < recordSize)
            continue;
        // window handles carry 32 significant bits in both layouts
        const auto owner = static_cast<std::uint32_t>(ReadPointer(record, layout.pointer));
        if (owner != static_cast<std::uint32_t>(reinterpret_cast<uintptr_t>(m_owner)))
            continue;
        // The icon's button exists but is not shown, so the search ends with m_foundButton still
        // false and the toolbar's rectangle is used.
        if (button[kStateOffset] & kHidden)
            break;
        RECT r{};
        // This overwrites the button in the scratch block, which is harmless as it was already
        // copied. The rectangle comes in toolbar client coordinates, hence the mapping to the
        // screen.
        if (::SendMessageA(toolbar, TB_GETITEMRECT, static_cast<WPARAM>(i),
                           reinterpret_cast<LPARAM>(remote)) &&
            ::ReadProcessMemory(process, remote, &r, sizeof(r), &got) && got == sizeof(r)) {
            ::MapWindowPoints(toolbar, nullptr, reinterpret_cast<POINT*>(&r), 2);
            m_found = r;
            m_foundButton = true;
        }
    }
    if (!m_foundButton) {
        if (!::GetWindowRect(toolbar, &m_found)) {
            const int w = ::GetSystemMetrics(SM_CXSCREEN), h = ::GetSystemMetrics(SM_CYSCREEN);
            // Last resort, the bottom right corner of the primary screen: at 1920 by 1080 the
            // rectangle starts at 1880, 1060 and the point becomes 1884, 1066.
            m_found = RECT{w - 40, h - 20, w, h};
        }
    }
    ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    point.x = m_found.left + 4;
    point.y = m_found.top + 6;
    return 1;
}
