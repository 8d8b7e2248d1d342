#include "kernel/HistoryStore.h"

#include <memory>
#include <mutex>

#include "kernel/KernelTexts.h"
#include "kernel/QueuedMessage.h"
#include "kernel/RecordFile.h"
#include "kernel/UserFiles.h"

namespace {

constexpr const char* kTypeNames[] = {"CALL", "QUEUEDMESSAGE", "SMS", "CLICK2CALL"};
static_assert(std::size(kTypeNames) == CHistoryStore::kClick2Call + 1);

constexpr const char* kSeparator = "----------";

// "Your history file %s could not be read ..." (string table).
constexpr unsigned kHistoryKeptTextId = 1790;

// Whether a file of an earlier version's name holds history records: a run
// of call records (version 1), or a version line whose first record after the
// separator is a typed entry. Other stores' files (the most-used list, the
// speed dial) begin otherwise.
bool HoldsHistory(const CString& path)
{
    CRecordFile file;
    if (!file.OpenRead(path))
        return false;
    CString line;
    bool versioned = false;
    while (file.ReadLine(line)) {
        if (line.IsEmpty())
            continue;
        if (!versioned) {
            if (HasKey(line, "NUMBER="))
                return true;
            if (!HasKey(line, "FILEVERSION="))
                return false;
            versioned = true;
            continue;
        }
        if (line.CompareNoCase(kSeparator) == 0)
            continue;
        return HasKey(line, "TYPE=");
    }
    return false;
}

} // namespace

void CHistoryEntry::Init(int32_t entryId, int32_t entryKind, IHistoryRecord* record)
{
    id = entryId;
    kind = entryKind;
    object = record;
    time = record->GetHistoryTime();
}

void CHistoryEntry::InitCall(int32_t entryId, IHistoryCall* call)
{
    Init(entryId, CHistoryStore::kCall, call);
}

void CHistoryEntry::InitQueuedMessage(int32_t entryId, CQueuedMessage* message)
{
    Init(entryId, CHistoryStore::kQueuedMessage, message);
}

void CHistoryEntry::InitSms(int32_t entryId, IHistorySms* sms)
{
    Init(entryId, CHistoryStore::kSms, sms);
}

void CHistoryEntry::InitClick2Call(int32_t entryId, IHistoryClick2Call* session)
{
    Init(entryId, CHistoryStore::kClick2Call, session);
}

// --- the file -----------------------------------------------------------------------

bool GetHistoryFilePath(const CString& userName, CString& path)
{
    CString folder;
    if (userName.IsEmpty() || !GetUserDataDirectory(folder))
        return false;
    const CString name = MakeUserFileName(userName);
    path.Format("%s%cHistory_%s.dat", folder, kPathSeparator, name);
    CString older;
    older.Format("%s%c%s.dat", folder, kPathSeparator, name);
    if (!HasKey(name, "History_") && !FileExists(path) && FileExists(older) && HoldsHistory(older))
        RenameFile(older, path);
    return true;
}

bool GetLegacyRootHistoryPath(const CString& userName, CString& path)
{
    // The name as it stands: one that a file name would have to change (a
    // "*", a path, a device) was never the name of such a file.
    CString root;
    if (userName.IsEmpty() || MakeUserFileName(userName) != userName || !GetCurrentDriveRoot(root))
        return false;
    path = root + "History_" + userName + ".dat";
    return true;
}

CString GetHistorySideFilePath(const CString& historyPath)
{
    return historyPath + ".new";
}

int ReadFileVersion(CRecordFile& file)
{
    int version = 1;
    CString line;
    CString rest;
    while (file.ReadLine(line)) {
        if (HasKey(line, "FILEVERSION=", &rest)) {
            int value = 0;
            version = ScanIntegers(rest, "%d", &value, 1) == 1 ? value : 0;
            break;
        }
    }
    file.Rewind();
    return version;
}

// --- the store ----------------------------------------------------------------------

CHistoryStore::CHistoryStore(CKernelLock& lock) : m_lock(lock) {}

