/*
 * Keeps the state behind the MAPI double in one process-wide object: contacts, advise connections,
 * the failures a test has set, and counters. Contacts, folders and stores are turned into property
 * lists, which AnswerProps copies into buffers the client frees. Notify queues a batch of notices,
 * and a thread started by Initialize delivers it to the sinks. m_lock guards the lists, the queue
 * and the test's settings, and is released before a sink's OnNotify runs, so a sink can call back
 * into the provider. A separate lock guards the table of buffers.
 */
#include "testing/mapi/Provider.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A held step gives up after this long, so a test that failed before
// releasing it cannot hang the whole run.
constexpr DWORD kHoldLimitMs = 60000;

// Marks an identifier as the double's own, so ParseEntryId can refuse others of the same size.
constexpr BYTE kEntryMagic[4] = {'B', 'T', 'M', 'P'};
constexpr std::size_t kEntryIdSize = 16;

// Indexed by folder number, so the order must match the TestMapiFolder constants.
const wchar_t* const kFolderNames[TestMapiFolderCount] = {L"Inbox", L"Contacts", L"Deferred Action",
                                                          L"Calendar"};

std::mutex g_bufferLock;
std::map<void*, std::vector<void*>> g_buffers; // root -> chained blocks

} // namespace

TPropValue TextProp(ULONG tag, const std::wstring& text)
{
    TPropValue p;
    p.tag = tag;
    p.text = text;
    return p;
}

TPropValue BinaryProp(ULONG tag, const std::vector<BYTE>& bytes)
{
    TPropValue p;
    p.tag = tag;
    p.binary = bytes;
    return p;
}

TPropValue NumberProp(ULONG tag, LONG number)
{
    TPropValue p;
    p.tag = tag;
    p.number = number;
    return p;
}

// Layout: bytes 0 to 3 stay zero, where MAPI keeps an identifier's flags; 4 to 7 hold the mark, 8
// to 11 the kind, 12 to 15 the number. For contact 5, byte 12 is 5 and bytes 13 to 15 are 0.
std::vector<BYTE> MakeEntryId(EntryKind kind, uint32_t id)
{
    std::vector<BYTE> bytes(kEntryIdSize, 0);
    std::memcpy(bytes.data() + 4, kEntryMagic, 4);
    const uint32_t k = static_cast<uint32_t>(kind);
    std::memcpy(bytes.data() + 8, &k, 4);
    std::memcpy(bytes.data() + 12, &id, 4);
    return bytes;
}

// On false, kind and id are left untouched. On true the kind is whatever number the bytes hold, so
// callers must compare it with the kind they want.
bool ParseEntryId(ULONG size, const void* bytes, EntryKind& kind, uint32_t& id)
{
    if (!bytes || size != kEntryIdSize)
        return false;
    const BYTE* b = static_cast<const BYTE*>(bytes);
    if (std::memcmp(b + 4, kEntryMagic, 4) != 0)
        return false;
    uint32_t k = 0;
    // Copied bytewise, because a client's buffer need not be aligned for a 32-bit read.
    std::memcpy(&k, b + 8, 4);
    std::memcpy(&id, b + 12, 4);
    kind = static_cast<EntryKind>(k);
    return true;
}

// Text and binary data are chained to root, which must come from AllocateBuffer, so freeing the
// root frees them too. Returns false only when such a block cannot be allocated.
bool FillValue(const TPropValue& prop, SPropValue& out, void* root)
{
    out.ulPropTag = prop.tag;
    out.dwAlignPad = 0;
    switch (PROP_TYPE(prop.tag)) {
    case PT_UNICODE: {
        void* text = nullptr;
        // The size counts the NUL: "Ann" takes (3 + 1) * 2 = 8 bytes.
        const ULONG bytes = static_cast<ULONG>((prop.text.size() + 1) * sizeof(wchar_t));
        if (AllocateMore(bytes, root, &text) != S_OK)
            return false;
        std::memcpy(text, prop.text.c_str(), bytes);
        out.Value.lpszW = static_cast<LPWSTR>(text);
        return true;
    }
    case PT_BINARY: {
        void* data = nullptr;
        if (AllocateMore(static_cast<ULONG>(prop.binary.size()), root, &data) != S_OK)
            return false;
        std::memcpy(data, prop.binary.data(), prop.binary.size());
        out.Value.bin.cb = static_cast<ULONG>(prop.binary.size());
        out.Value.bin.lpb = static_cast<LPBYTE>(data);
        return true;
    }
    case PT_BOOLEAN:
        out.Value.b = static_cast<unsigned short>(prop.number != 0);
        return true;
    default:
        out.Value.l = prop.number;
        return true;
    }
}

