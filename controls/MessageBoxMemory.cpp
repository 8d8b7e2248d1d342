/*
 * Shows message boxes with a choice of buttons, a countdown and a remember check box, built as
 * dialog templates in memory. ShowMessageBoxMemory first looks for a kept answer in the profile;
 * failing that, it constructs a CXDialogTemplate, which measures the texts and lays out the items
 * in pixels, and runs it. DoModal writes the items into one block for Windows, and DialogProc
 * passes the messages on to OnInit, OnTimer and OnCommand. OnCommand stores the chosen button
 * under the memory name, where the next call finds it.
 */
#include "controls/MessageBoxMemory.h"

#include "controls/UiTimers.h"
#include "foundation/ProductInfo.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"
#include "kernel/KernelTexts.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

constexpr char kSection[] = "MessageBoxMemory";
constexpr UINT_PTR kCountdownTimer = 1;
constexpr UINT_PTR kDisabledTimer = 2;
constexpr int kLongestText = 65535;

// The button texts of the string table, in English where no language file
// gives them.
struct TButtonText
{
    UINT stringId;
    const char* english;
};
constexpr TButtonText kButtonTexts[] = {
    {471, "&Abort"},
    {472, "Cancel"},
    {473, "&Continue"},
    {474, "Don't ask me again"},
    {475, "Don't tell me again"},
    {476, "Don't show again"},
    {477, "&Help"},
    {478, "&Ignore"},
    {479, "I&gnore All"},
    {480, "&No"},
    {481, "N&o to All"},
    {482, "OK"},
    {483, "&Retry"},
    {484, "&Skip"},
    {485, "S&kip All"},
    {486, "&Try Again"},
    {487, "&Yes"},
    {488, "Y&es to All"},
};

// Asks for the translated text first, so 482 gives "OK" from the table only when there is none. An
// id found in neither gives an empty caption.
CString ButtonText(UINT stringId)
{
    CString text = LoadTranslatedString(stringId);
    if (!text.IsEmpty())
        return text;
    for (const TButtonText& entry : kButtonTexts) {
        if (entry.stringId == stringId)
            return entry.english;
    }
    return CString();
}

// A null module means the running executable. The buffer cuts text beyond 4095 characters. A
// missing id gives an empty string, which the custom and report buttons take as the cue to use
// their literal text.
CString LoadModuleString(HINSTANCE module, UINT id)
{
    char buffer[4096] = {};
    const int n = ::LoadStringA(module != nullptr ? module : ::GetModuleHandleA(nullptr), id, buffer,
                                static_cast<int>(sizeof buffer));
    return n > 0 ? CString(buffer) : CString();
}

void DefaultHelpCaller(HWND box, LPCSTR helpFile, UINT command, ULONG_PTR data)
{
    ::WinHelpA(box, helpFile, command, data);
}

// Never holds null: SetMessageBoxHelpCaller puts the default back when it is given null, so the
// help button can call through it unchecked.
std::atomic<MessageBoxHelpCaller> g_helpCaller{&DefaultHelpCaller};

struct TButtonDef
{
    UINT id;
    UINT stringId;
};

// Replaces the icon static's own procedure in OnInit; messages without a case here go to
// DefWindowProc, not to the static class. The icon comes from the window's user data, and the
// background brush from the box, with the dialog face colour if it supplies none.
LRESULT CALLBACK MessageBoxIconProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        return 1; // the paint below fills it
    case WM_PAINT: {
        PAINTSTRUCT ps;
        const HDC dc = ::BeginPaint(hwnd, &ps);
        // The icon's edges are blended: drawn again over the last picture
        // without the box's background first, they darken at every repaint.
        HBRUSH brush = reinterpret_cast<HBRUSH>(::SendMessageA(::GetParent(hwnd), WM_CTLCOLORSTATIC,
                                                               reinterpret_cast<WPARAM>(dc),
                                                               reinterpret_cast<LPARAM>(hwnd)));
        ::FillRect(dc, &ps.rcPaint, brush != nullptr ? brush : ::GetSysColorBrush(COLOR_3DFACE));
        const HICON icon = reinterpret_cast<HICON>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (icon != nullptr)
            ::DrawIcon(dc, 0, 0, icon);
        ::EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return ::DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// Reduces the icon bits of the type to one of four system icons or none. Values without a case of
// their own, such as 0x30 or 0x50, come out as the exclamation mark.
UINT TypeIcon(UINT type)
{
    switch (type & 0xF0) {
    case 0x00:
        return 0;
    case 0x10:
        return MB_ICONHAND;
    case 0x20:
        return MB_ICONQUESTION;
    case 0x40:
        return MB_ICONASTERISK;
    default:
        return MB_ICONEXCLAMATION;
    }
}

LPCSTR SystemIconName(UINT icon)
{
    switch (icon) {
    case MB_ICONHAND:
        return IDI_HAND;
    case MB_ICONQUESTION:
        return IDI_QUESTION;
    case MB_ICONASTERISK:
        return IDI_ASTERISK;
    default:
        return IDI_EXCLAMATION;
    }
}

} // namespace

