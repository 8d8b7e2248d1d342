#pragma once
// CDisplayPictureDlg: the chooser "My Display Picture" over the user's own
// pictures (96 x 96 PNG files in the user's "My Display Pictures" folder):
// import, removal, preview; the chosen name goes back to the owner, who then
// adopts it (AdoptDisplayPicture). The default picture is written under the
// product's name every time the chooser is made, so it always comes back.
// GUI thread. Windows only.
#include <functional>
#include <string>

#include "controls/GdiImageCtrl.h"
#include "dialogs/account/AccountServices.h"
#include "framework/CommonCtrls.h"
#include "framework/Dialog.h"

class CDisplayPictureDlg : public CDialog
{
public:
    // folder: the own pictures folder; chooser: asks for an image file
    // ("" when the user cancels; the open-file dialog when empty).
    CDisplayPictureDlg(const std::string& folder, IAccountShell* shell,
                       std::function<std::string(HWND)> chooser = nullptr);
    ~CDisplayPictureDlg() override;

    // Preselected before the run, the choice after OK ("" with nothing selected).
    CString m_selectedName;

    BOOL OnInitDialog() override;
    void OnOK() override;

    // The list's names in their order (for the tests).
    std::vector<std::string> GetNames() const;

protected:
    afx_msg void OnBrowse();
    afx_msg void OnRemove();
    afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    int AddPicture(const CString& name);
    bool RemoveItem(const CString& name);
    int FindItem(const CString& name) const;
    void SelectItem(int index);
    void ShowPreview(const CString& name);
    void FitColumn();
    HWND List() const { return ::GetDlgItem(m_hWnd, 1098); }

    std::string m_folder;
    IAccountShell* m_shell;
    std::function<std::string(HWND)> m_chooser;
    HIMAGELIST m_images = nullptr;
    CGdiImageCtrl m_preview;
};

// What adopting a picture needs of the program.
class IPictureAdopter
{
public:
    virtual bool IsLoggedOn() = 0;
    virtual void SetMyDisplayPicture(const char* name) = 0; // stored and saved
    virtual void NotifyChatWindows() = 0;
    virtual void SendPictureChecksum(uint32_t sum) = 0;

protected:
    ~IPictureAdopter() = default;
};

// The owner's steps after the chooser's OK: logged on, the file readable and
// smaller than the limit, then the setting, the chat windows and the
// checksum. False, with the message shown, when any step refuses.
bool AdoptDisplayPicture(IPictureAdopter& adopter, IAccountShell& shell, HWND owner,
                         const std::string& folder, const CString& name);
