#pragma once
// CSelectSkinDlg: where the skin comes from: the built-in skin, a skin
// archive or a skin folder. It edits the owner's three values (source, path,
// built-in index), stores them in the profile section "ActiveSkin" and has the
// owner apply the skin again on Apply; after OK the owner does that itself.
// Modal, on the GUI thread. The file and folder browsers are seams for tests.
#include "framework/Controls.h"
#include "framework/Dialog.h"

#include <functional>

// What the dialog needs of the main window.
class ISkinSelectionOwner
{
public:
    virtual CWnd* OwnerWindow() = 0;
    virtual CString GetSkinPath() = 0;
    virtual int GetSkinSource() = 0; // 0 built-in, 1 archive, 2 folder
    virtual int GetInternalSkin() = 0;
    virtual void SetSkinChoice(const CString& path, int source, int internalSkin) = 0;
    // Applies the chosen skin again (keep the window's place, no reload).
    virtual void ApplySkin(bool keepPlacement, bool reload) = 0;

protected:
    ~ISkinSelectionOwner() = default;
};

// The skins that come with the program: a folder of this name beside it.
inline constexpr const char* kSkinsFolder = "Skins";
// Where the file browser opens: the folder of the chosen skin while it is
// there, else the program's skins folder, else empty (the system's choice).
CString SkinFileStartFolder(const CString& path);

class CSelectSkinDlg : public CDialog
{
    DECLARE_DYNAMIC(CSelectSkinDlg)
public:
    // A browser answers the chosen path, or false when the user cancelled.
    using Browser = std::function<bool(CWnd* parent, const CString& start, CString* chosen)>;

    explicit CSelectSkinDlg(ISkinSelectionOwner* owner);
    void SetFileBrowser(Browser browser) { m_browseFile = std::move(browser); }
    void SetFolderBrowser(Browser browser) { m_browseFolder = std::move(browser); }

    CString m_path;
    int m_source = 0;
    int m_internalSkin = 0;

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnBuiltin();
    afx_msg void OnFromFile();
    afx_msg void OnFromFolder();
    afx_msg void OnListChanged();
    afx_msg void OnPathChanged();
    afx_msg void OnBrowseFile();
    afx_msg void OnBrowseFolder();
    afx_msg void OnApply();
    DECLARE_MESSAGE_MAP()

private:
    ISkinSelectionOwner* m_owner;
    CComboBox m_list;
    Browser m_browseFile, m_browseFolder;
};
