/*
 * Turns a click on one of twelve skinned buttons into a dial character and passes it to the host.
 * The control id is the shared key: KeyOfControl and ToolTipOfControl both work from its offset to
 * the first button. OnCommand filters clicks through that mapping before OnKeyButton calls the
 * host. Keyboard input takes a separate path through PreTranslateMessage, where the host may
 * consume a key press. Tooltip texts are not stored with the buttons but fetched in OnNotify when
 * the tooltip asks.
 */
#include "panes/ChildDlgNumpad.h"

#include "controls/WindowTranslation.h"
#include "panes/HistoryPanesHost.h"
#include "panes/HistoryPanesRes.h"
#include "panes/PaneTexts.h"
#include "skin/SkinFormat.h"

namespace {

// The lookups below are plain offset arithmetic, so the ids from this one to the hash key must
// stay consecutive: the ten digits in rising order, then asterisk, then hash.
constexpr UINT kFirstKey = IDC_HP_KEY_0;
constexpr UINT kLastKey = IDC_HP_KEY_HASH;
// Bound in the skin's order: 1 to 9, 0, asterisk, hash.
constexpr struct
{
    const char* element;
    UINT control;
} kKeys[] = {{"numpad.1", 1004}, {"numpad.2", 1005}, {"numpad.3", 1006},        {"numpad.4", 1007},
             {"numpad.5", 1008}, {"numpad.6", 1009}, {"numpad.7", 1010},        {"numpad.8", 1011},
             {"numpad.9", 1012}, {"numpad.0", 1003}, {"numpad.asterisk", 1013}, {"numpad.hash", 1014}};
// Tooltips of the keys by offset: "The '0' digit", "The '1' digit" ... the hash.
constexpr unsigned kToolTips[12] = {214, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267};
// Long translated texts wrap only at their own line breaks.
constexpr int kMaxTipWidth = 10000;

} // namespace

BEGIN_MESSAGE_MAP(CChildDlgNumpad, CSkinDialog)
ON_WM_CLOSE()
END_MESSAGE_MAP()

CChildDlgNumpad::CChildDlgNumpad(CWnd* parent) : CSkinDialog(IDD_HP_NUMPAD, false, parent) {}

CChildDlgNumpad::~CChildDlgNumpad()
{
    if (m_toolTip.m_hWnd != nullptr)
        m_toolTip.DestroyWindow();
    if (m_hWnd != nullptr)
        DestroyWindow();
}

char CChildDlgNumpad::KeyOfControl(UINT id)
{
    if (id < kFirstKey || id > kLastKey)
        return 0;
    // Control 1007 gives offset 4 and '4', and 1013 gives offset 10 and '*'; after the range
    // check, 11 is the one offset left for '#'.
    const UINT offset = id - kFirstKey;
    return offset < 10 ? static_cast<char>('0' + offset) : offset == 10 ? '*' : '#';
}

unsigned CChildDlgNumpad::ToolTipOfControl(UINT id)
{
    return id >= kFirstKey && id <= kLastKey ? kToolTips[id - kFirstKey] : 0;
}

void CChildDlgNumpad::LoadSkinImages(CSkinManager& manager)
{
    GetImageList().LoadFromSkin(manager, this, "skin/view/view", "numpad");
}

BOOL CChildDlgNumpad::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    BindSkinControl(kSkinStatic, "numpad.info", IDC_HP_NUMPAD_INFO);
    for (const auto& key : kKeys)
        BindSkinControl(kSkinButton, key.element, key.control);
    if (m_toolTip.Create(this, TTS_ALWAYSTIP)) {
        m_toolTip.Activate(TRUE);
        m_toolTip.SetMaxTipWidth(kMaxTipWidth);
        for (const auto& key : kKeys)
            if (CWnd* button = GetDlgItem(key.control))
                m_toolTip.AddTool(button, LPSTR_TEXTCALLBACKA, nullptr, 0);
    }
    return TRUE;
}

BOOL CChildDlgNumpad::PreTranslateMessage(MSG* message)
{
    if (m_toolTip.m_hWnd != nullptr && message->message >= WM_MOUSEFIRST && message->message <= WM_MOUSELAST)
        m_toolTip.RelayEvent(message);
    // A key press the host accepts stops here, so the focused control does not act on it as well.
    if (message->message == WM_KEYDOWN && m_host != nullptr && m_host->HandleDialKey(*message))
        return TRUE;
    return CSkinDialog::PreTranslateMessage(message);
}

BOOL CChildDlgNumpad::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    // BN_CLICKED is 0, the same high word a menu command carries, so the id must also belong to a
    // key.
    if (HIWORD(wParam) == BN_CLICKED && KeyOfControl(id) != 0) {
        OnKeyButton(id);
        return TRUE;
    }
    return CSkinDialog::OnCommand(wParam, lParam);
}

void CChildDlgNumpad::OnKeyButton(UINT id)
{
    const char key = KeyOfControl(id);
    if (key == 0 || m_host == nullptr)
        return;
    // the tone and the DTMF digit first, then the number box
    m_host->PressDialKey(key);
    m_host->AppendToNumber(CString(key));
}

BOOL CChildDlgNumpad::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header->code == TTN_NEEDTEXTA) {
        auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
        *result = 0;
        // idFrom holds a window handle only under this flag; otherwise it is a plain id that must
        // not be cast to one.
        if (!(info->uFlags & TTF_IDISHWND))
            return FALSE;
        const UINT id = static_cast<UINT>(::GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom)));
        m_toolTipText.Empty();
        if (const unsigned text = ToolTipOfControl(id))
            m_toolTipText = PaneText(text);
        info->lpszText = const_cast<char*>(m_toolTipText.GetString());
        return FALSE;
    }
    return CSkinDialog::OnNotify(wParam, lParam, result);
}