// Fills one value per requested tag, in the order of the tags, so the caller can index the result
// by position. The array is a root buffer that the caller frees, and its strings and binaries go
// with it.
HRESULT AnswerProps(const TPropList& props, LPSPropTagArray tags, ULONG* count, LPSPropValue* values)
{
    if (!tags || !count || !values)
        return MAPI_E_INVALID_PARAMETER;
    *values = nullptr;
    *count = 0;
    void* block = nullptr;
    // With no tags there is still room for one value, so the caller gets a real buffer and a count
    // of 0.
    if (AllocateBuffer(static_cast<ULONG>(sizeof(SPropValue) * (tags->cValues ? tags->cValues : 1)),
                       &block) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    auto* out = static_cast<LPSPropValue>(block);
    bool missing = false;
    for (ULONG i = 0; i < tags->cValues; ++i) {
        const ULONG asked = tags->aulPropTag[i];
        // The property id must match, and the type too unless the caller left it unspecified. A
        // display name stored as Unicode is therefore not found when asked for as an 8-bit string.
        auto it = std::find_if(props.begin(), props.end(), [&](const TPropValue& p) {
            return PROP_ID(p.tag) == PROP_ID(asked) &&
                   (PROP_TYPE(asked) == PT_UNSPECIFIED || PROP_TYPE(asked) == PROP_TYPE(p.tag));
        });
        // The slot is kept and marked with PT_ERROR instead of being left out, so later values do
        // not shift.
        if (it == props.end() || !FillValue(*it, out[i], block)) {
            out[i].ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(asked));
            out[i].Value.err = MAPI_E_NOT_FOUND;
            missing = true;
        }
    }
    *values = out;
    *count = tags->cValues;
    // MAPI_W_ERRORS_RETURNED is a warning and passes SUCCEEDED, so a caller has to look at each
    // value's type.
    return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
}

SCODE AllocateBuffer(ULONG size, void** buffer)
{
    if (!buffer)
        return MAPI_E_INVALID_PARAMETER;
    *buffer = std::calloc(1, size ? size : 1);
    if (!*buffer)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    std::scoped_lock lock(g_bufferLock);
    // The lookup alone creates the entry, with an empty chain. That makes the block a root
    // AllocateMore accepts and FreeBuffer recognises.
    g_buffers[*buffer];
    ++CProvider::Get().m_liveBuffers;
    return S_OK;
}

SCODE AllocateMore(ULONG size, void* root, void** buffer)
{
    if (!buffer)
        return MAPI_E_INVALID_PARAMETER;
    // Held until the new block is in the chain, so FreeBuffer on another thread cannot remove the
    // root in between.
    std::scoped_lock lock(g_bufferLock);
    auto it = g_buffers.find(root);
    // Only a live root is accepted; a block that is itself chained is not in the table.
    if (it == g_buffers.end())
        return MAPI_E_INVALID_PARAMETER;
    *buffer = std::calloc(1, size ? size : 1);
    if (!*buffer)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    // Chained blocks are not counted in m_liveBuffers; they live and die with their root.
    it->second.push_back(*buffer);
    return S_OK;
}

ULONG FreeBuffer(void* buffer)
{
    if (!buffer)
        return 0;
    std::vector<void*> chained;
    {
        std::scoped_lock lock(g_bufferLock);
        auto it = g_buffers.find(buffer);
        // A pointer that is no live root, such as one already freed or a chained block, is counted
        // and left alone. The caller gets 0 either way.
        if (it == g_buffers.end()) {
            ++CProvider::Get().m_badFrees;
            return 0;
        }
        // Taking the chain and erasing the entry under one lock means that of two threads freeing
        // the same root, only one gets to free the memory.
        chained = std::move(it->second);
        g_buffers.erase(it);
    }
    for (void* block : chained)
        std::free(block);
    std::free(buffer);
    --CProvider::Get().m_liveBuffers;
    return 0;
}

