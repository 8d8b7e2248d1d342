// Where the skin comes from, as the user chooses it from the window's pop-up
// menu in skin editing mode, and the skin applied again on request.
#include "mainwnd/TalvaneDlg.h"

#include "mainwnd/MainWindowRes.h"
#include "skin/SkinSelectDlg.h"

namespace {

// The dialog edits the window's choice through this; its Apply stores and
// applies it at once.
class CWindowSkinOwner final : public ISkinSelectionOwner
{
public:
    explicit CWindowSkinOwner(CTalvaneDlg& window) : m_window(window) {}

    CWnd* OwnerWindow() override { return &m_window; }
    CString GetSkinPath() override { return m_window.SkinSource(); }
    int GetSkinSource() override { return m_window.SkinSourceType(); }
    int GetInternalSkin() override { return m_window.InternalSkin(); }
    void SetSkinChoice(const CString& path, int source, int internalSkin) override
    {
        m_window.SetSkinChoice(path, source, internalSkin);
    }
    void ApplySkin(bool keepPlacement, bool reload) override { m_window.ApplySkin(keepPlacement, reload); }

private:
    CTalvaneDlg& m_window;
};

} // namespace

void CTalvaneDlg::SetSkinChoice(const CString& path, int source, int internalSkin)
{
    m_skinSource = path;
    m_skinSourceType = source;
    m_internalSkin = internalSkin;
}

void CTalvaneDlg::OnSelectSkin()
{
    CWindowSkinOwner owner(*this);
    CSelectSkinDlg dialog(&owner);
    dialog.m_path = m_skinSource;
    dialog.m_source = m_skinSourceType;
    dialog.m_internalSkin = m_internalSkin;
    if (dialog.DoModal() != IDOK)
        return;
    // Apply may have taken the same choice already: the look is redone only
    // for a choice the window does not show yet
    const bool changed = dialog.m_path != m_skinSource || dialog.m_source != m_skinSourceType ||
                         dialog.m_internalSkin != m_internalSkin;
    SetSkinChoice(dialog.m_path, dialog.m_source, dialog.m_internalSkin);
    m_profile.WriteText("ActiveSkin", "sSkinSource", m_skinSource);
    m_profile.WriteInt("ActiveSkin", "iSkinSource", m_skinSourceType);
    m_profile.WriteInt("ActiveSkin", "iInternalSkin", m_internalSkin);
    if (changed)
        ApplySkin(true, false);
}

bool CTalvaneDlg::SkinChoiceCommand(UINT id)
{
    switch (id) {
    case ID_MAIN_SELECT_SKIN:
        OnSelectSkin();
        return true;
    case ID_MAIN_REACTIVATE_SKIN:
        ApplySkin(true, false);
        BringToFront();
        return true;
    default:
        return false;
    }
}
