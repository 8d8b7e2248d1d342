/*
 * Turns a dialog template from the resources into a borderless child window, and moves whole
 * numbers between an int and an edit control. CreatePage copies the template, has MakeChildStyles
 * rewrite the two style values inside the copy, and creates the window from that. DDX_Number
 * stands apart from the class and takes its direction from the data exchange it is given.
 */
#include "dialogs/options/OptionsPage.h"

#include <cstring>
#include <vector>

#include "framework/DataExchange.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"

#include <climits>
#include <string>

COptionsPage::COptionsPage(UINT templateId, CWnd* parent)
    : CDialog(templateId, parent), m_templateId(templateId)
{
}

void COptionsPage::MakeChildStyles(DWORD& style, DWORD& exStyle)
{
    // WS_VISIBLE goes too, so that the page stays hidden until its host shows it.
    style &= ~DWORD(WS_POPUP | WS_VISIBLE | WS_DLGFRAME | WS_BORDER | WS_SYSMENU | DS_MODALFRAME);
    style |= WS_CHILD;
    exStyle &= ~DWORD(WS_EX_DLGMODALFRAME);
}

BOOL COptionsPage::CreatePage(CWnd* parent)
{
    HINSTANCE instance = AfxGetResourceHandle();
    HRSRC found = ::FindResourceA(instance, MAKEINTRESOURCEA(m_templateId), MAKEINTRESOURCEA(5));
    if (!found)
        return FALSE;
    const DWORD size = ::SizeofResource(instance, found);
    HGLOBAL loaded = ::LoadResource(instance, found);
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data || size < sizeof(DLGTEMPLATE))
        return FALSE;
    // the styles are taken off before the window exists: a frame given to a
    // live window would need a new non-client layout and still flash once
    std::vector<DWORD> copy((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    std::memcpy(copy.data(), data, size);
    auto* words = reinterpret_cast<WORD*>(copy.data());
    DWORD style, exStyle;
    // In the classic form these four bytes are the style itself, so the version and signature pair
    // tells the two layouts apart.
    const bool extended = words[0] == 1 && words[1] == 0xFFFF;
    // DLGTEMPLATEEX: version, signature, help id, extended style, style;
    // DLGTEMPLATE: style, extended style
    const size_t styleAt = extended ? 12 : 0, exStyleAt = extended ? 8 : 4;
    auto* bytes = reinterpret_cast<unsigned char*>(copy.data());
    std::memcpy(&style, bytes + styleAt, sizeof style);
    std::memcpy(&exStyle, bytes + exStyleAt, sizeof exStyle);
    MakeChildStyles(style, exStyle);
    std::memcpy(bytes + styleAt, &style, sizeof style);
    std::memcpy(bytes + exStyleAt, &exStyle, sizeof exStyle);
    m_nIDHelp = m_templateId;
    return CreateIndirect(reinterpret_cast<LPCDLGTEMPLATE>(copy.data()), parent);
}

void DDX_Number(CDataExchange* pDX, int id, int& value)
{
    HWND edit = pDX->PrepareEditCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        ::SetWindowTextA(edit, CString(std::to_string(value).c_str()));
        return;
    }
    char text[64] = {};
    ::GetWindowTextA(edit, text, sizeof text);
    long long number = 0;
    // Reading stops at the first character that is no digit: "12a" gives 12, "-5" gives 0. Once
    // the number has passed INT_MAX it stops growing, so even 63 digits cannot overflow the long
    // long.
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c)
        number = number > INT_MAX ? number : number * 10 + (*c - '0');
    value = number > INT_MAX ? INT_MAX : int(number);
}