CHistoryStore::~CHistoryStore()
{
    {
        std::scoped_lock lock(m_lock);
        // The program ends: the last chance for what could not be written.
        // Whoever traced or told may be gone by now.
        m_trace = TStoreTrace();
        m_notice = TStoreNotice();
        m_saved = TStoreSaved();
        if (m_unsaved)
            SaveLocked();
        m_unsaved = false;
    }
    MarkSaveDone(this);
    ReleaseAll(false);
}

void CHistoryStore::SetFactory(IHistoryObjectFactory* factory)
{
    std::scoped_lock lock(m_lock);
    m_factory = factory;
}

void CHistoryStore::SetTrace(const TStoreTrace& trace)
{
    std::scoped_lock lock(m_lock);
    m_trace = trace;
}

void CHistoryStore::SetNotice(const TStoreNotice& notice)
{
    std::scoped_lock lock(m_lock);
    m_notice = notice;
}

void CHistoryStore::SetSavedHook(const TStoreSaved& hook)
{
    std::scoped_lock lock(m_lock);
    m_saved = hook;
}

void CHistoryStore::SetUserName(const CString& userName)
{
    std::scoped_lock lock(m_lock);
    const bool other = userName.CompareNoCase(m_userName) != 0;
    if (other && m_userName.IsEmpty() && !m_leftUser.IsEmpty() && m_table.GetCount() > 0 &&
        userName.CompareNoCase(m_leftUser) != 0) {
        // A call that ended after its user logged off is his: written to his
        // file, never joined to the next user's.
        m_userName = m_leftUser;
        Clear(false);
        m_userName.Empty();
    }
    if (other && !m_userName.IsEmpty()) {
        // The last user's entries go to their own file, never to the next
        // user's, nor show in their history.
        Clear(false);
        m_loadedUser.Empty();
        if (userName.IsEmpty())
            m_leftUser = m_userName;
    }
    if (other) {
        m_keepFile = false;
        m_saveNowhere = false;
        m_told = false;
    }
    m_userName = userName;
}

CString CHistoryStore::GetUserName()
{
    std::scoped_lock lock(m_lock);
    return m_userName;
}

bool CHistoryStore::IsFileKept()
{
    std::scoped_lock lock(m_lock);
    return m_keepFile;
}

bool CHistoryStore::HasUnsaved()
{
    std::scoped_lock lock(m_lock);
    return m_unsaved;
}

bool CHistoryStore::RetrySave()
{
    std::scoped_lock lock(m_lock);
    if (m_unsaved)
        SaveLocked();
    return !m_unsaved;
}

void CHistoryStore::EnsureLoaded()
{
    if (!m_userName.IsEmpty() && m_loadedUser.CompareNoCase(m_userName) != 0)
        LoadAll();
}

