#pragma once
// The local conference: one voice transport carries several calls. The
// transport's own microphone, speaker, codec and jitter buffer serve the
// local party; every other party has an input stream (its received audio) and
// an output stream (what it is sent). Everyone hears the microphone and every
// other party, never itself: a remote party is sent microphone + local party +
// the other remote parties; the local party is sent microphone + all remote
// parties; the speaker plays the local party + all remote parties. Sums
// saturate at 16 bits.
//
// Locking. m_table (owned here) guards the party table, each party's last
// frame and adder, and the master adder. Every path that reads the table
// holds it: the capture thread's microphone mix, the speaker path's mixes and
// the owner's party operations. Order: the owner's lock (when the thread
// holds it), then m_table, then a conference speaker's ring lock. The output
// streams' routine (and so the owner's conference frame call-back) runs on
// the capture thread with m_table held: party operations called from inside
// a mix are refused rather than deadlock. A removed party's streams are
// released after m_table is let go, since their jitter-buffer threads may
// wait for the owner's lock.
#include "voice/ConferenceMixer.h"
#include "voice/ConferenceStreams.h"
#include "voice/FrameAdder.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CQuvBase;
class IEngineLock;

class CConferencer final : public IConferenceMixer
{
public:
    CConferencer() = default;
    CConferencer(const CConferencer&) = delete;
    CConferencer& operator=(const CConferencer&) = delete;
    ~CConferencer() override { Stop(); }

    bool Init(CQuvBase* log, IEngineLock* ownerLock, void* transport, ConferenceFrameRoutine routine,
              int speakerValue, int rate, int samplesPerFrame, int headRoom);
    void Stop();
    bool IsInitialized() const { return m_initialized; }

    // speaker: the party's conference speaker (null for the local party).
    bool Add(int kind, void* owner, int& partyId, CSpeaker_conference*& speaker, bool& local);
    bool Lookup(int partyId, void*& owner, int& kind, bool& local);
    bool MarkActive(int partyId);
    bool Remove(int partyId, void*& owner);
    bool FindActiveRemote(int& partyId);
    void MakeLocal(int partyId);
    bool SetCodec(int partyId, int kind);
    // False when refused (unknown or local party, wrong size).
    bool WriteFrame(int partyId, const uint8_t* frame, int length, uint16_t sequence);
    bool GetStatistics(int partyId, TConferenceStreamStatistics& out, bool& local);
    int LocalPartyId();
    int PartyCount();

    // The mixes, in place on frames of samplesPerFrame samples.
    // Speaker path: adds every remote party's frame at the play-out position
    // (the frames taken by the last MixSpeakerWrite).
    void MixSpeaker(uint32_t position, int16_t* frame);
    // Capture path: microphone frame in, the local party's mix out; sends
    // every active remote party its mix. received: the local party's frame
    // now playing (null: silence).
    void MixMicrophone(int16_t* microphone, const int16_t* received);
    // Speaker write path: takes one frame from each remote party's speaker
    // and adds it to the frame about to be played.
    void MixSpeakerWrite(int16_t* frame, int bytes, int a, int b);

    // IConferenceMixer (the audio layer's names for the three mixes).
    void MixPlayout(int16_t* frame, int bytes, uint64_t position) override
    {
        MixSpeakerWrite(frame, bytes, int(position), 0);
    }
    void AddSpeakerFrame(uint32_t position, int16_t* frame) override { MixSpeaker(position, frame); }
    void MixMicFrame(int16_t* microphone, const int16_t* speaker) override
    {
        MixMicrophone(microphone, speaker);
    }

private:
    struct TParty
    {
        std::unique_ptr<CConferenceInputStream> input;
        std::unique_ptr<CConferenceOutputStream> output;
        std::vector<int16_t> lastFrame;
        bool hasLast = false;
        CFrameAdder adder;
        bool local = false;
        bool active = false;
        void* owner = nullptr;
        int kind = 0;
    };
    using PartyPtr = std::unique_ptr<TParty>;
    static void ReleaseStreams(TParty& party);
    bool InMix() const;

    bool m_initialized = false;
    CQuvBase* m_log = nullptr;
    IEngineLock* m_ownerLock = nullptr;
    void* m_transport = nullptr;
    ConferenceFrameRoutine m_routine = nullptr;
    int m_speakerValue = 0;
    int m_rate = 0;
    int m_samplesPerFrame = 0;
    int m_headRoom = 0;

    std::mutex m_table;
    int m_lastPartyId = 0;
    int m_localPartyId = -1;
    CFrameAdder m_master;
    std::map<int, PartyPtr> m_parties; // walked in key order
};
