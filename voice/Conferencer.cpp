/*
 * Keeps the table of a conference's parties and builds the sums each side hears. WriteFrame feeds
 * received frames to a remote party's input stream; MixSpeakerWrite takes one frame from each
 * remote party and keeps it in lastFrame, and MixSpeaker and MixMicrophone build their sums from
 * those kept frames without reading the speakers again. Owner calls and mixes meet in the table
 * under m_table, which also means a slow mix holds up the owner. Streams leave the table under
 * that lock but are destroyed after it is let go.
 */
#include "voice/Conferencer.h"

#include "voice/CodecKind.h"
#include "voice/EngineLog.h"

#include <algorithm>
#include <new>

namespace {
// The conferencer whose mix this thread is running (its call-backs run inside).
thread_local const CConferencer* t_mixing = nullptr;

// Marks the thread for the length of a mix and puts the earlier value back on every way out, so
// that a mix of another conferencer nested inside leaves the outer mark in place afterwards.
struct MixScope
{
    explicit MixScope(const CConferencer* c) : previous(t_mixing) { t_mixing = c; }
    ~MixScope() { t_mixing = previous; }
    const CConferencer* previous;
};
} // namespace

// m_table is not recursive, so taking it again on the thread that runs the mix would deadlock; the
// table operations ask here first. Other threads have marks of their own and simply wait for the
// lock.
bool CConferencer::InMix() const
{
    return t_mixing == this;
}

bool CConferencer::Init(CQuvBase* log, IEngineLock* ownerLock, void* transport,
                        ConferenceFrameRoutine routine, int speakerValue, int rate, int samplesPerFrame,
                        int headRoom)
{
    // Comes before the lock because Stop takes m_table itself.
    Stop();
    std::scoped_lock table(m_table);
    m_log = log;
    m_ownerLock = ownerLock;
    m_transport = transport;
    m_routine = routine;
    m_speakerValue = speakerValue;
    m_rate = rate;
    m_samplesPerFrame = samplesPerFrame;
    m_headRoom = headRoom;
    m_localPartyId = -1;
    m_lastPartyId = 0;
    m_initialized = m_master.Init(samplesPerFrame);
    return m_initialized;
}

void CConferencer::Stop()
{
    if (InMix())
        return;
    std::map<int, PartyPtr> parties;
    {
        std::scoped_lock table(m_table);
        if (!m_initialized)
            return;
        m_initialized = false;
        // Swapped out under the lock and released after it. With m_initialized already false, an
        // Add still building its streams finds that at its second check and drops the party.
        parties.swap(m_parties);
        m_master.Release();
        m_localPartyId = -1;
    }
    for (auto& [id, party] : parties)
        ReleaseStreams(*party);
}

void CConferencer::ReleaseStreams(TParty& party)
{
    party.input.reset();
    party.output.reset();
    party.adder.Release();
    party.hasLast = false;
}