void SetMessageBoxHelpCaller(MessageBoxHelpCaller caller)
{
    g_helpCaller.store(caller != nullptr ? caller : &DefaultHelpCaller);
}

// Works from top to bottom: icon and message side by side, the button row, then the check box. cw
// and ch carry the client size in pixels, and AddItem converts each rectangle to dialog units as
// it is added. No window exists until DoModal.
CXDialogTemplate::CXDialogTemplate(HWND parent, LPCSTR memoryName, LPCSTR textOrId, LPCSTR caption, UINT type,
                                   const MessageBoxParams& params)
    : m_reportCallback(params.reportCallback), m_reportData(params.reportData), m_timeout(params.timeout),
      m_disabledPeriod(params.disabledPeriod), m_helpContext(params.helpContext), m_type(type),
      m_rightAlign((params.options & kMbRightAlignButtons) != 0), m_parent(parent),
      m_stringModule(params.stringModule), m_iconModule(params.iconModule),
      m_memoryName(memoryName != nullptr ? memoryName : "")
{
    CString product;
    try {
        product = GetProductName();
    } catch (...) {
        // the caption still says what the box is about
    }
    m_caption = product + " - " + (caption != nullptr ? caption : "");

    // Null passes this test too, as resource id 0.
    if (IS_INTRESOURCE(textOrId)) {
        m_message =
            LoadModuleString(m_stringModule, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(textOrId)));
    } else if (textOrId != nullptr) {
        const size_t length = std::min<size_t>(strlen(textOrId), kLongestText);
        m_message = CString(textOrId, static_cast<int>(length));
    }

    // the message font and a screen DC to measure with
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // Measures the texts here and is sent to the controls in OnInit. With another font there, the
    // computed rectangles would no longer fit the text.
    m_font = ::CreateFontIndirectA(&metrics.lfMessageFont);
    const HDC dc = ::CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    const HGDIOBJ oldFont = ::SelectObject(dc, m_font);

    const int screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
    const UINT iconType = TypeIcon(type);
    if (params.iconId != 0) {
        m_icon = ::LoadIconA(params.iconModule != nullptr ? params.iconModule : ::GetModuleHandleA(nullptr),
                             MAKEINTRESOURCEA(params.iconId));
    } else if (params.iconName[0] != '\0') {
        // loaded, as a named icon is, but no icon control is made for it
        m_icon = nullptr;
    } else if (iconType != 0) {
        m_icon = ::LoadIconA(nullptr, SystemIconName(iconType));
    }
    const int iconWidth = ::GetSystemMetrics(SM_CXICON), iconHeight = ::GetSystemMetrics(SM_CYICON);

    // On a screen 1920 pixels wide the text wraps at 1060, or at 1012 beside an icon 32 wide.
    int maxWidth = screenWidth / 2 + 100;
    if (iconType != 0 || params.iconId != 0)
        maxWidth -= iconWidth + 16;
    RECT measure{0, 0, maxWidth, maxWidth};
    ::DrawTextA(dc, m_message, -1, &measure, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    const int w = measure.right - measure.left, h = measure.bottom - measure.top;
    // Leaves 12 pixels more width and 5 more height than measured. A text of 200 by 16 gives 16,
    // 16, 228, 37; an icon 32 wide then shifts it by 40, so it runs from 56 to 268 and the client
    // width becomes 276.
    RECT text{16, 16, w + 28, h + 21};
    int cw = w + 28, ch = std::max(h + 21, 70);

    RECT iconRect{0, 0, 0, 0};
    if (m_icon != nullptr) {
        OffsetRect(&text, iconWidth + 8, 0);
        cw = text.right + 8;
        iconRect = RECT{8, 8, iconWidth + 10, iconHeight + 10};
        AddItem(kStatic, kIdIconStatic, iconRect, "");
    }
    m_nextStaticId = kIdMessageStatic;
    AddItem(kStatic, kIdMessageStatic, text, m_message);

    // the button set
    std::vector<TButtonDef> buttons;
    CString custom =
        params.customButtonsId != 0 ? LoadModuleString(m_stringModule, params.customButtonsId) : CString();
    if (custom.IsEmpty())
        custom = params.customButtons;
    m_customButtons = custom;
    // At most four captions are taken, one per line. This branch sets no cancel option, so neither
    // Escape nor the close command ends a box with custom buttons.
    if (!custom.IsEmpty()) {
        std::vector<CString> texts;
        int start = 0;
        while (start <= custom.GetLength() && texts.size() < 4) {
            int end = custom.Find('\n', start);
            if (end < 0)
                end = custom.GetLength();
            texts.push_back(custom.Mid(start, end - start));
            start = end + 1;
        }
        for (size_t i = 0; i < texts.size(); ++i)
            buttons.push_back({static_cast<UINT>(kIdCustom1 + i), 0});
        // kept one per line, for the captions below
        m_customButtons.Empty();
        for (const CString& t : texts)
            m_customButtons += t + "\n";
    } else {
        const bool yesToAll = (type & kMbYesToAll) != 0, noToAll = (type & kMbNoToAll) != 0;
        // The low four bits choose the set. The cancel options recorded here decide whether Escape
        // or the title bar can end the box, and with which value. A Yes/No box gets neither
        // option, so it waits for a button or the countdown.
        switch (type & 0x0F) {
        case MB_OK:
            buttons = {{IDOK, 482}};
            m_options |= kOptionCancelIsOk;
            break;
        case MB_OKCANCEL:
            buttons = {{IDOK, 482}, {IDCANCEL, 472}};
            m_options |= kOptionCancelIsCancel;
            break;
        case MB_ABORTRETRYIGNORE:
            buttons = {{IDABORT, 471}, {IDRETRY, 483}, {IDIGNORE, 478}};
            break;
        case MB_YESNOCANCEL:
        case MB_YESNO:
            buttons.push_back({IDYES, 487});
            if (yesToAll)
                buttons.push_back({kIdYesToAll, 488});
            buttons.push_back({IDNO, 480});
            if (noToAll)
                buttons.push_back({kIdNoToAll, 481});
            if ((type & 0x0F) == MB_YESNOCANCEL) {
                buttons.push_back({IDCANCEL, 472});
                m_options |= kOptionCancelIsCancel;
            }
            break;
        case MB_RETRYCANCEL:
            buttons = {{IDRETRY, 483}, {IDCANCEL, 472}};
            m_options |= kOptionCancelIsCancel;
            break;
        case MB_CANCELTRYCONTINUE:
            buttons = {{IDCANCEL, 472}, {IDTRYAGAIN, 486}, {IDCONTINUE, 473}};
            m_options |= kOptionCancelIsCancel;
            break;
        case 7:
            buttons = {{IDCONTINUE, 473}, {IDABORT, 471}};
            break;
        case 8:
            buttons = {{kIdSkip, 484}, {kIdSkipAll, 485}, {IDCANCEL, 472}};
            m_options |= kOptionCancelIsCancel;
            break;
        case 9:
            buttons = {{IDIGNORE, 478}, {kIdIgnoreAll, 479}, {IDCANCEL, 472}};
            m_options |= kOptionCancelIsCancel;
            break;
        default:
            buttons = {{IDOK, 482}};
            break;
        }
    }
    if (type & MB_HELP)
        buttons.push_back({kIdHelpButton, 477});
    CString reportText;
    if (m_reportCallback != nullptr) {
        reportText =
            params.reportButtonId != 0 ? LoadModuleString(m_stringModule, params.reportButtonId) : CString();
        if (reportText.IsEmpty())
            reportText = params.reportButton;
        reportText = reportText.Left(99);
        // String id 0 marks a button whose caption is not looked up by ButtonText; the loop that
        // adds the buttons picks these captions by button id.
        buttons.push_back({kIdReport, 0});
    }

    const int n = static_cast<int>(buttons.size());
    // The default-button bits count from 0, so MB_DEFBUTTON2 (0x100) gives position 2. A position
    // beyond the buttons present, such as 3 of 2, falls back to the first.
    int defaultPosition = static_cast<int>((type & 0x0F00) >> 8) + 1;
    if (defaultPosition > 6 || defaultPosition > n)
        defaultPosition = 1;
    // Must be set before the buttons are added: AddItem compares its running button count with it
    // to find the default button and note its id.
    m_defaultPosition = defaultPosition;

    // The countdown appends text such as " = 10" to the default button's caption, which needs the
    // extra width.
    const int buttonWidth = m_timeout > 0 ? 100 : 90, buttonHeight = 26, gap = 6;
    const int rowTop = std::max(text.bottom, iconRect.bottom) + 10;
    const int rowWidth = n * buttonWidth + gap * (n - 1);
    ch = rowTop + buttonHeight + 12;
    cw = std::max(cw, rowWidth + 32);
    // Two buttons of 90 take 186 pixels with their gap. In a client 300 wide they start at 57 when
    // centred; right-aligned they start at 102 and end at 288, two gaps from the edge.
    int x = m_rightAlign ? cw - (buttonWidth + gap) * n - gap : (cw - rowWidth) / 2;
    std::vector<CString> customTexts;
    {
        int start = 0;
        // Each caption was stored with a newline after it, so Find succeeds on every turn and the
        // list matches the custom ids one to one. That keeps the index into customTexts in range.
        while (start < m_customButtons.GetLength()) {
            const int end = m_customButtons.Find('\n', start);
            customTexts.push_back(m_customButtons.Mid(start, end - start));
            start = end + 1;
        }
    }
    for (const TButtonDef& b : buttons) {
        CString caption;
        if (b.id >= static_cast<UINT>(kIdCustom1) && b.id < static_cast<UINT>(kIdCustom1 + 4))
            caption = customTexts[b.id - kIdCustom1];
        else if (b.id == static_cast<UINT>(kIdReport))
            caption = reportText;
        else
            caption = ButtonText(b.stringId);
        AddItem(kButton, b.id, RECT{x, rowTop, x + buttonWidth, rowTop + buttonHeight}, caption);
        x += buttonWidth + gap;
    }
    int bottom = rowTop + buttonHeight;

    // the check box of the first remember flag given
    UINT checkText = 0;
    if (type & kMbDontAskAgain) {
        m_options |= kOptionCheckAsk;
        checkText = 474;
    } else if (type & kMbDontTellAgain) {
        m_options |= kOptionCheckTell;
        checkText = 475;
    } else if (type & kMbDontShowAgain) {
        m_options |= kOptionCheckShow;
        checkText = 476;
    }
    if (checkText != 0) {
        const CString label = ButtonText(checkText);
        RECT single{0, 0, screenWidth / 3, 16};
        ::DrawTextA(dc, label, -1, &single, DT_CALCRECT | DT_SINGLELINE);
        int width = single.right - single.left;
        // Only the label was measured, so the square in front of it has to fit into this extra
        // third: 120 pixels of text make a control 160 wide.
        width += width / 3;
        const int top = rowTop + 38;
        AddItem(kCheckBox, kIdCheckBox, RECT{17, top, 17 + width, top + 16}, label);
        ch = top + 24;
        cw = std::max(cw, 17 + width);
        bottom = top + 16;
    }
    if (bottom >= ch)
        ch = bottom + 16;
    cw = std::max(cw, rowWidth + 16);

    ::SelectObject(dc, oldFont);
    ::DeleteDC(dc);

    // These are the units of the system font, which the dialog uses because its template names no
    // font. At 8 by 16, a client of 300 by 120 pixels becomes 150 by 60 units.
    const LONG units = ::GetDialogBaseUnits();
    const int baseX = LOWORD(units), baseY = HIWORD(units);
    m_header.style = 0x94C80185 | ((type & MB_SYSTEMMODAL) ? DS_SYSMODAL : 0);
    m_header.dwExtendedStyle = 0x10101;
    m_header.x = 0;
    m_header.y = 0;
    m_header.cx = static_cast<short>(cw * 4 / baseX);
    m_header.cy = static_cast<short>(ch * 8 / baseY);
}

