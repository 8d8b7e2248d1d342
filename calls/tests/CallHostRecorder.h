/*
 * Answers the machine's host calls from scripted fields and writes down what was asked for, so a
 * test can compare plain strings and numbers. A test sets the answers, drives the machine, then
 * reads the lists and counters. Most actions are entered before their answer is returned, so a
 * list shows attempts, not successes. Order is kept within a list but not between lists: whether a
 * message went out before a timer started cannot be told from here. The slot-giving calls also
 * write the call id into the machine through `call`, which the test must set once the machine
 * exists.
 */
#pragma once
// Test support: an ICallHost that answers as scripted and keeps what the
// machine did, by kind, so a table row can name the facets it checks.
#include <string>
#include <vector>

#include "calls/CallMachine.h"
#include "calls/CodecChoice.h"

struct CallHostRecorder : ICallHost
{
    // --- scripted answers
    bool slotOk = true;
    bool peerMediaOk = true;
    bool voiceOk = true;
    bool loggedOn = true;
    bool connectedCall = true;
    bool inGroup = false;
    bool otherLegRinging = false;
    bool inConference = false;
    // The id written to the machine's m_callId when a slot is given; AllocateSlotAt writes the
    // position it was asked for instead.
    int32_t allocatedId = 7;
    // The slot's peer address: host order.
    bool peerKnown = false;
    uint32_t peerAddress = 0;
    uint16_t peerPort = 0;
    // The call's own offer, and the processor's speed an inbound call chooses by.
    TMediaRecord own = BuildCodecOffer(kCallTypePstnOut, kPartyPhone, 0, 2000);
    // Separate from the 2000 used to build `own` above, so changing this later alters the choice
    // in ChooseCodec but not the offer.
    uint32_t cpuMhz = 2000;
    // Both clocks stand still until a test changes them, and moving one does not move the other.
    uint32_t tick = 100000;
    int64_t now = 1200000000;
    // Not owned, and null until a test sets it. While it is null no id is written anywhere, and
    // ChooseCodec weighs the offer with party type 0.
    CCallMachine* call = nullptr;

    // Shared by the outbound and the inbound start. Both 0 and 2 leave a call id in the machine;
    // with other values m_callId stays as it was.
    uint32_t startResult = 0;
    bool cipherOk = true;
    bool slotCodecOk = true;
    bool switchOk = true;
    bool keyOk = true;
    int32_t rekey = 0;

    // These five set-up answers leave no entry in any list when asked for; a failure can be seen
    // only by what the machine does next, such as a line in `problems`.
    bool engineOk = true;
    bool cipherMade = true;
    bool serverKeyOk = true;
    bool publicKeyOk = true;
    bool sessionKeyOk = true;
    std::vector<std::string> problems;

    // --- what was done
    std::vector<std::string> sent;   // "301", "302 refuse 2", "305 rr 24 'text'"
    std::vector<int> notes;          // notification codes, the refresh (8) left out
    std::vector<std::string> timers; // "+1 30000", "-1", "pause 7"
    // Keys, groups and conferences are entered here too, so their order against voice and slot
    // actions can be checked.
    std::vector<std::string> media;  // voice, slot and sound actions
    std::vector<std::string> traces;
    int ended = 0;
    int announced = 0;
    int statistics = 0;
    std::vector<int> usage;

    static std::string Text(const CString& s) { return std::string(static_cast<const char*>(s)); }