CProvider& CProvider::Get()
{
    static CProvider provider;
    return provider;
}

// Both events reset themselves when a wait succeeds, and stay set until then. A release given
// before the step is reached is thus not lost: the step passes at once.
CProvider::CProvider()
    : m_heldEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_releaseEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr))
{
}

CProvider::~CProvider()
{
    // At process exit the thread is gone already; only its object is left.
    if (m_thread.joinable())
        m_thread.detach();
}

// Decides whether this call of a step fails, after waiting if the step is held. With skip 2 and
// times 1, the first two calls use up the skips and pass, the third fails and brings times to 0,
// and the fourth passes.
bool CProvider::Fails(int step)
{
    if (step < 0 || step >= TestMapiStepCount)
        return false;
    bool hold = false;
    {
        std::scoped_lock lock(m_lock);
        if (m_holdStep == step) {
            // A hold catches one call only; the next call of the step runs through.
            m_holdStep = -1;
            hold = true;
        }
    }
    if (hold) {
        // The wait happens without m_lock, so the test can change contacts or settings meanwhile.
        // The failure entry is read afterwards, so a failure set during the hold applies to this
        // very call.
        SetEvent(m_heldEvent);
        WaitForSingleObject(m_releaseEvent, kHoldLimitMs);
    }
    std::scoped_lock lock(m_lock);
    TFailure& f = m_failures[step];
    if (f.times == 0)
        return false;
    if (f.skip > 0) {
        --f.skip;
        return false;
    }
    // A negative count is never used up, so the step keeps failing until FailStep or Reset changes
    // it.
    if (f.times > 0)
        --f.times;
    return true;
}

bool CProvider::ContactProps(unsigned id, TPropList& props)
{
    std::scoped_lock lock(m_lock);
    auto it =
        std::find_if(m_contacts.begin(), m_contacts.end(), [&](const TContact& c) { return c.id == id; });
    // A contact marked to fail looks to the caller just like one that does not exist.
    if (it == m_contacts.end() || it->failOpen)
        return false;
    props.clear();
    props.push_back(BinaryProp(PR_ENTRYID, MakeEntryId(EntryKind::Message, id)));
    props.push_back(NumberProp(PR_MESSAGE_FLAGS, MSGFLAG_READ));
    for (const auto& [tag, value] : it->props)
        props.push_back(TextProp(tag, value));
    return true;
}

// Rows carry the identifier, the flags and the name only; other properties need the message to be
// opened. Contacts marked to fail are listed too, so a client can see a row whose message will not
// open.
std::vector<TPropList> CProvider::ContactRows()
{
    std::vector<TPropList> rows;
    std::scoped_lock lock(m_lock);
    for (const TContact& c : m_contacts) {
        TPropList row;
        row.push_back(BinaryProp(PR_ENTRYID, MakeEntryId(EntryKind::Message, c.id)));
        row.push_back(NumberProp(PR_MESSAGE_FLAGS, MSGFLAG_READ));
        auto name = c.props.find(PR_DISPLAY_NAME_W);
        // A contact without a name gets no name property at all, not an empty one.
        if (name != c.props.end())
            row.push_back(TextProp(PR_DISPLAY_NAME_W, name->second));
        rows.push_back(std::move(row));
    }
    return rows;
}

TPropList CProvider::FolderProps(int folder)
{
    TPropList props;
    if (folder < 0 || folder >= TestMapiFolderCount)
        return props;
    props.push_back(TextProp(PR_DISPLAY_NAME_W, kFolderNames[folder]));
    props.push_back(BinaryProp(PR_ENTRYID, MakeEntryId(EntryKind::Folder, uint32_t(folder))));
    // The Inbox carries the identifier of the Contacts folder, so a client can get from
    // GetReceiveFolder to the contacts without searching for the folder by name.
    if (folder == TestMapiFolderInbox)
        props.push_back(
            BinaryProp(PROP_TAG(PT_BINARY, 0x36D1), MakeEntryId(EntryKind::Folder, TestMapiFolderContacts)));
    return props;
}