// By now DoModal has returned and no control uses the font any more. The icon is destroyed only
// when marked as owned, because icons from LoadIcon are shared.
CXDialogTemplate::~CXDialogTemplate()
{
    for (CXDialogItem*& item : m_items) {
        delete item;
        item = nullptr;
    }
    if (m_icon != nullptr && m_ownsIcon)
        ::DestroyIcon(m_icon);
    if (m_font != nullptr)
        ::DeleteObject(m_font);
}

// Items beyond kMaxItems are dropped silently. The order of calls matters: it becomes the order in
// the template, and so the tab order, and it decides which button is the default. The array owns
// the new item until the destructor deletes it.
void CXDialogTemplate::AddItem(EItemKind kind, UINT id, const RECT& pixels, LPCSTR text)
{
    if (m_header.cdit >= kMaxItems)
        return;
    const LONG units = ::GetDialogBaseUnits();
    const int baseX = LOWORD(units), baseY = HIWORD(units);
    auto* item = new CXDialogItem;
    // At base units of 8 by 16, a button of 90 by 26 pixels becomes 45 by 13 units. Fractions are
    // cut, so a left edge of 57 becomes 28.
    item->m_item.x = static_cast<short>(pixels.left * 4 / baseX);
    item->m_item.y = static_cast<short>(pixels.top * 8 / baseY);
    item->m_item.cx = static_cast<short>((pixels.right - pixels.left) * 4 / baseX);
    item->m_item.cy = static_cast<short>((pixels.bottom - pixels.top) * 8 / baseY);
    item->m_item.id = static_cast<WORD>(id);
    switch (kind) {
    case kButton:
        item->m_classOrdinal = 0x80;
        item->m_item.style = 0x50010000;
        ++m_buttonCount;
        if (m_buttonCount == m_defaultPosition) {
            item->m_item.style |= BS_DEFPUSHBUTTON;
            m_defaultId = id;
        }
        break;
    case kStatic:
        item->m_classOrdinal = 0x82;
        // the text is measured without prefixes: it is shown without them too
        item->m_item.style = 0x50000000 | (id == static_cast<UINT>(kIdMessageStatic) ? SS_NOPREFIX : 0);
        break;
    // Has the same class ordinal as a push button, so code walking the items must tell it apart by
    // its id. It is not counted as a button and cannot become the default.
    case kCheckBox:
        item->m_classOrdinal = 0x80;
        item->m_item.style = 0x50010003;
        break;
    }
    item->m_text = CString(text != nullptr ? text : "").Left(1023);
    m_items[m_header.cdit++] = item;
}

