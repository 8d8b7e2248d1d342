// Where the skin comes from, as the user chooses it from the window's pop-up
// menu in skin editing mode, and the skin applied again on request.
#include "mainwnd/CommandsArea.h"

#include "mainwnd/MainProfile.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowRes.h"
#include "skin/SkinDialog.h"
#include "skin/SkinSelectDlg.h"

namespace {

// The dialog edits the window's choice through this; its Apply stores and
// applies it at once.
class CWindowSkinOwner final : public ISkinSelectionOwner
{
public:
    CWindowSkinOwner(CWnd& window, const CCommandsArea::TLinks& links) : m_window(window), m_links(links) {}

    CWnd* OwnerWindow() override { return &m_window; }
    CString GetSkinPath() override { return Choice().path; }
    int GetSkinSource() override { return Choice().source; }
    int GetInternalSkin() override { return Choice().internalSkin; }
    void SetSkinChoice(const CString& path, int source, int internalSkin) override
    {
        m_links.setSkinChoice(path, source, internalSkin);
    }
    void ApplySkin(bool keepPlacement, bool reload) override { m_links.applySkin(keepPlacement, reload); }

private:
    struct TChoice
    {
        CString path;
        int source = 0;
        int internalSkin = 0;
    };
    TChoice Choice()
    {
        TChoice choice;
        m_links.skinChoice(choice.path, choice.source, choice.internalSkin);
        return choice;
    }

    CWnd& m_window;
    const CCommandsArea::TLinks& m_links;
};

} // namespace

void CCommandsArea::OnSelectSkin()
{
    CWindowSkinOwner owner(m_site.Window(), m_links);
    CSelectSkinDlg dialog(&owner);
    CString path;
    int source = 0, internalSkin = 0;
    m_links.skinChoice(path, source, internalSkin);
    dialog.m_path = path;
    dialog.m_source = source;
    dialog.m_internalSkin = internalSkin;
    if (dialog.DoModal() != IDOK)
        return;
    // Apply may have taken the same choice already: the look is redone only
    // for a choice the window does not show yet
    m_links.skinChoice(path, source, internalSkin);
    const bool changed =
        dialog.m_path != path || dialog.m_source != source || dialog.m_internalSkin != internalSkin;
    m_links.setSkinChoice(dialog.m_path, dialog.m_source, dialog.m_internalSkin);
    CMainProfile& profile = m_site.Profile();
    profile.WriteText("ActiveSkin", "sSkinSource", dialog.m_path);
    profile.WriteInt("ActiveSkin", "iSkinSource", dialog.m_source);
    profile.WriteInt("ActiveSkin", "iInternalSkin", dialog.m_internalSkin);
    if (changed)
        m_links.applySkin(true, false);
}

bool CCommandsArea::SkinChoiceCommand(UINT id)
{
    switch (id) {
    case ID_MAIN_SELECT_SKIN:
        OnSelectSkin();
        return true;
    case ID_MAIN_REACTIVATE_SKIN:
        m_links.applySkin(true, false);
        m_site.BringToFront();
        return true;
    default:
        return false;
    }
}