TPropList CProvider::StoreProps(uint32_t store)
{
    std::scoped_lock lock(m_lock);
    TPropList props;
    props.push_back(TextProp(PR_DISPLAY_NAME_W, store == kDefaultStoreId ? L"Personal Folders" : L"Archive"));
    ULONG mask = STORE_ENTRYID_UNIQUE | STORE_MODIFY_OK;
    // The notification bit appears only for the default store, and only while the test has
    // notifications switched on.
    if (store == kDefaultStoreId && m_storeNotifications)
        mask |= STORE_NOTIFY_OK;
    props.push_back(NumberProp(PR_STORE_SUPPORT_MASK, LONG(mask)));
    return props;
}

std::vector<TPropList> CProvider::StoreRows()
{
    std::scoped_lock lock(m_lock);
    // The default store is not the first row: a reader must look at the flag.
    std::vector<TPropList> rows;
    rows.push_back({TextProp(PR_DISPLAY_NAME_W, L"Archive"),
                    BinaryProp(PR_ENTRYID, MakeEntryId(EntryKind::Store, kArchiveStoreId)),
                    NumberProp(PR_DEFAULT_STORE, 0)});
    // Without a default store this row stays in the table but its flag is 0, so no row is marked
    // as default.
    rows.push_back({TextProp(PR_DISPLAY_NAME_W, L"Personal Folders"),
                    BinaryProp(PR_ENTRYID, MakeEntryId(EntryKind::Store, kDefaultStoreId)),
                    NumberProp(PR_DEFAULT_STORE, m_hasDefaultStore ? 1 : 0)});
    return rows;
}

ULONG CProvider::Advise(ULONG mask, IMAPIAdviseSink* sink)
{
    // This reference belongs to the connection. Unadvise or Uninitialize later releases it or
    // hands it to m_keptSinks.
    sink->AddRef();
    std::scoped_lock lock(m_lock);
    const ULONG connection = m_nextConnection++;
    m_connections[connection] = {mask, sink};
    return connection;
}

// Ends a connection; false for an unknown or already ended one. A delivery already in progress
// holds its own reference, so its sink can still be running when this returns.
bool CProvider::Unadvise(ULONG connection)
{
    IMAPIAdviseSink* sink = nullptr;
    {
        std::scoped_lock lock(m_lock);
        auto it = m_connections.find(connection);
        if (it == m_connections.end())
            return false;
        sink = it->second.sink;
        m_connections.erase(it);
        // The connection's reference moves to the kept list, so the sink outlives its Unadvise and
        // CallKeptSinks can still reach it.
        if (m_keepSinks) {
            m_keptSinks.push_back(sink);
            return true;
        }
    }
    // Released outside m_lock, because the last release may run the client's destructor.
    sink->Release();
    return true;
}

// Switching on affects only connections that end from now on. Switching off releases the sinks
// kept so far, after the lock is dropped.
void CProvider::KeepSinks(bool keep)
{
    std::vector<IMAPIAdviseSink*> release;
    {
        std::scoped_lock lock(m_lock);
        m_keepSinks = keep;
        if (!keep)
            release.swap(m_keptSinks);
    }
    for (IMAPIAdviseSink* sink : release)
        sink->Release();
}

