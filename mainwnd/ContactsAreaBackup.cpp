// The contact list backed up to a file and restored from one: the commands ask
// for the file, the worker writes or reads it on its own thread, and its
// outcome comes back here. A restored messenger list holds e-mail addresses;
// the import dialog's restore run finds and adds the users behind them.
#include "mainwnd/ContactsArea.h"

#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "contacts/ContactsBackup.h"
#include "dialogs/contacts/ImportContactsDlg.h"
#include "dialogs/contacts/ProgramContactShell.h"
#include "kernel/Registry.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "skin/SkinDialog.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <commdlg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace main_ids;

namespace {

enum EOutcome
{
    kRestoredNothing = CContactsBackup::kRestoredNothing,
    kRestoredContacts = CContactsBackup::kRestoredContacts,
    kRestoredEmails = CContactsBackup::kRestoredEmails,
    kBackupWritten = CContactsBackup::kBackupWritten,
    kRestoreFailed = CContactsBackup::kRestoreFailed,
    kBackupFailed = CContactsBackup::kBackupFailed,
};
constexpr int kStopRestore = 1;
constexpr int kStopBackup = 2;

// The name proposed in the file dialog: the user's, without what a file name
// cannot hold.
CString ProposedFileName(CString name)
{
    for (int i = 0; i < name.GetLength(); ++i)
        if (strchr("\\/:*?\"<>|", name[i]) || static_cast<unsigned char>(name[i]) < 32)
            name.SetAt(i, '_');
    return name;
}

bool ChooseContactsFile(HWND owner, bool save, const CString& proposed, CString& path)
{
    char file[MAX_PATH] = {};
    lstrcpynA(file, proposed, MAX_PATH);
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter =
        "VCard Files (*.vcf)\0*.vcf\0Voip contacts (*.tlk)\0*.tlk\0Messenger contacts (*.ctt)\0*.ctt\0\0";
    dialog.lpstrFile = file;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrDefExt = "vcf";
    dialog.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    if (!(save ? ::GetSaveFileNameA(&dialog) : ::GetOpenFileNameA(&dialog)))
        return false;
    path = file;
    return true;
}

// The extension of the path's file name, without its dot.
CString ExtensionOf(const CString& path)
{
    const int slash = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
    const int dot = path.ReverseFind('.');
    return dot > slash ? path.Mid(dot + 1) : CString();
}

} // namespace

// What the worker reaches: the kernel's contact list, the registry and the
// texts, the own record. Also the owner of the restore's import dialog.
class CContactsArea::CBackup final : public IContactsBackupHost, public IContactOwner
{
public:
    explicit CBackup(CContactsArea& area) : m_area(area), m_worker(this) {}
    ~CBackup() override
    {
        m_worker.Stop(0);
        if (m_restoreDialog && m_restoreDialog->m_hWnd)
            m_restoreDialog->DestroyWindow();
    }

    CContactsBackup& Worker() { return m_worker; }
    CImportContactsDlg* RestoreDialogIfMade() { return m_restoreDialog.get(); }

    // The import dialog of the restore, made on first use.
    CImportContactsDlg& RestoreDialog()
    {
        if (!m_restoreDialog)
            m_restoreDialog = std::make_unique<CImportContactsDlg>(
                &m_area.m_site.Window(), TContactLinks{&m_area.m_kernel.DialogLink(), &m_shell, this},
                m_area.m_kernel.ImportKernel());
        return *m_restoreDialog;
    }

    // --- IContactsBackupHost
    bool Exists(const CString& key, int type, CContactRecord* contact) override
    {
        return m_area.m_kernel.ContactExists(key, type, contact);
    }
    bool GetFirst(CContactRecord* contact) override { return m_area.m_kernel.FirstContact(contact); }
    bool GetNext(CContactRecord* contact) override { return m_area.m_kernel.NextContact(contact); }
    bool AddContact(HWND owner, UINT message, std::uint16_t* transaction, CContactRecord* contact) override
    {
        return contact && m_area.m_kernel.AddContact(owner, message, transaction, *contact);
    }
    CString RegReadString(HKEY root, const CString& path, const CString& name,
                          const CString& defaultValue) override
    {
        return ::RegReadString(root, path, name, defaultValue);
    }
    void RegWriteString(HKEY root, const CString& path, const CString& name, const CString& value) override
    {
        ::RegWriteString(root, path, name, value);
    }
    CString LoadTranslatedString(UINT id) override { return LoadTranslatedText(id); }
    void GetOwnRecord(CContactRecord* record) override
    {
        if (record)
            *record = OwnRecord();
    }

