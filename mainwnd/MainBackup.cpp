// The contact list backed up to a file and restored from one: the commands ask
// for the file, the worker writes or reads it on its own thread, and its
// outcome comes back here. A restored messenger list holds e-mail addresses;
// the import dialog's restore run finds and adds the users behind them.
#include "mainwnd/TalvaneDlg.h"

#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "contacts/ContactsBackup.h"
#include "dialogs/contacts/ImportContactsDlg.h"
#include "dialogs/contacts/KernelContactLink.h"
#include "dialogs/contacts/ProgramContactShell.h"
#include "kernel/Kernel.h"
#include "kernel/Registry.h"
#include "mainwnd/MainWindowRes.h"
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

// What the worker reaches: the program's kernel, its registry and texts, the
// window's own record. Also the owner of the restore's import dialog.
class CMainBackup final : public IContactsBackupHost, public IContactOwner
{
public:
    explicit CMainBackup(CTalvaneDlg& window)
        : m_window(window), m_contactKernel(CKernel::GetInstance()), m_worker(this)
    {
    }
    ~CMainBackup() override
    {
        m_worker.Stop(0);
        if (m_restoreDialog && m_restoreDialog->m_hWnd)
            m_restoreDialog->DestroyWindow();
    }

    CContactsBackup& Worker() { return m_worker; }

    // The import dialog of the restore, made on first use.
    CImportContactsDlg& RestoreDialog()
    {
        if (!m_restoreDialog)
            m_restoreDialog = std::make_unique<CImportContactsDlg>(
                &m_window, TContactLinks{&m_contactKernel, &m_shell, this}, &CKernel::GetInstance());
        return *m_restoreDialog;
    }

    // --- IContactsBackupHost
    bool Exists(const CString& key, int type, CContactRecord* contact) override
    {
        CKernel& kernel = CKernel::GetInstance();
        return kernel.IsStarted() && kernel.GetContactList().Exists(key, type, contact);
    }
    bool GetFirst(CContactRecord* contact) override
    {
        CKernel& kernel = CKernel::GetInstance();
        return kernel.IsStarted() && kernel.GetContactList().GetFirst(contact);
    }
    bool GetNext(CContactRecord* contact) override
    {
        CKernel& kernel = CKernel::GetInstance();
        return kernel.IsStarted() && kernel.GetContactList().GetNext(contact);
    }
    bool AddContact(HWND owner, UINT message, std::uint16_t* transaction, CContactRecord* contact) override
    {
        CKernel& kernel = CKernel::GetInstance();
        return contact && kernel.IsStarted() && kernel.AddContact(owner, message, transaction, *contact);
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
            *record = m_window.OwnProfile();
    }

    // --- IContactOwner: the restore run adds users itself; the rest belongs
    // to other dialogs
    EAddContactHint TakeAddContactHint() override { return EAddContactHint::None; } // add dialog's only
    int GetCurrentCountry() override { return int(m_window.OwnProfile().m_country); }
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
    CContactRecord GetOwnRecord() override { return m_window.OwnProfile(); }
    void EndChildDialog() override { m_window.EndProfileCard(); }
    void RequestDisplayPicture(const CString&) override {} // asked by the profile card only

private:
    CTalvaneDlg& m_window;
    CKernelContactLink m_contactKernel;
    CProgramContactShell m_shell;
    std::unique_ptr<CImportContactsDlg> m_restoreDialog;
    // last: its threads use the members above until it has stopped them
    CContactsBackup m_worker;
};

void CTalvaneDlg::PrepareContactsBackup()
{
    if (!m_backup)
        m_backup = std::make_shared<CMainBackup>(*this);
}

void CTalvaneDlg::OnContactsBackupCommand(bool backup)
{
    CString user;
    if (CKernel& kernel = CKernel::GetInstance(); kernel.IsStarted())
        user = kernel.GetCurrentUserName();
    if (user.IsEmpty())
        user = m_settings.userName;
    CString path;
    const CString proposed = ProposedFileName(user);
    const bool chosen = m_backupHooks.chooseFile ? m_backupHooks.chooseFile(backup, proposed, path)
                                                 : ChooseContactsFile(m_hWnd, backup, proposed, path);
    if (!chosen || path.IsEmpty())
        return;
    PrepareContactsBackup();
    m_backup->Worker().Start(m_hWnd, kBackupResultMessage,
                             backup ? CContactsBackup::kModeBackup : CContactsBackup::kModeRestore, path,
                             ExtensionOf(path));
}

bool CTalvaneDlg::BackupMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message != kBackupResultMessage)
        return false;
    OnContactsBackupResult(wParam, lParam);
    result = 0;
    return true;
}

void CTalvaneDlg::OnContactsBackupResult(WPARAM code, LPARAM data)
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
            AppMessageBox(m_hWnd, *text, "File open error", MB_OK | MB_ICONERROR);
        break;
    default:
        break;
    }
}