namespace {

// Converts from the ANSI code page to UTF-16 and adds the closing zero. An empty text still writes
// that zero; without it Windows would misread everything that follows in the template.
void AppendWords(std::vector<WORD>& out, const CString& text)
{
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text, text.GetLength(), nullptr, 0);
    std::vector<WCHAR> wide(static_cast<size_t>(n));
    if (n > 0)
        ::MultiByteToWideChar(CP_ACP, 0, text, text.GetLength(), wide.data(), n);
    for (WCHAR c : wide)
        out.push_back(static_cast<WORD>(c));
    out.push_back(0);
}

// Two words make four bytes, so an odd count would put the next item off its boundary. Only the
// offset is aligned here; the block itself must start on such a boundary, as memory from
// GlobalAlloc does.
void AlignDword(std::vector<WORD>& out)
{
    if (out.size() % 2 != 0)
        out.push_back(0);
}

// Copies the raw bytes, so it suits only structures laid out in memory exactly as in the template.
// DLGTEMPLATE and DLGITEMTEMPLATE are 18 bytes, nine words each.
template <typename T> void AppendStruct(std::vector<WORD>& out, const T& value)
{
    static_assert(sizeof(T) % 2 == 0);
    const WORD* words = reinterpret_cast<const WORD*>(&value);
    out.insert(out.end(), words, words + sizeof(T) / 2);
}

} // namespace

