#pragma once
// CContactsBackup: writes the contact list to a contacts file and adds the
// contacts of such a file back to the account, each on a thread of its own,
// and registers the system's contacts file type (".tlk") with the shell.
//
// A backup is written beside the chosen file and replaces it only when it is
// complete. A restore reads files in the code page, in UTF-8 or UTF-16 (with
// a byte-order mark) and with any line ends, and vCards of other programs; it
// fails when the file ends inside a card and when a contact could not be
// sent (logged off).
//
// One instance, a member of the main window. Start and Stop are called on the
// main window's thread; the outcome comes back to the owner window with one
// SendNotifyMessage (wParam the outcome code, lParam its payload):
//   0 restore added nothing, 1 restore sent add requests, 2 a messenger list
//   held e-mail contacts (lParam: this object's own e-mail list, valid until
//   the next restore starts; not to be freed), 3 backup written,
//   4 restore failed and 5 backup failed (lParam: a heap CString the
//   receiver deletes).
// At most one thread per direction; a restore and a backup may run at once.
// m_lock guards the statuses and the e-mail list, and is held while an
// outcome is sent. Each direction keeps its own status and its own copy of
// the file's path and extension, so a backup started during a restore cannot
// change what the restore reports or reads; a backup works on a copy of the
// own record taken before it starts.

#include "contacts/ContactFileCodec.h"
#include "contacts/ContactsBackupHost.h"
#include "framework/String.h"
#include "framework/StringArray.h"
#include "framework/Sync.h"
#include "kernel/ContactRecord.h"

#include <windows.h>

#include <atomic>
#include <string>

class CContactsBackup
{
public:
    enum EMode
    {
        kModeRestore = 1,
        kModeBackup = 2,
    };
    enum EOutcome
    {
        kRestoredNothing = 0,
        kRestoredContacts = 1,
        kRestoredEmails = 2,
        kBackupWritten = 3,
        kRestoreFailed = 4,
        kBackupFailed = 5,
    };
    // Limits past which a file counts as corrupt.
    static constexpr int kMaxEntries = 1000;
    static constexpr int kMaxLinesPerEntry = 50;
    // String-table text of a failure: "Failed opening file, error:%s".
    static constexpr UINT kFailureTextId = 336;
    // String-table text of a restore that could send nothing more because
    // the client is not logged on.
    static constexpr UINT kNotLoggedOnTextId = 1791;
    // How long Stop waits for a worker it has asked to end.
    static constexpr DWORD kStopWaitMs = 10000;

    // Registers the file type when the shell has none for ".tlk". The host
    // stays the caller's and must outlive this object.
    explicit CContactsBackup(IContactsBackupHost* host);
    CContactsBackup(const CContactsBackup&) = delete;
    CContactsBackup& operator=(const CContactsBackup&) = delete;
    // Waits for both threads.
    ~CContactsBackup();

    // Mode 1 restores the file, mode 2 backs the list up to it; other modes
    // only keep the arguments. The extension comes without its dot and is
    // compared without regard to case. `unused` is kept and not used.
    void Start(HWND owner, UINT message, int mode, const CString& path, const CString& extension,
               UINT_PTR unused = 0);
    // 1 the restore thread, 2 the backup thread, 0 both: a worker still
    // running is asked to end (a restore keeps what it sent, a backup leaves
    // the file as it was) and waited for up to kStopWaitMs; an ended one is
    // forgotten. False when one has not ended in that time (it stays known,
    // to be stopped again). A new Start of the same direction waits for the
    // old worker to finish its work.
    bool Stop(int which);
    void SetStopWait(DWORD milliseconds) { m_stopWaitMs = milliseconds; }

    // Pause after each entry that may send an add request, so that a long
    // file does not flood the connection (5 ms).
    void SetEntryPause(DWORD milliseconds) { m_entryPauseMs = milliseconds; }

private:
    struct TJob
    {
        HWND owner = nullptr;
        UINT message = 0;
        CString path;
        CString extension;
    };
    enum class EFormat
    {
        Other,
        VCard,
        Xml,
        Messenger,
    };

    static unsigned __stdcall RestoreThread(void* self);
    static unsigned __stdcall BackupThread(void* self);
    static EFormat FormatOf(const CString& extension);

    void RegisterFileType();
    static void Join(void** thread);
    bool ReadContactsFile(const CString& path, std::string* bytes, CString* reason);
    void Restore();
    void Backup();
    bool WriteBackup(const TJob& job, CString* error);
    CString FailureText(const CString& reason);
    void SetStatus(int* status, int value);
    // Sends the outcome under the lock; 4 and 5 take the failure text, 2 the
    // e-mail list.
    void SendOutcome(const TJob& job, const int* status, const CString& reason);
    void SendOutcomeText(const TJob& job, const int* status, const CString& text);

    IContactsBackupHost* m_host;
    CContactFileCodec m_codec;
    CCriticalSection m_lock;
    CStringArray m_emails;                  // guarded by m_lock
    int m_restoreStatus = kRestoredNothing; // guarded by m_lock
    int m_backupStatus = kRestoredNothing;  // guarded by m_lock
    TJob m_restoreJob;                      // written by Start while no restore runs
    TJob m_backupJob;                       // written by Start while no backup runs
    CContactRecord m_ownRecord;             // the backup's copy, taken by Start
    UINT_PTR m_unused = 0;
    DWORD m_entryPauseMs = 5;
    DWORD m_stopWaitMs = kStopWaitMs;
    std::atomic<bool> m_stopRestore{false};
    std::atomic<bool> m_stopBackup{false};
    void* m_restoreThread = nullptr;
    void* m_backupThread = nullptr;
};