// Works in two locked steps for a remote party: the first reserves the id, the second publishes
// the finished party. An id whose Add then fails is not used again until Init restarts the count:
// with party 1 local and the Add for 2 failed, the next party gets 3.
bool CConferencer::Add(int kind, void* owner, int& partyId, CSpeaker_conference*& speaker, bool& local)
{
    speaker = nullptr;
    local = false;
    if (InMix())
        return false;
    int id = 0;
    {
        std::scoped_lock table(m_table);
        if (!m_initialized)
            return false;
        id = ++m_lastPartyId;
        if (m_localPartyId == -1) {
            auto party = std::make_unique<TParty>();
            party->local = true;
            party->owner = owner;
            party->kind = kind;
            m_parties.emplace(id, std::move(party));
            m_localPartyId = id;
            partyId = id;
            local = true;
            return true;
        }
    }
    // A remote party: its streams start a jitter-buffer thread, made outside
    // the table lock.
    auto party = std::make_unique<TParty>();
    party->owner = owner;
    party->kind = kind;
    if (!party->adder.Init(m_samplesPerFrame)) {
        EngineLog(m_log, 2, "CConferencer::Add - Can not init frame adder");
        return false;
    }
    try {
        party->lastFrame.assign(size_t(m_samplesPerFrame), 0);
        party->input = std::make_unique<CConferenceInputStream>();
    } catch (const std::bad_alloc&) {
        EngineLog(m_log, 2,
                  "CConferencer::Add - Can not create conference input stream, probably not enough memory");
        return false;
    }
    if (!party->input->Init(m_log, m_ownerLock, kind, m_rate, m_headRoom))
        return false;
    try {
        party->output = std::make_unique<CConferenceOutputStream>();
    } catch (const std::bad_alloc&) {
        EngineLog(m_log, 2,
                  "CConferencer::Add - Can not create conference output stream, probably not enough memory");
        return false;
    }
    if (!party->output->Init(m_log, m_transport, owner, m_routine, kind, id, m_rate, m_headRoom))
        return false;
    // The speaker is a member of the input stream, so moving the party into the table does not
    // move it. Once there, it lasts until Remove, MakeLocal or Stop takes the stream away.
    speaker = &party->input->Speaker();
    {
        std::scoped_lock table(m_table);
        if (!m_initialized)
            return false;
        m_parties.emplace(id, std::move(party));
    }
    partyId = id;
    return true;
}

bool CConferencer::Lookup(int partyId, void*& owner, int& kind, bool& local)
{
    if (InMix())
        return false;
    std::scoped_lock table(m_table);
    auto it = m_parties.find(partyId);
    if (it == m_parties.end())
        return false;
    owner = it->second->owner;
    kind = it->second->kind;
    local = it->second->local;
    return true;
}

bool CConferencer::MarkActive(int partyId)
{
    if (InMix())
        return false;
    std::scoped_lock table(m_table);
    auto it = m_parties.find(partyId);
    if (it == m_parties.end())
        return false;
    // Until this is set, MixMicrophone still mixes the party's audio for the others but sends the
    // party nothing.
    it->second->active = true;
    return true;
}

bool CConferencer::Remove(int partyId, void*& owner)
{
    if (InMix())
        return false;
    PartyPtr party;
    {
        std::scoped_lock table(m_table);
        auto it = m_parties.find(partyId);
        if (it == m_parties.end())
            return false;
        party = std::move(it->second);
        m_parties.erase(it);
        owner = party->owner;
        // With -1 here the next Add makes its party the local one; no remote party is promoted by
        // the removal itself.
        if (party->local)
            m_localPartyId = -1;
    }
    ReleaseStreams(*party);
    return true;
}

bool CConferencer::FindActiveRemote(int& partyId)
{
    if (InMix())
        return false;
    std::scoped_lock table(m_table);
    for (const auto& [id, party] : m_parties) {
        if (party->active && !party->local) {
            partyId = id;
            return true;
        }
    }
    return false;
}

void CConferencer::MakeLocal(int partyId)
{
    if (InMix())
        return;
    // Declared outside the locked block so that the moved-out streams are destroyed at the end of
    // the function, with m_table free.
    std::unique_ptr<CConferenceInputStream> input;
    std::unique_ptr<CConferenceOutputStream> output;
    {
        std::scoped_lock table(m_table);
        auto it = m_parties.find(partyId);
        if (it == m_parties.end())
            return;
        TParty& party = *it->second;
        m_localPartyId = partyId;
        party.local = true;
        party.hasLast = false;
        party.adder.Release();
        input = std::move(party.input);
        output = std::move(party.output);
    }
}

bool CConferencer::SetCodec(int partyId, int kind)
{
    if (InMix())
        return false;
    std::scoped_lock table(m_table);
    auto it = m_parties.find(partyId);
    if (it == m_parties.end() || it->second->local)
        return false;
    TParty& party = *it->second;
    // Only a change within one sample rate is taken, and a kind whose rate is 0 is refused even
    // when the party's own rate is 0 too.
    if (CodecSampleRate(kind) != CodecSampleRate(party.kind) || CodecSampleRate(kind) == 0)
        return false;
    const bool ok = party.input->SetCodec(kind) && party.output->SetCodec(kind);
    if (ok)
        party.kind = kind;
    return ok;
}