// Blocks until OnCommand ends the dialog, then returns its value with any flags in it. If the
// block cannot be allocated or locked, the result is IDCANCEL, which the caller cannot tell from a
// real cancel.
int CXDialogTemplate::DoModal()
{
    // header, no menu, the default class, the caption; then each item on a
    // four-byte boundary: template, class ordinal, text, no creation data
    std::vector<WORD> words;
    AppendStruct(words, m_header);
    words.push_back(0);
    words.push_back(0);
    AppendWords(words, m_caption.Left(1023));
    for (int i = 0; i < m_header.cdit; ++i) {
        // Nine words of header, two zeros and the caption "A - B" with its end make 17, so one
        // zero is added before the first item.
        AlignDword(words);
        AppendStruct(words, m_items[i]->m_item);
        words.push_back(0xFFFF);
        words.push_back(m_items[i]->m_classOrdinal);
        AppendWords(words, m_items[i]->m_text);
        words.push_back(0);
    }
    const HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, words.size() * sizeof(WORD));
    if (block == nullptr)
        return IDCANCEL;
    void* memory = ::GlobalLock(block);
    if (memory == nullptr) {
        ::GlobalFree(block);
        return IDCANCEL;
    }
    memcpy(memory, words.data(), words.size() * sizeof(WORD));
    const INT_PTR result =
        ::DialogBoxIndirectParamA(::GetModuleHandleA(nullptr), static_cast<LPCDLGTEMPLATEA>(memory), m_parent,
                                  &CXDialogTemplate::DialogProc, reinterpret_cast<LPARAM>(this));
    ::GlobalUnlock(block);
    ::GlobalFree(block);
    return static_cast<int>(result);
}