void CHistoryStore::LoadAll()
{
    std::scoped_lock lock(m_lock);
    CString path;
    if (!GetHistoryFilePath(m_userName, path))
        return;
    if (m_loadedUser.CompareNoCase(m_userName) == 0) {
        // A reconnect: what the file holds is here already.
        if (m_unsaved)
            SaveLocked();
        return;
    }
    // Entries made before the file was read (no user yet) follow its own.
    std::vector<CHistoryEntry> early;
    unsigned key = 0;
    CHistoryEntry entry;
    while (m_table.GetFirst(key, entry)) {
        m_table.Remove(key);
        early.push_back(entry);
    }
    m_nextId = 0;
    m_kept.clear();
    m_loadedUser = m_userName;

    const CString side = GetHistorySideFilePath(path);
    const ELoaded own = LoadFile(path, true);
    const ELoaded beside = LoadFile(side, false);
    LoadLegacyRootFile();
    for (CHistoryEntry& made : early) {
        if (made.kind == kQueuedMessage && HoldsServiceText(*static_cast<CQueuedMessage*>(made.object))) {
            // Sent again by the service before the program knew the user:
            // the file has it already.
            Release(made, false);
            continue;
        }
        made.id = m_nextId;
        if (!Insert(made))
            Release(made, false);
        m_unsaved = true;
    }
    m_saveNowhere = false;
    if (own == ELoaded::NotUnderstood) {
        m_keepFile = true;
        m_trace.Format("CHistoryStore::LoadAll - %s could not be read; it is kept, new entries go to %s",
                       path, side);
        if (beside == ELoaded::NotUnderstood) {
            // Neither can be read: the one beside goes further aside, kept as
            // it was, and a new one takes the entries.
            if (PutFileAside(side)) {
                m_trace.Format("CHistoryStore::LoadAll - %s could not be read either; it is kept aside",
                               side);
                TellFileKept(side);
            } else {
                m_saveNowhere = true;
                m_trace.Format("CHistoryStore::LoadAll - %s could not be read either; nothing is saved",
                               side);
            }
        }
        TellUser(path);
        if (m_unsaved)
            SaveLocked();
        return;
    }
    m_keepFile = false;
    if (beside == ELoaded::NotUnderstood)
        m_trace.Format("CHistoryStore::LoadAll - %s could not be read; it is kept for a later start", side);
    const bool merge = beside == ELoaded::Understood || beside == ELoaded::Converted;
    if (own != ELoaded::Converted && !merge && !m_unsaved)
        return;
    // One file again, as version 2, holding what was kept beside it.
    m_unsaved = true;
    SaveLocked();
    if (!m_unsaved && merge)
        RemoveFile(side);
}

void CHistoryStore::LoadLegacyRootFile()
{
    CString path;
    if (!GetLegacyRootHistoryPath(m_userName, path))
        return;
    auto rootFile = std::make_unique<CTakenOverFile>();
    std::string content;
    switch (rootFile->Read(path, content)) {
    case EFileRead::Missing:
        return;
    case EFileRead::Unreadable:
        m_trace.Format("CHistoryStore::LoadLegacyRootFile - %s is no plain file this user can take over; "
                       "it is left alone",
                       path);
        return;
    case EFileRead::Read:
        break;
    }
    CRecordFile file;
    file.OpenText(content.data(), content.size());
    if (Read(file) == ELoaded::NotUnderstood) {
        m_trace.Format("CHistoryStore::LoadLegacyRootFile - %s could not be read; it is left alone", path);
        return;
    }
    m_trace.Format("CHistoryStore::LoadLegacyRootFile - the entries of %s are taken over", path);
    m_takenOver = std::move(rootFile);
    m_unsaved = true;
}

void CHistoryStore::ForgetTakenOver(bool written)
{
    // Removed once its entries are in the user's file: neither lost nor
    // taken twice. Entries dropped unwritten leave it for the next time.
    if (!m_takenOver)
        return;
    if (written && !m_takenOver->Remove())
        m_trace.Line("CHistoryStore::Save - the old history file at the drive's root could not be removed");
    m_takenOver.reset();
}

void CHistoryStore::Load(const CString& path)
{
    std::scoped_lock lock(m_lock);
    // The caller chose what the store holds: that is what gets written.
    m_loadedUser = m_userName;
    Loaded(LoadFile(path, true), nullptr);
}

void CHistoryStore::Load(CRecordFile& file)
{
    std::scoped_lock lock(m_lock);
    m_loadedUser = m_userName;
    Loaded(Read(file), &file);
}

void CHistoryStore::Loaded(ELoaded loaded, CRecordFile* read)
{
    switch (loaded) {
    case ELoaded::Converted:
        if (read != nullptr)
            read->Close();
        Save(); // as version 2 from now on
        break;
    case ELoaded::NotUnderstood:
        m_keepFile = true;
        break;
    default:
        break;
    }
}

