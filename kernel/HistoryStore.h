#pragma once
// CHistoryStore: the user's history of finished and missed calls (with their
// voicemail recordings), offline messages, SMS messages and click-to-call
// sessions. The kernel owns one; objects handed to it are its own from then
// on. In memory a table of numbered entries (ids count up from 0 in the order
// the entries are made, given afresh at every load); on disk one text file
// per user, History_<user>.dat in the per-user data folder, rewritten whole
// after every addition and every change of a read or heard mark:
//   FILEVERSION=2
//   ----------
//   TYPE=CALL | TYPE=QUEUEDMESSAGE | TYPE=SMS | TYPE=CLICK2CALL, then the
//   object's own record, for each entry in id order.
// Older files: version 1 (call records only, no version line), read and at
// once rewritten as version 2 after a copy of it is kept beside it
// ("History_<user>.dat.v1"); the file "<user>.dat" of earlier versions,
// moved to the new name once (see GetHistoryFilePath); and History_<user>.dat
// in the root folder of the current drive, where the first versions kept it:
// taken over when it is a plain file of its own (see CTakenOverFile) that the
// reader understands, its entries merged after the user's, and removed once
// they are written into the user's file, so that they are taken only once.
//
// The file is rewritten only when it was read completely and understood.
// Records the reader cannot take (a type it does not know, a call without its
// number, a line outside any record) are kept as they stood and written back
// in their place. A file that cannot be read (it cannot be opened, a read
// fails half-way) or understood (a version this program does not know, a
// damaged header) is left untouched: the entries made meanwhile go to a file
// beside it ("History_<user>.dat.new"), the user is told once, and the next
// load that understands the file merges that one into it. When the file
// beside cannot be read either, it is put aside too ("....new.damaged-<n>")
// and a new one begun.
//
// The user's file is read once per log-on of that user (a reconnect reads
// nothing again) and rewritten only once it was read: an entry made before
// the first read waits for it. Entries that cannot be written (a full disk, a
// read-only folder, a file another program holds) stay in memory and are
// written with the next entry, when the program retries its pending saves
// (framework/PendingSaves.h) and at the end; the file stays whole meanwhile.
//
// Lock: every operation takes the kernel lock, the file work included. The
// objects the getters return stay the store's and are valid, under that lock,
// until their entry is removed or the store cleared. Portable.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/PendingSaves.h"
#include "framework/String.h"
#include "kernel/HistoryRecords.h"
#include "kernel/KernelLock.h"
#include "kernel/StoreTrace.h"
#include "tables/MemDbs.h"
#include "tables/MemDbsKey.h"

class CQueuedMessage;
class CRecordFile;
class CTakenOverFile;

// One entry: its id, kind, object and time (copied from the object when the
// entry is made).
struct CHistoryEntry
{
    int32_t id = 0;
    int32_t kind = 0;
    IHistoryRecord* object = nullptr;
    int64_t time = 0;

    void InitCall(int32_t entryId, IHistoryCall* call);
    void InitQueuedMessage(int32_t entryId, CQueuedMessage* message);
    void InitSms(int32_t entryId, IHistorySms* sms);
    void InitClick2Call(int32_t entryId, IHistoryClick2Call* session);

private:
    void Init(int32_t entryId, int32_t entryKind, IHistoryRecord* record);
};

class CHistoryStore final : public IPendingSave
{
public:
    enum EKind : int32_t
    {
        kCall = 0,
        kQueuedMessage = 1,
        kSms = 2,
        kClick2Call = 3,
    };

    explicit CHistoryStore(CKernelLock& lock);
    CHistoryStore(const CHistoryStore&) = delete;
    CHistoryStore& operator=(const CHistoryStore&) = delete;
    // Writes what could not be written yet, then releases every object; the
    // recordings stay.
    ~CHistoryStore();

    // The maker of the call, SMS and click-to-call objects the reader fills;
    // without one those records are skipped and their file is never
    // overwritten.
    void SetFactory(IHistoryObjectFactory* factory);
    void SetTrace(const TStoreTrace& trace);
    // How the user is told that the history file is kept unread.
    void SetNotice(const TStoreNotice& notice);
    // Another user than the one whose file the store holds: what was not
    // written of the last one is tried once more, then the store is emptied.
    void SetUserName(const CString& userName);
    CString GetUserName();

    // The user's file (and the entries kept beside it while it could not be
    // read), read once: again for the same user it only writes what waits.
    // Entries made before it (no user yet) follow the file's.
    void LoadAll();
    void Load(const CString& path);
    void Load(CRecordFile& file);
    // Rewrites the user's file (or, while that is kept unread, the file
    // beside it); nothing without a user name or data folder.
    void Save();
    // Whether the user's file is kept unread (entries go beside it).
    bool IsFileKept();
    // Whether entries wait to be written.
    bool HasUnsaved();
    // Writes what waits; true when nothing waits any more.
    bool RetrySave() override;

    // Each takes the heap object, makes an entry with the next id, saves the
    // store and returns the id (-1 when the entry could not be made, or for a
    // text of the service the history holds already; the object is released
    // then). Without the save the entry waits for the caller's next Save: a
    // burst of entries is written once.
    int32_t AddCall(IHistoryCall* call, bool save = true);
    int32_t AddQueuedMessage(CQueuedMessage* message, bool save = true);
    int32_t AddSms(IHistorySms* sms, bool save = true);
    int32_t AddClick2Call(IHistoryClick2Call* session, bool save = true);
    // Told after each write that left no entry waiting.
    void SetSavedHook(const TStoreSaved& hook);