// The check box is left out, so it can be ticked while the buttons are still disabled.
void CXDialogTemplate::SetButtonsEnabled(HWND hwnd, bool enabled)
{
    for (int i = 0; i < m_header.cdit; ++i) {
        if (m_items[i]->m_classOrdinal == 0x80 && m_items[i]->m_item.id != kIdCheckBox)
            ::EnableWindow(::GetDlgItem(hwnd, m_items[i]->m_item.id), enabled);
    }
}

// Sets up what the template does not carry: position, fonts, focus, the icon and the timers. It
// runs inside WM_INITDIALOG, before the box takes input.
void CXDialogTemplate::OnInit(HWND hwnd)
{
    // the template puts the box in the screen's corner: it goes over its
    // owner, or the middle of the screen while the owner is hidden
    CWnd::FromHandle(hwnd)->CenterWindow();
    const WPARAM font = reinterpret_cast<WPARAM>(m_font);
    ::SendDlgItemMessageA(hwnd, kIdMessageStatic, WM_SETFONT, font, 0);
    for (int i = 0; i < m_header.cdit; ++i) {
        if (m_items[i]->m_classOrdinal == 0x80)
            ::SendDlgItemMessageA(hwnd, m_items[i]->m_item.id, WM_SETFONT, font, 0);
    }
    ::CheckDlgButton(hwnd, kIdCheckBox, BST_UNCHECKED);
    const HMENU systemMenu = ::GetSystemMenu(hwnd, FALSE);
    // The close command is greyed together with the buttons, as it would otherwise offer a way out
    // during the waiting period. OnTimer undoes both.
    if (m_disabledPeriod > 0) {
        SetButtonsEnabled(hwnd, false);
        ::EnableMenuItem(systemMenu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    }
    ::SetFocus(::GetDlgItem(hwnd, static_cast<int>(m_defaultId)));
    // Without a cancel option OnCommand ignores IDCANCEL, so the close command would do nothing
    // and stays greyed for as long as the box is open.
    if ((m_options & (kOptionCancelIsCancel | kOptionCancelIsOk)) == 0)
        ::EnableMenuItem(systemMenu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    // The icon handle is stored before the procedure is exchanged, because the new procedure reads
    // it when it paints.
    if (const HWND iconStatic = ::GetDlgItem(hwnd, kIdIconStatic)) {
        ::SetWindowLongPtrA(iconStatic, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_icon));
        ::SetWindowLongPtrA(iconStatic, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MessageBoxIconProc));
    }
    if (m_type & MB_TOPMOST)
        ::SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (m_type & MB_SETFOREGROUND)
        ::SetForegroundWindow(hwnd);
    if (m_timeout > 0) {
        m_countdownRunning = true;
        UiSetTimer(hwnd, kCountdownTimer, 1000);
    }
    if (m_disabledPeriod > 0)
        UiSetTimer(hwnd, kDisabledTimer, static_cast<UINT>(m_disabledPeriod) * 1000);
}