    // --- IContactOwner: the restore run adds users itself; the rest belongs
    // to other dialogs
    EAddContactHint TakeAddContactHint() override { return EAddContactHint::None; } // add dialog's only
    int GetCurrentCountry() override { return int(OwnRecord().m_country); }
    void OnAddContactAnswer(WPARAM, LPARAM lParam) override
    {
        delete reinterpret_cast<CVoipSignalingMessageV2*>(lParam);
    }
    bool SendContactRequest(const CContactRecord&) override { return false; } // card's, results' only
    void ShowProfile(CWnd*, const CContactRecord*, bool) override {} // asked by the search results only
    bool IsProfileVisible() override { return false; }               // asked by the search results only
    void InviteAddress(const CString&) override {}      // asked by the search and add dialogs only
    void StartCall(const CString&) override {}          // asked by the profile card only
    void CallContact(const CContactRecord&) override {} // asked by the search results only
    CContactRecord GetOwnRecord() override { return OwnRecord(); }
    void EndChildDialog() override { m_area.EndProfileCard(); }
    void RequestDisplayPicture(const CString&) override {} // asked by the profile card only

private:
    CContactRecord OwnRecord()
    {
        return m_area.m_links.ownProfile ? m_area.m_links.ownProfile() : CContactRecord();
    }

    CContactsArea& m_area;
    CProgramContactShell m_shell;
    std::unique_ptr<CImportContactsDlg> m_restoreDialog;
    // last: its threads use the members above until it has stopped them
    CContactsBackup m_worker;
};

void CContactsArea::RetranslateRestoreDialog()
{
    if (CImportContactsDlg* dialog = m_backup ? m_backup->RestoreDialogIfMade() : nullptr)
        dialog->ApplyLanguage();
}

void CContactsArea::PrepareContactsBackup()
{
    if (!m_backup)
        m_backup = std::make_shared<CBackup>(*this);
}

void CContactsArea::OnBackupCommand(bool backup)
{
    CString user = m_kernel.CurrentUserName();
    if (user.IsEmpty())
        user = m_site.Settings().userName;
    CString path;
    const CString proposed = ProposedFileName(user);
    const bool chosen = m_backupHooks.chooseFile ? m_backupHooks.chooseFile(backup, proposed, path)
                                                 : ChooseContactsFile(WindowHandle(), backup, proposed, path);
    if (!chosen || path.IsEmpty())
        return;
    PrepareContactsBackup();
    m_backup->Worker().Start(WindowHandle(), kBackupResultMessage,
                             backup ? CContactsBackup::kModeBackup : CContactsBackup::kModeRestore, path,
                             ExtensionOf(path));
}

void CContactsArea::OnBackupResult(WPARAM code, LPARAM data)
{
    // The restore's add requests answer on the same message, with their
    // transaction number in the high word; the contact list follows the
    // service's own contact messages, so only the answer's copy goes.
    if (HIWORD(code) != 0) {
        delete reinterpret_cast<CVoipSignalingMessageV2*>(data);
        return;
    }
    // Only the failures hand over a text of their own; the e-mail list of a
    // restored messenger list stays the worker's.
    std::unique_ptr<CString> text;
    if (code == kRestoreFailed || code == kBackupFailed)
        text.reset(reinterpret_cast<CString*>(data));
    if (!m_backup)
        return;
    CContactsBackup& worker = m_backup->Worker();
    switch (int(code)) {
    case kRestoredNothing:
    case kRestoredContacts:
        worker.Stop(kStopRestore);
        break;
    case kRestoredEmails: {
        std::vector<CString> addresses;
        if (const auto* list = reinterpret_cast<const CStringArray*>(data))
            for (int i = 0; i < list->GetSize(); ++i)
                addresses.push_back(list->GetAt(i));
        worker.Stop(kStopRestore);
        if (!addresses.empty()) {
            CImportContactsDlg& dialog = m_backup->RestoreDialog();
            dialog.ShowMode(CImportContactsDlg::RestoreHidden);
            dialog.ProcessSourceResult(addresses);
        }
        break;
    }
    case kBackupWritten:
        worker.Stop(kStopBackup);
        break;
    case kRestoreFailed:
    case kBackupFailed:
        worker.Stop(code == kRestoreFailed ? kStopRestore : kStopBackup);
        if (text && !text->IsEmpty())
            AppMessageBox(WindowHandle(), *text, "File open error", MB_OK | MB_ICONERROR);
        break;
    default:
        break;
    }
}