CHistoryStore::ELoaded CHistoryStore::LoadFile(const CString& path, bool convertible)
{
    CRecordFile file;
    switch (file.Read(path)) {
    case EFileRead::Missing:
        return ELoaded::Missing;
    case EFileRead::Unreadable:
        m_trace.Format("CHistoryStore::Load - %s exists but cannot be read", path);
        return ELoaded::NotUnderstood;
    case EFileRead::Read:
        break;
    }
    const int32_t firstId = m_nextId;
    const size_t firstKept = m_kept.size();
    const ELoaded result = Read(file);
    if (result == ELoaded::Converted && !convertible) {
        // Only the history file itself can be of the old version.
        Undo(firstId, firstKept);
        return ELoaded::NotUnderstood;
    }
    if (result == ELoaded::Converted && !WriteFileDurably(path + ".v1", file.Text())) {
        m_trace.Format("CHistoryStore::Load - no copy of %s could be kept; it is not converted", path);
        Undo(firstId, firstKept);
        return ELoaded::NotUnderstood;
    }
    return result;
}

CHistoryStore::ELoaded CHistoryStore::Read(CRecordFile& file)
{
    const int32_t firstId = m_nextId;
    const size_t firstKept = m_kept.size();
    const int version = ReadFileVersion(file);
    ELoaded result = ELoaded::Understood;
    if (version == 1) {
        result = ReadVersion1(file);
    } else if (version == 2) {
        ReadVersion2(file);
    } else {
        m_trace.Format("CHistoryStore::Load - history file of version %d not read, and kept", version);
        result = ELoaded::NotUnderstood;
    }
    if (result == ELoaded::NotUnderstood)
        Undo(firstId, firstKept);
    return result;
}

void CHistoryStore::Undo(int32_t firstId, size_t firstKept)
{
    // Nothing of a file that is kept unread stays in memory: what the store
    // holds then is exactly what goes beside it.
    for (int32_t id = firstId; id < m_nextId; ++id) {
        CHistoryEntry entry;
        if (Lookup(id, entry)) {
            m_table.Remove(unsigned(id));
            Release(entry, false);
        }
    }
    m_nextId = firstId;
    m_kept.resize(firstKept);
}

CHistoryStore::ELoaded CHistoryStore::ReadVersion1(CRecordFile& file)
{
    // A run of call records to the end of the file, nothing else: a file
    // whose version line is damaged must not pass for one.
    if (m_factory == nullptr)
        return ELoaded::NotUnderstood;
    for (;;) {
        const size_t start = file.Tell();
        std::unique_ptr<IHistoryCall> call(m_factory->NewCall());
        if (!call)
            return ELoaded::NotUnderstood;
        if (!call->ReadRecord(file)) {
            const std::string_view rest = file.Span(start, file.Tell());
            const bool blank = rest.find_first_not_of(" \t\r\n") == std::string_view::npos;
            return blank && file.Tell() >= file.Text().size() ? ELoaded::Converted : ELoaded::NotUnderstood;
        }
        CHistoryEntry entry;
        entry.InitCall(m_nextId, call.get());
        if (!Insert(entry))
            return ELoaded::NotUnderstood;
        call.release();
    }
}

void CHistoryStore::ReadVersion2(CRecordFile& file)
{
    CString line;
    CString rest;
    bool header = true;
    for (;;) {
        const size_t start = file.Tell();
        if (!file.ReadLine(line))
            break;
        if (!HasKey(line, "TYPE=", &rest)) {
            if (header && HasKey(line, "FILEVERSION=")) {
                header = false;
            } else if (!line.IsEmpty() && line.CompareNoCase(kSeparator) != 0) {
                Keep(file, start, file.Tell());
            }
            continue;
        }
        header = false;
        CHistoryEntry entry;
        std::unique_ptr<IHistoryRecord> object;
        bool known = true;
        bool take = false;
        if (rest.CompareNoCase(kTypeNames[kQueuedMessage]) == 0) {
            auto* message = new CQueuedMessage;
            object.reset(message);
            take = message->ReadRecord(file);
            entry.InitQueuedMessage(m_nextId, message);
        } else if (m_factory != nullptr && rest.CompareNoCase(kTypeNames[kCall]) == 0) {
            IHistoryCall* call = m_factory->NewCall();
            object.reset(call);
            take = call != nullptr && call->ReadRecord(file);
            if (take)
                entry.InitCall(m_nextId, call);
        } else if (m_factory != nullptr && rest.CompareNoCase(kTypeNames[kSms]) == 0) {
            IHistorySms* sms = m_factory->NewSms();
            object.reset(sms);
            take = sms != nullptr;
            if (take) {
                sms->ReadRecord(file); // an SMS always makes an entry
                entry.InitSms(m_nextId, sms);
            }
        } else if (m_factory != nullptr && rest.CompareNoCase(kTypeNames[kClick2Call]) == 0) {
            IHistoryClick2Call* session = m_factory->NewClick2Call();
            object.reset(session);
            take = session != nullptr && session->ReadRecord(file);
            if (take)
                entry.InitClick2Call(m_nextId, session);
        } else {
            known = false;
        }
        if (!known) {
            // A type this program does not know (or has no maker for): its
            // record, up to its closing line, is kept as it stands.
            while (file.ReadLine(line) && line.CompareNoCase(kSeparator) != 0) {
            }
        }
        if (take && Insert(entry))
            object.release();
        else
            Keep(file, start, file.Tell());
    }
}