// Harmless to call repeatedly, which matters as every command and every click on the box comes
// through here. The caption is put back only if a tick has already changed it.
void CXDialogTemplate::StopCountdown(HWND hwnd)
{
    if (!m_countdownRunning)
        return;
    // Cleared as well as killing the timer: a WM_TIMER already queued may still arrive, and
    // OnTimer drops it by this flag.
    m_countdownRunning = false;
    UiKillTimer(hwnd, kCountdownTimer);
    if (m_defaultTextSaved)
        ::SetDlgItemTextA(hwnd, static_cast<int>(m_defaultId), m_defaultText);
}

// With a timeout of 3 the ticks show "OK = 3", "OK = 2" and "OK = 1", and the fourth one answers,
// so the box closes after about four seconds. That answer is sent to the box itself and does not
// depend on the button being enabled.
void CXDialogTemplate::OnTimer(HWND hwnd, UINT_PTR id)
{
    if (id == kCountdownTimer) {
        if (!m_countdownRunning)
            return;
        if (m_timeout <= 0) {
            StopCountdown(hwnd);
            ::SendMessageA(hwnd, WM_COMMAND, static_cast<WPARAM>(m_defaultId | kMbTimedOut), 0);
            return;
        }
        const HWND button = ::GetDlgItem(hwnd, static_cast<int>(m_defaultId));
        // Saved once, before the first change. Read again on a later tick, the caption would grow
        // to "OK = 3 = 2".
        if (!m_defaultTextSaved) {
            char saved[100] = {};
            ::GetWindowTextA(button, saved, static_cast<int>(sizeof saved));
            m_defaultText = saved;
            m_defaultTextSaved = true;
        }
        CString text;
        text.Format("%s = %d", static_cast<LPCSTR>(m_defaultText), m_timeout);
        ::SetWindowTextA(button, text);
        --m_timeout;
    } else if (id == kDisabledTimer) {
        // The period ends once, so the timer is stopped at its first tick.
        UiKillTimer(hwnd, kDisabledTimer);
        SetButtonsEnabled(hwnd, true);
        // Only a box that can be cancelled gets its close command back; for the others OnInit
        // greyed it for good.
        if (m_options & (kOptionCancelIsCancel | kOptionCancelIsOk))
            ::EnableMenuItem(::GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
        ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
}

// Report, help and the check box leave the box open, though they too stop the countdown. A button
// that ends it through the last lines has its answer stored first.
void CXDialogTemplate::OnCommand(HWND hwnd, WPARAM wParam)
{
    StopCountdown(hwnd);
    const UINT id = LOWORD(wParam);
    switch (id) {
    case kIdReport:
        if (m_reportCallback != nullptr)
            m_reportCallback(m_message, m_reportData);
        return;
    case kIdCheckBox:
        return;
    case kIdHelpButton: {
        char path[MAX_PATH] = {};
        ::GetModuleFileNameA(nullptr, path, MAX_PATH);
        CString helpFile = path;
        // The help file is expected beside the program under the same name: C:\Tools\a.exe leads
        // to C:\Tools\a.hlp.
        const int dot = helpFile.ReverseFind('.');
        if (dot >= 0)
            helpFile = helpFile.Left(dot);
        helpFile += ".hlp";
        g_helpCaller.load()(hwnd, helpFile, m_helpContext != 0 ? HELP_CONTEXT : HELP_PARTIALKEY,
                            m_helpContext != 0 ? m_helpContext : reinterpret_cast<ULONG_PTR>(""));
        return;
    }
    // Ends the box before the check box is read or the profile written, so a cancel is never
    // remembered, and it carries no timed-out flag either. In a plain OK box Escape arrives here
    // and returns IDOK.
    case IDCANCEL:
        if (m_options & kOptionCancelIsCancel)
            ::EndDialog(hwnd, IDCANCEL);
        else if (m_options & kOptionCancelIsOk)
            ::EndDialog(hwnd, IDOK);
        return;
    case 8:
        return;
    default:
        break;
    }
    // A click has notification code 0. The countdown's command has its flag above the low word,
    // where the id is read, so its code is not 0 and it passes by the flag instead.
    if (HIWORD(wParam) != BN_CLICKED && (wParam & kMbTimedOut) == 0)
        return; // other notifications of a button
    // Stored whether or not the check box is ticked, but only a value with a remember flag is used
    // later. An unticked answer therefore overwrites a kept one, and the question is asked again.
    UINT value = static_cast<UINT>(id) | (static_cast<UINT>(wParam) & kMbTimedOut);
    if (::IsDlgButtonChecked(hwnd, kIdCheckBox) == BST_CHECKED) {
        if (m_options & kOptionCheckAsk)
            value |= kMbDontAskAgain;
        else if (m_options & kOptionCheckTell)
            value |= kMbDontTellAgain;
        else if (m_options & kOptionCheckShow)
            value |= kMbDontShowAgain;
    }
    // an empty name is a name too (the key's unnamed value), shared by every box given it
    if (CWinApp* app = AfxGetApp())
        app->WriteProfileInt(kSection, m_memoryName, static_cast<int>(value));
    ::EndDialog(hwnd, static_cast<INT_PTR>(static_cast<int>(value)));
}

// Messages that arrive before WM_INITDIALOG find no object in the user data, hence the null tests.
// The pointer is stored before OnInit runs, so messages sent during it already reach the object.
INT_PTR CALLBACK CXDialogTemplate::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<CXDialogTemplate*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (message) {
    case WM_INITDIALOG:
        ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, lParam);
        reinterpret_cast<CXDialogTemplate*>(lParam)->OnInit(hwnd);
        // FALSE keeps the focus that OnInit gave to the default button; TRUE would let Windows
        // choose the control.
        return FALSE;
    case WM_TIMER:
        if (self != nullptr)
            self->OnTimer(hwnd, wParam);
        return TRUE;
    // A click on the box or its title bar shows that someone is there and ends the countdown.
    // FALSE leaves the click to its normal handling, such as dragging the box.
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
        if (self != nullptr)
            self->StopCountdown(hwnd);
        return FALSE;
    case WM_COMMAND:
        if (self != nullptr)
            self->OnCommand(hwnd, wParam);
        return TRUE;
    case WM_DESTROY:
        if (self != nullptr) {
            UiKillTimer(hwnd, kCountdownTimer);
            UiKillTimer(hwnd, kDisabledTimer);
        }
        return FALSE;
    default:
        return FALSE;
    }
}