    bool AllocateCallSlot(const TMediaRecord&) override
    {
        // The id is set before the call returns, so the machine already has it when it sees true.
        // On a refusal m_callId is left alone, yet "slot" is still entered.
        if (slotOk && call != nullptr)
            call->m_callId = allocatedId;
        media.push_back("slot");
        return slotOk;
    }
    bool AllocateSlotAt(int32_t position) override
    {
        if (slotOk && call != nullptr)
            call->m_callId = position;
        media.push_back("slot@" + std::to_string(position));
        return slotOk;
    }
    bool SetPeerMedia(const TMediaRecord& peer, bool encrypted) override
    {
        media.push_back("peer codec " + std::to_string(peer.Codec) + (encrypted ? " enc" : " clear"));
        return peerMediaOk;
    }
    void UpdatePeerMedia(const TMediaRecord&) override { media.push_back("update peer"); }
    void ResetCipherStreams() override { media.push_back("reset cipher"); }
    // Leaves no entry, so a test cannot check that it was called; the same holds for StopSound.
    void StopSlotTimer() override {}
    bool GetPeerAddress(uint32_t& address, uint16_t& port) override
    {
        // Address and port are filled in even when peerKnown is false; the return value alone says
        // whether they count.
        address = peerAddress;
        port = peerPort;
        return peerKnown;
    }
    void SendSetup(const TMediaRecord&) override { sent.push_back("301"); }
    void Send302(const TMediaRecord* offer, int32_t cause) override
    {
        // The sign of the cause picks the form. A cause of 2 gives "302 refuse 2" and the offer is
        // not looked at; a negative cause reads the offer, which must then not be null.
        if (cause >= 0)
            sent.push_back("302 refuse " + std::to_string(cause));
        else
            sent.push_back("302 codecs " + std::to_string(offer->MediaFlag) + " first " +
                           std::to_string(offer->Codec));
    }
    void Send303() override { sent.push_back("303"); }
    void Send304() override { sent.push_back("304"); }
    void Send305(bool rr, int32_t cause, const CString& text) override
    {
        // The optional parts vanish when unused: cause 24 without rr and with an empty text gives
        // "305 24".
        sent.push_back(std::string("305 ") + (rr ? "rr " : "") + std::to_string(cause) +
                       (text.IsEmpty() ? "" : " '" + Text(text) + "'"));
    }
    void Send306() override { sent.push_back("306"); }
    TMediaRecord BuildOffer() override { return own; }
    int32_t ChooseCodec(const TMediaRecord& peer) override
    {
        // Not scripted: this runs the real codec choice, so expected codecs follow its rules for
        // the party type and for cpuMhz.
        return ChooseOfferedCodec(peer, call != nullptr ? call->m_nOtherPartyType : 0, cpuMhz);
    }
    bool StartVoicePath() override
    {
        media.push_back("voice start");
        return voiceOk;
    }
    void StopVoicePath() override { media.push_back("voice stop"); }
    void SendMedia(const TCallFrame&) override { media.push_back("send"); }
    void PlayMedia(const TCallFrame&) override { media.push_back("play"); }
    void SetSpeakerMute(bool m) override { media.push_back(m ? "speaker mute" : "speaker unmute"); }
    void SetMicrophoneMute(bool m) override { media.push_back(m ? "mic mute" : "mic unmute"); }
    void SetSpeakerRunning(bool r) override { media.push_back(r ? "running" : "not running"); }
    void SetCodec(int32_t c) override { media.push_back("codec " + std::to_string(c)); }
    void InsertSound(CallSound s) override { media.push_back("insert " + std::to_string(int(s))); }
    void StopInsertedSound() override { media.push_back("stop insert"); }
    void ReportStatistics() override { ++statistics; }
    void PlaySound(int32_t slot, CallSound s) override
    {
        media.push_back("sound " + std::to_string(slot) + " " + std::to_string(int(s)));
    }
    void StopSound(int32_t) override {}
    // Built by appending: GCC 12 warns falsely on chained std::string sums here.
    void StartTimer(CallTimer t, uint32_t ms, bool repeat) override
    {
        // Timer 2 at 1000 ms gives "+2 1000", or "+2 1000 repeat" when it repeats. The leading
        // sign is what Started() selects by.
        std::string entry = "+";
        entry += std::to_string(int(t));
        entry += ' ';
        entry += std::to_string(ms);
        if (repeat)
            entry += " repeat";
        timers.push_back(entry);
    }
    void KillTimer(CallTimer t) override
    {
        std::string entry = "-";
        entry += std::to_string(int(t));
        timers.push_back(entry);
    }
    void PauseTimer(CallTimer t) override { timers.push_back("pause " + std::to_string(int(t))); }
    void Notify(CallNotice code) override
    {
        // Refreshes are dropped here only; NotifyText enters whatever code it is given.
        if (code != CallNotice::Refresh)
            notes.push_back(int(code));
    }
    void NotifyText(CallNotice code, const CString& text) override
    {
        // One call leaves two entries, the code here and the text in `media`, so a row that checks
        // either list has to expect it.
        notes.push_back(int(code));
        media.push_back("text " + Text(text));
    }
    void Announce() override { ++announced; }
    void ReportEnded() override { ++ended; }
    void CountUsage(int32_t counter) override { usage.push_back(counter); }
    void Trace(const CString& line) override { traces.push_back(Text(line)); }
    uint32_t StartOutboundP2PSession(const TMediaRecord&) override
    {
        // An id is left for 2 as well as for 0, so a machine that gets 2 already holds a slot
        // number while it handles that result.
        if ((startResult == 0 || startResult == 2) && call != nullptr)
            call->m_callId = allocatedId;
        media.push_back("start out");
        return startResult;
    }
    // The second record is left untouched, so the caller goes on with what it put there itself.
    uint32_t StartInboundP2PSession(const TMediaRecord& request, TMediaRecord&) override
    {
        if ((startResult == 0 || startResult == 2) && call != nullptr)
            call->m_callId = allocatedId;
        media.push_back("start in codec " + std::to_string(request.Codec));
        return startResult;
    }
    void EndSlot() override { media.push_back("end slot"); }
    bool SetSlotCipher(bool with) override
    {
        media.push_back(with ? "cipher" : "no cipher");
        return cipherOk;
    }
    bool SetSlotCodec(int32_t codec) override
    {
        media.push_back("slot codec " + std::to_string(codec));
        return slotCodecOk;
    }
    void ConnectP2PSession(const TMediaRecord&, bool with, int32_t mode) override
    {
        media.push_back(std::string("connect ") + (with ? "cipher " : "clear ") + std::to_string(mode));
    }
    bool SwitchToServiceLink() override
    {
        media.push_back("service link");
        return switchOk;
    }
    void StartSlotKeepAlive() override { media.push_back("keep alive"); }
    void Send307() override { sent.push_back("307"); }
    void Send308() override { sent.push_back("308"); }
    void Send309(const TMediaRecord&) override { sent.push_back("309"); }
    bool ImportPeerSessionKey(const TCallMessage&) override
    {
        media.push_back("import key");
        return keyOk;
    }
    int32_t RekeyForServiceLink() override
    {
        media.push_back("rekey");
        return rekey;
    }
    void CreateCallGroup() override { media.push_back("group"); }
    void JoinCallGroup() override { media.push_back("join group"); }
    void StartForwardLegs(const TCallMessage&) override { media.push_back("legs"); }
    void FinishCallGroup() override { media.push_back("finish group"); }
    bool InitVoiceEngine() override { return engineOk; }
    bool CreateCipher() override { return cipherMade; }
    bool ImportServerLinkKey() override { return serverKeyOk; }
    bool ExportPublicKey() override { return publicKeyOk; }
    bool CreateSessionKeyFor(const TSessionRequest&) override { return sessionKeyOk; }
    void ReportProblem(const CString& title, const CString& detail) override
    {
        // Title and detail become one string with a bar between them, the form in which tests
        // spell out the expected report.
        problems.push_back(Text(title) + "|" + Text(detail));
    }
    bool IsLoggedOn() override { return loggedOn; }
    bool IsKernelConnectedCall() override { return connectedCall; }
    bool InCallGroup() override { return inGroup; }
    bool OtherLegRinging() override { return otherLegRinging; }
    void EndOtherLegs() override { media.push_back("end other legs"); }
    bool InConference() override { return inConference; }
    void JoinConference() override { media.push_back("join"); }
    void LeaveConference() override { media.push_back("leave"); }
    void LeaveConferenceNoHold() override { media.push_back("leave no hold"); }
    uint32_t TickCount() override { return tick; }
    int64_t Now() override { return now; }

    // Only the started timers.
    std::vector<std::string> Started() const
    {
        // Gives what was started, in order, and not what still runs: "+1 30000" followed by "-1"
        // still yields "+1 30000". Every entry begins with '+', '-' or "pause", so none is empty
        // and looking at its first character is enough.
        std::vector<std::string> out;
        for (const std::string& t : timers) {
            if (t[0] == '+')
                out.push_back(t);
        }
        return out;
    }
};