void CHistoryStore::Keep(const CRecordFile& file, size_t from, size_t to)
{
    TKeptRecord kept;
    kept.after = m_nextId - 1;
    kept.text = file.Span(from, to);
    if (kept.text.empty())
        return;
    if (kept.text.back() != '\n')
        kept.text += "\r\n"; // the end of the file cut its last line short
    m_kept.push_back(std::move(kept));
}

void CHistoryStore::Save()
{
    std::scoped_lock lock(m_lock);
    SaveLocked();
}

void CHistoryStore::SaveLocked()
{
    CString path;
    if (m_userName.IsEmpty()) {
        // Written once a user's file is there to take it.
        m_unsaved = m_unsaved || m_table.GetCount() > 0;
        return;
    }
    if (!GetHistoryFilePath(m_userName, path)) {
        // No data folder at all: there is no file to wait for.
        m_trace.Line("CHistoryStore::Save - no data folder; nothing is written");
        m_unsaved = false;
        return;
    }
    // A file not read yet is never written over.
    EnsureLoaded();
    if (m_saveNowhere) {
        m_trace.Line("CHistoryStore::Save - neither history file can be read; nothing is written");
        m_unsaved = true;
        return;
    }
    const CString target = m_keepFile ? GetHistorySideFilePath(path) : path;
    if (WriteFile(target)) {
        m_unsaved = false;
        ForgetTakenOver(true);
        MarkSaveDone(this);
        m_saved.Tell();
    } else {
        // Kept in memory; written with the next entry, the next retry or at
        // the end.
        m_unsaved = true;
        MarkSavePending(this, target);
    }
    if (m_keepFile)
        TellUser(path);
}

bool CHistoryStore::WriteFile(const CString& path)
{
    CRecordFile file;
    if (!file.OpenWrite(path)) {
        m_trace.Format("CHistoryStore::Save - cannot write %s", path);
        return false;
    }
    file.WriteString("FILEVERSION=2\n");
    file.WriteString("----------\n");
    size_t kept = 0;
    unsigned key = 0;
    CHistoryEntry entry;
    for (bool more = m_table.GetFirst(key, entry); more; more = m_table.LookupNext(key, entry)) {
        for (; kept < m_kept.size() && m_kept[kept].after < entry.id; ++kept)
            file.WriteRaw(m_kept[kept].text);
        if (entry.kind < kCall || entry.kind > kClick2Call || entry.object == nullptr)
            continue;
        file.WriteString("TYPE=");
        file.WriteString(kTypeNames[entry.kind]);
        file.WriteString("\n");
        entry.object->WriteRecord(file);
    }
    for (; kept < m_kept.size(); ++kept)
        file.WriteRaw(m_kept[kept].text);
    if (!file.Commit()) {
        m_trace.Format("CHistoryStore::Save - writing %s failed; the previous file is kept", path);
        return false;
    }
    return true;
}