    // Releases the entry's object (a call's recording file is deleted too);
    // not saved.
    void Remove(int32_t id);
    // Every entry from the smallest id; the next id is 0 again. Not saved.
    // With the recordings deleted it is the user's clearing of the history,
    // which a save then writes; without, only the memory's copy goes (what
    // it held that the file lacks is written first) and the file is read
    // again at the next use.
    void Clear(bool deleteRecordings);

    int32_t GetKind(int32_t id); // -1: no such entry
    IHistoryCall* GetCall(int32_t id);
    CQueuedMessage* GetQueuedMessage(int32_t id);
    IHistorySms* GetSms(int32_t id);
    IHistoryClick2Call* GetClick2Call(int32_t id);
    bool GetTime(int32_t id, int64_t& time);
    bool GetFirstId(int32_t& id);
    bool GetNextId(int32_t& id);
    // The first SMS by id whose GUID equals the text without regard to case.
    IHistorySms* FindSmsByGuid(const CString& guid);
    // The first unread queued message by id, with its id.
    CQueuedMessage* FindUnreadMessage(int32_t& id);
    void MarkMessageRead(const int32_t* id);

private:
    using TTable = CMemDbs<CMemDbsUInt, CHistoryEntry>;

    enum class ELoaded
    {
        Missing,
        Understood,
        Converted, // a version-1 file: to be written as version 2
        NotUnderstood,
    };
    // A record (or stray line) of the file that no reader took, written back
    // as it stood after the entry it followed.
    struct TKeptRecord
    {
        int32_t after = -1; // the id of the entry before it; -1 before all
        std::string text;
    };

    ELoaded Read(CRecordFile& file);
    ELoaded ReadVersion1(CRecordFile& file);
    void ReadVersion2(CRecordFile& file);
    // Reads the file into the store; a copy of a version-1 file is kept
    // before it is converted (a file that is not convertible must not be of
    // that version). Undoes its own entries when the file is not understood.
    ELoaded LoadFile(const CString& path, bool convertible);
    // After a caller's load: a converted file is written again (the caller's
    // open file, when given, closed first), one not understood is kept.
    void Loaded(ELoaded loaded, CRecordFile* read);
    void Undo(int32_t firstId, size_t firstKept);
    // The drive root's file read into the store; held open until a save
    // writes its entries (then it is removed) or they are dropped.
    void LoadLegacyRootFile();
    void ForgetTakenOver(bool written);
    void Keep(const CRecordFile& file, size_t from, size_t to);
    bool WriteFile(const CString& path);
    void TellUser(const CString& path);
    // Reads the user's file unless it was read for this user already.
    void EnsureLoaded();
    void SaveLocked();

    bool Lookup(int32_t id, CHistoryEntry& entry);
    // Whether a queued message of the same service text is held already.
    bool HoldsServiceText(const CQueuedMessage& message);
    int32_t Add(const CHistoryEntry& prepared, bool save);
    // A new object's entry (none for a null one) through the kind's Init.
    template <class T> int32_t AddNew(T* object, void (CHistoryEntry::*init)(int32_t, T*), bool save);
    // The entry's object when it is of the kind, else null.
    template <class T> T* GetOf(int32_t id, int32_t kind);
    // The first object by id of the kind that matches, with its id.
    template <class T, class Match> T* FindFirst(int32_t kind, Match match, int32_t& id);
    bool Insert(const CHistoryEntry& entry);
    static void Release(CHistoryEntry& entry, bool deleteRecording);
    void ReleaseAll(bool deleteRecordings);

    CKernelLock& m_lock;
    IHistoryObjectFactory* m_factory = nullptr;
    TStoreTrace m_trace;
    TStoreNotice m_notice;
    TStoreSaved m_saved;
    CString m_userName;
    TTable m_table{TTable::eOverwrite};
    int32_t m_nextId = 0;
    std::vector<TKeptRecord> m_kept; // in file order
    // The user's file could not be read or understood: it is not
    // overwritten; saves go to the file beside it.
    bool m_keepFile = false;
    // Neither file may be written (the one beside is unreadable too and
    // could not be put aside).
    bool m_saveNowhere = false;
    bool m_told = false;
    // The user whose file the store has read; empty while none was.
    CString m_loadedUser;
    // who logged off last: what ends after a log-off is still his
    CString m_leftUser;
    // Entries in memory that are not in the file yet.
    bool m_unsaved = false;
    // The drive root's old file whose entries wait to be written.
    std::unique_ptr<CTakenOverFile> m_takenOver;
};

// The file beside the history file that takes the entries while that one is
// kept unread.
CString GetHistorySideFilePath(const CString& historyPath);

// History_<user>.dat in the root folder of the current drive, for a user
// name that is a file name as it stands; false otherwise or without drives.
bool GetLegacyRootHistoryPath(const CString& userName, CString& path);
// History_<user>.dat in the per-user data folder. False when the name is
// empty or there is no data folder. The file of earlier versions,
// "<user>.dat", is moved to the new name once: only when no file has the new
// name, only when it holds history records, and never when its name is that
// of another user's current file ("History_...").
bool GetHistoryFilePath(const CString& userName, CString& path);
// The number after the first "FILEVERSION=" line (1 when there is none); the
// file is left at its beginning.
int ReadFileVersion(CRecordFile& file);