bool CConferencer::WriteFrame(int partyId, const uint8_t* frame, int length, uint16_t sequence)
{
    if (InMix())
        return false;
    std::scoped_lock table(m_table);
    auto it = m_parties.find(partyId);
    if (it == m_parties.end() || it->second->local)
        return false;
    // Runs with m_table held, so Remove cannot take the stream away during the write.
    return it->second->input->WriteFrame(frame, length, sequence);
}

bool CConferencer::GetStatistics(int partyId, TConferenceStreamStatistics& out, bool& local)
{
    out = {};
    if (InMix())
        return false;
    std::scoped_lock table(m_table);
    auto it = m_parties.find(partyId);
    if (it == m_parties.end())
        return false;
    local = it->second->local;
    if (!local)
        it->second->input->GetStatistics(out);
    return true;
}

int CConferencer::LocalPartyId()
{
    if (InMix())
        return -1;
    std::scoped_lock table(m_table);
    return m_localPartyId;
}

int CConferencer::PartyCount()
{
    if (InMix())
        return -1;
    std::scoped_lock table(m_table);
    return int(m_parties.size());
}

void CConferencer::MixSpeaker(uint32_t, int16_t* frame)
{
    if (InMix())
        return;
    std::scoped_lock table(m_table);
    if (!m_initialized || m_parties.empty())
        return;
    m_master.Set(frame);
    for (const auto& [id, party] : m_parties) {
        if (!party->local && party->hasLast)
            m_master.Add(party->lastFrame.data());
    }
    std::copy_n(m_master.Sum(), m_samplesPerFrame, frame);
}

// The microphone buffer is overwritten only at the end, since every party's sum starts from the
// untouched input. With microphone 100, received 20 and last samples 3 and 5 from remote parties 2
// and 3, party 2 is sent 100 + 20 + 5 = 125, party 3 is sent 123, and the local mix becomes 108.
void CConferencer::MixMicrophone(int16_t* microphone, const int16_t* received)
{
    if (InMix())
        return;
    std::scoped_lock table(m_table);
    if (!m_initialized || m_parties.empty())
        return;
    MixScope scope(this);
    m_master.Set(microphone);
    for (const auto& [id, party] : m_parties) {
        if (party->local)
            continue;
        party->adder.Set(microphone);
        if (received != nullptr)
            party->adder.Add(received);
        for (const auto& [otherId, other] : m_parties) {
            if (otherId != id && !other->local && other->hasLast)
                party->adder.Add(other->lastFrame.data());
        }
        if (party->active)
            party->output->Send(party->adder.Sum());
        if (party->hasLast)
            m_master.Add(party->lastFrame.data());
    }
    std::copy_n(m_master.Sum(), m_samplesPerFrame, microphone);
}

void CConferencer::MixSpeakerWrite(int16_t* frame, int bytes, int, int)
{
    if (InMix())
        return;
    std::scoped_lock table(m_table);
    // Samples take two bytes, so with 160 samples per frame only 320 bytes are accepted; another
    // size leaves the frame and the kept last frames as they were.
    if (!m_initialized || m_parties.empty() || bytes != m_samplesPerFrame * 2)
        return;
    m_master.Set(frame);
    for (const auto& [id, party] : m_parties) {
        if (party->local)
            continue;
        // A failed read clears hasLast, which leaves the party out of this mix and of the other
        // two until a later read succeeds.
        party->hasLast = party->input->Speaker().ReadForMix(party->lastFrame.data(), bytes);
        if (party->hasLast)
            m_master.Add(party->lastFrame.data());
    }
    std::copy_n(m_master.Sum(), m_samplesPerFrame, frame);
}