void CHistoryStore::TellUser(const CString& path)
{
    if (m_told)
        return;
    const CString text = FormatTranslatedString(kHistoryKeptTextId, path, GetHistorySideFilePath(path));
    m_told = m_notice.Tell(text);
}

// --- entries ----------------------------------------------------------------------

bool CHistoryStore::Insert(const CHistoryEntry& entry)
{
    if (m_table.Insert(unsigned(entry.id), entry, TTable::eTail) == 0)
        return false;
    ++m_nextId;
    return true;
}

int32_t CHistoryStore::Add(const CHistoryEntry& prepared, bool save)
{
    std::scoped_lock lock(m_lock);
    // The file's entries come first, and get their ids before this one.
    EnsureLoaded();
    CHistoryEntry entry = prepared;
    entry.id = m_nextId;
    if (!Insert(entry)) {
        delete entry.object;
        return -1;
    }
    m_unsaved = true;
    if (save)
        SaveLocked();
    return entry.id;
}

template <class T>
int32_t CHistoryStore::AddNew(T* object, void (CHistoryEntry::*init)(int32_t, T*), bool save)
{
    if (object == nullptr)
        return -1;
    CHistoryEntry entry;
    (entry.*init)(0, object);
    return Add(entry, save);
}

int32_t CHistoryStore::AddCall(IHistoryCall* call, bool save)
{
    return AddNew(call, &CHistoryEntry::InitCall, save);
}

int32_t CHistoryStore::AddQueuedMessage(CQueuedMessage* message, bool save)
{
    if (message == nullptr)
        return -1;
    std::scoped_lock lock(m_lock);
    EnsureLoaded();
    if (HoldsServiceText(*message)) {
        // The service sent it again: the program ended after keeping it and
        // before saying so.
        m_trace.Format("CHistoryStore::AddQueuedMessage - text %u of %s is kept already",
                       unsigned(message->m_number), message->m_sender);
        delete message;
        return -1;
    }
    return AddNew(message, &CHistoryEntry::InitQueuedMessage, save);
}

template <class T, class Match> T* CHistoryStore::FindFirst(int32_t kind, Match match, int32_t& id)
{
    unsigned key = 0;
    CHistoryEntry entry;
    for (bool more = m_table.GetFirst(key, entry); more; more = m_table.LookupNext(key, entry)) {
        if (entry.kind != kind)
            continue;
        auto* object = static_cast<T*>(entry.object);
        if (match(*object)) {
            id = int32_t(key);
            return object;
        }
    }
    return nullptr;
}

bool CHistoryStore::HoldsServiceText(const CQueuedMessage& message)
{
    if (!message.m_numbered)
        return false;
    int32_t id = -1;
    return FindFirst<CQueuedMessage>(
               kQueuedMessage, [&](const CQueuedMessage& held) { return held.IsSameServiceText(message); },
               id) != nullptr;
}

int32_t CHistoryStore::AddSms(IHistorySms* sms, bool save)
{
    return AddNew(sms, &CHistoryEntry::InitSms, save);
}

int32_t CHistoryStore::AddClick2Call(IHistoryClick2Call* session, bool save)
{
    return AddNew(session, &CHistoryEntry::InitClick2Call, save);
}

void CHistoryStore::Release(CHistoryEntry& entry, bool deleteRecording)
{
    if (entry.kind == kCall && deleteRecording && entry.object != nullptr) {
        // The path comes from the history file: only our own recordings go.
        CString recording, folder;
        if (static_cast<IHistoryCall*>(entry.object)->GetRecordingFile(recording) &&
            GetUserDataDirectory(folder) && IsOwnRecording(folder, recording))
            RemoveFile(recording);
    }
    delete entry.object;
    entry.object = nullptr;
}

void CHistoryStore::Remove(int32_t id)
{
    std::scoped_lock lock(m_lock);
    CHistoryEntry entry;
    if (!Lookup(id, entry))
        return;
    m_table.Remove(unsigned(id));
    Release(entry, true);
}