// Calls sinks whose connections have ended, as a late notification would, on the calling thread
// and not the notification thread. Returns how many were called, 0 when none are kept.
int CProvider::CallKeptSinks(int folder)
{
    std::vector<IMAPIAdviseSink*> sinks;
    {
        std::scoped_lock lock(m_lock);
        for (IMAPIAdviseSink* sink : m_keptSinks) {
            // The extra reference keeps the sink alive if KeepSinks(false) empties the list on
            // another thread during the calls.
            sink->AddRef();
            sinks.push_back(sink);
        }
    }
    // The notification points into these two vectors, so they must live until the last sink has
    // been called.
    std::vector<BYTE> id = MakeEntryId(EntryKind::Folder, uint32_t(folder));
    std::vector<BYTE> parent = MakeEntryId(EntryKind::Folder, uint32_t(TestMapiFolderInbox));
    NOTIFICATION notification;
    std::memset(&notification, 0, sizeof(notification));
    notification.ulEventType = fnevObjectModified;
    notification.info.obj.ulObjType = MAPI_FOLDER;
    notification.info.obj.cbEntryID = static_cast<ULONG>(id.size());
    notification.info.obj.lpEntryID = reinterpret_cast<LPENTRYID>(id.data());
    notification.info.obj.cbParentID = static_cast<ULONG>(parent.size());
    notification.info.obj.lpParentID = reinterpret_cast<LPENTRYID>(parent.data());
    for (IMAPIAdviseSink* sink : sinks) {
        sink->OnNotify(1, &notification);
        sink->Release();
    }
    return static_cast<int>(sinks.size());
}

bool CProvider::Initialize()
{
    std::scoped_lock lock(m_lock);
    // Only the first of several nested calls starts the thread. The thread needs m_lock to begin
    // its loop, so it waits until this function returns.
    if (m_initializeBalance++ == 0) {
        m_stopThread = false;
        m_thread = std::thread([this] { NotificationThread(); });
    }
    return true;
}

void CProvider::Uninitialize()
{
    std::vector<IMAPIAdviseSink*> sinks;
    {
        std::scoped_lock lock(m_lock);
        // Unbalanced calls are ignored, as MAPI does.
        if (m_initializeBalance == 0 || --m_initializeBalance > 0)
            return;
        // Whatever the code under test left registered goes with MAPI,
        // unless sinks are being kept.
        for (auto& [id, connection] : m_connections)
            (m_keepSinks ? m_keptSinks : sinks).push_back(connection.sink);
        // A batch still in the queue finds its connections gone and skips them.
        m_connections.clear();
    }
    // Must run after m_lock is released: the thread needs the lock to see the stop flag, and
    // joining it with the lock held would never end.
    StopNotificationThread();
    for (IMAPIAdviseSink* sink : sinks)
        sink->Release();
}

void CProvider::StopNotificationThread()
{
    {
        std::scoped_lock lock(m_lock);
        m_stopThread = true;
        // Batches not yet started are dropped; one being delivered is finished before the join
        // returns.
        m_queue.clear();
    }
    m_queueChanged.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// Delivers one batch at a time, in the order queued, until told to stop.
void CProvider::NotificationThread()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_queueChanged.wait(lock, [this] { return m_stopThread || !m_queue.empty(); });
        if (m_stopThread)
            return;
        TDelivery delivery = std::move(m_queue.front());
        m_queue.pop_front();
        // The batch has left the queue but not yet reached the sinks. Without this flag
        // WaitDelivered would take the empty queue for finished work.
        m_busy = true;
        lock.unlock();
        Deliver(delivery);
        lock.lock();
        m_busy = false;
        // Wakes WaitDelivered, which waits on the same condition.
        m_queueChanged.notify_all();
    }
}