int ShowMessageBoxMemory(HWND parent, LPCSTR memoryName, LPCSTR textOrId, LPCSTR caption, UINT type,
                         const MessageBoxParams* params)
{
    if (parent == nullptr)
        parent = ::GetLastActivePopup(::GetActiveWindow());
    // An error that is also system-modal goes to the plain Windows box, with only the low 16 bits
    // of the type. It has no memory, countdown or custom buttons.
    if ((type & 0xF0) == MB_ICONERROR && (type & MB_SYSTEMMODAL)) {
        CString text = IS_INTRESOURCE(textOrId) ? CString() : CString(textOrId != nullptr ? textOrId : "");
        return ::MessageBoxA(parent, text, caption, type & 0x0000FFFF);
    }
    if (caption == nullptr || caption[0] == '\0')
        caption = "Error";
    MessageBoxParams copy = params != nullptr ? *params : MessageBoxParams();

    // A kept answer is returned without showing anything, with its remember flag still set, so
    // callers must mask the flags off before comparing it with a button id. A missing entry reads
    // as 0 and the box is shown.
    if ((type & kMbRememberMask) != 0) {
        if (CWinApp* app = AfxGetApp()) {
            const UINT kept = app->GetProfileInt(kSection, memoryName != nullptr ? memoryName : "", 0);
            if (kept & kMbRememberMask)
                return static_cast<int>(kept);
        }
    }
    // 999 is kept, while 1000 becomes 10 seconds. Zero or less means no countdown.
    if (copy.timeout > 999)
        copy.timeout = 10;
    if (copy.disabledPeriod > 999)
        copy.disabledPeriod = 10;

    // Lives on the stack through the whole modal loop, which DialogProc relies on, since the
    // window holds only a pointer to it.
    CXDialogTemplate box(parent, memoryName, textOrId, caption, type, copy);
    if ((type & kMbNoSound) == 0)
        ::MessageBeep(type & 0xF0);
    return box.DoModal();
}