void CHistoryStore::Clear(bool deleteRecordings)
{
    std::scoped_lock lock(m_lock);
    if (!deleteRecordings) {
        // Only the memory's copy goes: what it holds that the file lacks is
        // written first, and the file is read again at the next use.
        if (m_unsaved)
            SaveLocked();
        if (m_unsaved)
            m_trace.Format("CHistoryStore::Clear - entries of %s could not be written and are dropped",
                           m_userName);
        ForgetTakenOver(false);
        m_unsaved = false;
        MarkSaveDone(this);
        m_loadedUser.Empty();
    }
    ReleaseAll(deleteRecordings);
}

void CHistoryStore::ReleaseAll(bool deleteRecordings)
{
    std::scoped_lock lock(m_lock);
    unsigned key = 0;
    CHistoryEntry entry;
    while (m_table.GetFirst(key, entry)) {
        m_table.Remove(key);
        Release(entry, deleteRecordings);
    }
    m_nextId = 0;
    m_kept.clear();
}

bool CHistoryStore::Lookup(int32_t id, CHistoryEntry& entry)
{
    return id >= 0 && m_table.Lookup(unsigned(id), entry);
}

int32_t CHistoryStore::GetKind(int32_t id)
{
    std::scoped_lock lock(m_lock);
    CHistoryEntry entry;
    return Lookup(id, entry) ? entry.kind : -1;
}

template <class T> T* CHistoryStore::GetOf(int32_t id, int32_t kind)
{
    std::scoped_lock lock(m_lock);
    CHistoryEntry entry;
    return Lookup(id, entry) && entry.kind == kind ? static_cast<T*>(entry.object) : nullptr;
}

IHistoryCall* CHistoryStore::GetCall(int32_t id)
{
    return GetOf<IHistoryCall>(id, kCall);
}

CQueuedMessage* CHistoryStore::GetQueuedMessage(int32_t id)
{
    return GetOf<CQueuedMessage>(id, kQueuedMessage);
}

IHistorySms* CHistoryStore::GetSms(int32_t id)
{
    return GetOf<IHistorySms>(id, kSms);
}

IHistoryClick2Call* CHistoryStore::GetClick2Call(int32_t id)
{
    return GetOf<IHistoryClick2Call>(id, kClick2Call);
}

bool CHistoryStore::GetTime(int32_t id, int64_t& time)
{
    std::scoped_lock lock(m_lock);
    CHistoryEntry entry;
    if (!Lookup(id, entry))
        return false;
    time = entry.time;
    return true;
}

bool CHistoryStore::GetFirstId(int32_t& id)
{
    std::scoped_lock lock(m_lock);
    unsigned key = 0;
    CHistoryEntry entry;
    if (!m_table.GetFirst(key, entry))
        return false;
    id = int32_t(key);
    return true;
}

bool CHistoryStore::GetNextId(int32_t& id)
{
    std::scoped_lock lock(m_lock);
    unsigned key = unsigned(id);
    CHistoryEntry entry;
    if (id < 0 || !m_table.LookupNext(key, entry))
        return false;
    id = int32_t(key);
    return true;
}

IHistorySms* CHistoryStore::FindSmsByGuid(const CString& guid)
{
    std::scoped_lock lock(m_lock);
    int32_t id = -1;
    return FindFirst<IHistorySms>(
        kSms, [&](IHistorySms& sms) { return sms.GetGuid().CompareNoCase(guid) == 0; }, id);
}

CQueuedMessage* CHistoryStore::FindUnreadMessage(int32_t& id)
{
    std::scoped_lock lock(m_lock);
    return FindFirst<CQueuedMessage>(
        kQueuedMessage, [](const CQueuedMessage& message) { return !message.m_read; }, id);
}

void CHistoryStore::MarkMessageRead(const int32_t* id)
{
    std::scoped_lock lock(m_lock);
    CHistoryEntry entry;
    if (id == nullptr || !Lookup(*id, entry) || entry.kind != kQueuedMessage)
        return;
    static_cast<CQueuedMessage*>(entry.object)->m_read = true;
    Save();
}