void CProvider::Deliver(const TDelivery& delivery)
{
    // Holds two identifiers per notice, its own and its parent's. The notifications point into
    // their bytes, so the vector has to outlive the calls below.
    std::vector<std::vector<BYTE>> ids;
    std::vector<NOTIFICATION> notifications(delivery.notices.size());
    ids.reserve(delivery.notices.size() * 2);
    for (std::size_t i = 0; i < delivery.notices.size(); ++i) {
        const TestMapiNotice& notice = delivery.notices[i];
        NOTIFICATION& n = notifications[i];
        std::memset(&n, 0, sizeof(n));
        n.ulEventType = notice.eventType;
        n.info.obj.ulObjType = notice.objectType;
        ids.push_back(notice.objectType == MAPI_FOLDER
                          ? MakeEntryId(EntryKind::Folder, uint32_t(notice.folder))
                          : MakeEntryId(EntryKind::Message, notice.message));
        n.info.obj.cbEntryID = static_cast<ULONG>(ids.back().size());
        n.info.obj.lpEntryID = reinterpret_cast<LPENTRYID>(ids.back().data());
        // A folder's parent is given as the Inbox, a message's parent as the folder named in the
        // notice.
        const uint32_t parent =
            notice.objectType == MAPI_FOLDER ? uint32_t(TestMapiFolderInbox) : uint32_t(notice.folder);
        ids.push_back(MakeEntryId(EntryKind::Folder, parent));
        n.info.obj.cbParentID = static_cast<ULONG>(ids.back().size());
        n.info.obj.lpParentID = reinterpret_cast<LPENTRYID>(ids.back().data());
    }
    // The batch holds connection numbers, not sinks, and each is looked up again just before its
    // call, so a connection ended after queueing is not called.
    for (ULONG connection : delivery.connections) {
        IMAPIAdviseSink* sink = nullptr;
        {
            std::scoped_lock lock(m_lock);
            auto it = m_connections.find(connection);
            if (it == m_connections.end())
                continue; // cancelled meanwhile
            sink = it->second.sink;
            // Keeps the sink alive if Unadvise drops the connection's reference during the call.
            sink->AddRef();
        }
        sink->OnNotify(static_cast<ULONG>(notifications.size()), notifications.data());
        sink->Release();
        std::scoped_lock lock(m_lock);
        // Counts calls of sinks, not notices: a batch of three notices to one sink adds 1.
        ++m_notificationsDelivered;
    }
}

// Queues the notices as one batch, so each sink gets them in a single call. False means nothing
// was queued: no notices, MAPI not initialized, or no connection interested.
bool CProvider::Notify(const TestMapiNotice* notices, int count)
{
    if (!notices || count <= 0)
        return false;
    {
        std::scoped_lock lock(m_lock);
        if (m_initializeBalance == 0)
            return false;
        TDelivery delivery;
        for (const auto& [id, connection] : m_connections) {
            // The first notice's event type alone decides who receives the batch. Sinks registered
            // after this point do not get it.
            if (connection.mask & notices[0].eventType)
                delivery.connections.push_back(id);
        }
        if (delivery.connections.empty())
            return false;
        delivery.notices.assign(notices, notices + count);
        m_queue.push_back(std::move(delivery));
    }
    m_queueChanged.notify_all();
    return true;
}

// True once the queue is empty and no batch is in progress, at once if there was nothing to do,
// and also when the thread is stopping. False means the time ran out.
bool CProvider::WaitDelivered(DWORD ms)
{
    std::unique_lock lock(m_lock);
    return m_queueChanged.wait_for(lock, std::chrono::milliseconds(ms),
                                   [this] { return m_stopThread || (m_queue.empty() && !m_busy); });
}

// Puts settings and counters back between tests. Connections, the initialize balance, and the
// counts of live objects and buffers stay as they are, so leftovers of an earlier test remain
// visible.
void CProvider::Reset()
{
    // Takes m_lock itself, so it has to come before the block that holds it.
    KeepSinks(false);
    {
        std::scoped_lock lock(m_lock);
        m_contacts.clear();
        m_hasDefaultStore = true;
        m_storeNotifications = true;
        for (TFailure& f : m_failures)
            f = TFailure();
        m_holdStep = -1;
        m_qualifiers = TestMapiQualifierApplicationLcid | TestMapiQualifierOfficeLcid | TestMapiQualifierNone;
        m_qualifierLog.clear();
        m_notificationsDelivered = 0;
    }
    // Clears signals left over from an earlier test; otherwise the next WaitHeld or held step
    // would return at once.
    ResetEvent(m_heldEvent);
    ResetEvent(m_releaseEvent);
    m_logons = 0;
    m_lastLogonFlags = 0;
    m_contentsTables = 0;
    m_queryRows = 0;
    // The peak starts again from the messages open now, not from 0, since it can never be below
    // that number.
    m_maxOpenMessages = m_openMessages.load();
    m_messagePropsCalls = 0;
    m_badFrees = 0;
    for (auto& opens : m_folderOpens)
        opens = 0;
}

unsigned CProvider::AddContact(const wchar_t* name)
{
    std::scoped_lock lock(m_lock);
    TContact contact;
    // Reset does not restart the numbering, so an identifier kept from before a reset does not
    // come to mean a new contact.
    contact.id = m_nextContact++;
    if (name)
        contact.props[PR_DISPLAY_NAME_W] = name;
    m_contacts.push_back(std::move(contact));
    return m_contacts.back().id;
}

bool CProvider::SetProperty(unsigned id, ULONG tag, const wchar_t* value)
{
    // Values are stored as wide strings and handed out as Unicode properties, so other types are
    // refused.
    if (PROP_TYPE(tag) != PT_UNICODE)
        return false;
    std::scoped_lock lock(m_lock);
    for (TContact& c : m_contacts) {
        if (c.id != id)
            continue;
        // A null value removes the property, and the call succeeds even if the contact did not
        // have it.
        if (value)
            c.props[tag] = value;
        else
            c.props.erase(tag);
        return true;
    }
    return false;
}

bool CProvider::RemoveContact(unsigned id)
{
    std::scoped_lock lock(m_lock);
    const auto before = m_contacts.size();
    std::erase_if(m_contacts, [&](const TContact& c) { return c.id == id; });
    return m_contacts.size() != before;
}

bool CProvider::FailContact(unsigned id, bool fail)
{
    std::scoped_lock lock(m_lock);
    for (TContact& c : m_contacts) {
        if (c.id == id) {
            c.failOpen = fail;
            return true;
        }
    }
    return false;
}

void CProvider::SetStore(bool hasDefault, bool notifications)
{
    std::scoped_lock lock(m_lock);
    m_hasDefaultStore = hasDefault;
    m_storeNotifications = notifications;
}

void CProvider::FailStep(int step, int skip, int times)
{
    if (step < 0 || step >= TestMapiStepCount)
        return;
    std::scoped_lock lock(m_lock);
    // Replaces what was set for the step before; a times of 0 switches its failure off.
    m_failures[step] = {skip, times};
}

void CProvider::HoldStep(int step)
{
    std::scoped_lock lock(m_lock);
    // One step can be held at a time. A value of -1 cancels a hold not yet reached, but does not
    // free a step already waiting.
    m_holdStep = step;
}

bool CProvider::WaitHeld(DWORD ms)
{
    // A successful wait uses up the signal, so a second call waits for another held step.
    return WaitForSingleObject(m_heldEvent, ms) == WAIT_OBJECT_0;
}

void CProvider::ReleaseHold()
{
    SetEvent(m_releaseEvent);
}

void CProvider::LogQualifier(char kind)
{
    std::scoped_lock lock(m_lock);
    m_qualifierLog += kind;
}

std::string CProvider::QualifierLog()
{
    std::scoped_lock lock(m_lock);
    return m_qualifierLog;
}

void CProvider::MessageOpened()
{
    const LONG now = ++m_openMessages;
    LONG max = m_maxOpenMessages.load();
    // Raises the peak without a lock. When another thread changes it first, the failed exchange
    // reloads max: with now 3 and max 2, a peak meanwhile set to 4 ends the loop and stays.
    while (now > max && !m_maxOpenMessages.compare_exchange_weak(max, now)) {
    }
}

void CProvider::GetCounters(TestMapiCounters* out)
{
    if (!out)
        return;
    std::memset(out, 0, sizeof(*out));
    out->liveObjects = m_liveObjects;
    out->liveBuffers = m_liveBuffers;
    out->badFrees = m_badFrees;
    out->logons = m_logons;
    out->lastLogonFlags = m_lastLogonFlags;
    out->contentsTables = m_contentsTables;
    out->queryRows = m_queryRows;
    out->openMessages = m_openMessages;
    out->maxOpenMessages = m_maxOpenMessages;
    out->messagePropsCalls = m_messagePropsCalls;
    for (int i = 0; i < TestMapiFolderCount; ++i)
        out->folderOpens[i] = m_folderOpens[i];
    // The three values below belong to state m_lock guards. The counters above are read one by one
    // without it, so they need not show the same instant while other threads work.
    std::scoped_lock lock(m_lock);
    out->initializeBalance = m_initializeBalance;
    out->adviseConnections = static_cast<LONG>(m_connections.size());
    out->notificationsDelivered = m_notificationsDelivered;
}
