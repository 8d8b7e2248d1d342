/*
 * Two test doubles that answer the call panes from plain public fields: CScriptedSessions plays
 * the session slots and CRecordingHost the main window. A test fills the slots and lookup maps,
 * lets a pane run, then compares the log strings, so their exact wording matters to the tests.
 * Each query looks its slot up afresh, which means a change to a record shows at the pane's next
 * question. Orders such as hold, end or add only write to the log and leave the slot's flags
 * alone; a test that wants the consequence changes the record itself.
 */
#pragma once
// The kernel's session slots and the main window as the call panes' tests
// script them: one record per slot with the state and texts the kernel would
// give, and a log of every order the panes send back.
#include "controls/GdiImage.h"
#include "panes/CallPanesHost.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace callpanes_test {

// A default record is an active session with no other party, end cause or texts; the getters for
// those return false until the test sets the field.
struct TScriptedSession
{
    int kind = 1; // 1 call, 3 click-to-call
    int callType = 2;
    // Negative means no id; 0 counts as a real one.
    int otherId = -1;
    CString status, duration, time, detail, rate, peer, number, name, display, aSide, bSide;
    int endCause = -1;
    bool active = true, held = false, connected = false, ringing = false, starting = false,
         subSession = false, clear = false;
    // Reported for ringing and for starting alike, even while both flags are false.
    int direction = 0;
    float levels[4] = {-100, -100, -100, -100};
    // Until this is set the levels getter fails, whatever the array holds.
    bool hasLevels = false;
    bool hasFigures = false;
    TCallFigures figures;
    // Has no flag of its own: an empty vector still reads successfully, with a count of 0.
    std::vector<float> vad;
};

// A slot missing from the map answers false, 0 or empty text and leaves the caller's out
// parameters untouched, except the direction, which becomes 0.
class CScriptedSessions : public ICallSessions
{
public:
    std::map<int, TScriptedSession> slots;
    std::map<std::string, std::string> contacts;                // user name -> display name
    std::map<std::string, std::pair<std::string, int>> numbers; // number -> (key, type)
    std::vector<std::string> log;
    // Runs inside EndSession, after the log entry is written; may stay unset.
    std::function<void(int)> onEnd; // what the kernel's notice does when a call ends
    CString user = "anna";
    bool loggedOn = true;
    bool chargeInfo = true;
    CString callerId;
    std::vector<std::string> chargeRequests;
    std::vector<uint16_t> cancelled;
    // Incremented before use, so the first request gets 8.
    uint16_t nextTransaction = 7;
    std::vector<std::pair<HWND, UINT>> listeners;
    // Counts the charge answers that were freed, so a test can check that none was left over.
    int released = 0;

    // The pointer stays valid while other slots are added, since map nodes don't move, but not
    // once its own slot is erased.
    TScriptedSession* Find(int slot)
    {
        // Indexing with [] would create a default record here, and an unknown slot would suddenly
        // look active.
        auto it = slots.find(slot);
        return it == slots.end() ? nullptr : &it->second;
    }
    void Log(const char* what, int slot) { log.push_back(std::string(what) + " " + std::to_string(slot)); }

    bool GetCallOtherPartyId(int slot, int& id) override
    {
        auto* s = Find(slot);
        if (s == nullptr || s->otherId < 0)
            return false;
        id = s->otherId;
        return true;
    }
    int GetSessionKind(int slot) override { return Find(slot) ? Find(slot)->kind : 0; }
    // There is no result to signal an unknown slot: the caller's strings simply keep what they
    // held.
    void GetClick2CallParties(int slot, CString& a, CString& b) override
    {
        if (auto* s = Find(slot)) {
            a = s->aSide;
            b = s->bSide;
        }
    }
    // Reads the same field as the general getter, whatever the session's kind.
    bool GetClick2CallEndCause(int slot, int& cause) override { return GetSessionEndCause(slot, cause); }
    bool GetSessionEndCause(int slot, int& cause) override
    {
        auto* s = Find(slot);
        // A cause of 0 is reported as a real cause; only negative values, such as the default -1,
        // mean there is none.
        if (s == nullptr || s->endCause < 0)
            return false;
        cause = s->endCause;
        return true;
    }
    CString GetSessionStatusText(int slot) override { return Find(slot) ? Find(slot)->status : CString(); }
    bool GetSessionDurationText(int slot, CString& text) override
    {
        return Text(slot, &TScriptedSession::duration, text);
    }
    bool GetSessionTimeText(int slot, CString& text, bool) override
    {
        return Text(slot, &TScriptedSession::time, text);
    }
    bool GetSessionDetailText(int slot, CString& text) override
    {
        return Text(slot, &TScriptedSession::detail, text);
    }
    bool GetSessionRateText(int slot, CString& text) override
    {
        return Text(slot, &TScriptedSession::rate, text);
    }
    bool GetSessionPeerName(int slot, CString& name) override
    {
        return Text(slot, &TScriptedSession::peer, name);
    }
    // Unlike the getters built on Text, this succeeds for any known slot, even when number and
    // name are empty.
    bool GetSessionOtherParty(int slot, CString& number, CString& name) override
    {
        auto* s = Find(slot);
        if (s == nullptr)
            return false;
        number = s->number;
        name = s->name;
        return true;
    }
    CString GetSessionDisplayText(int slot) override { return Find(slot) ? Find(slot)->display : CString(); }
    int GetSessionCallType(int slot) override { return Find(slot) ? Find(slot)->callType : 0; }
    bool IsSessionActive(int slot) override { return Find(slot) && Find(slot)->active; }
    bool IsSessionHeld(int slot) override { return Find(slot) && Find(slot)->held; }
    bool IsSessionConnected(int slot) override { return Find(slot) && Find(slot)->connected; }
    bool IsSessionRinging(int slot, int& direction) override
    {
        auto* s = Find(slot);
        // Written on every call, so a slot with direction 1 that isn't ringing returns false and
        // still hands back 1.
        direction = s ? s->direction : 0;
        return s && s->ringing;
    }
    bool IsSessionStarting(int slot, int& direction) override
    {
        auto* s = Find(slot);
        direction = s ? s->direction : 0;
        return s && s->starting;
    }
    bool CallHasSubSession(int slot) override { return Find(slot) && Find(slot)->subSession; }
    bool IsSessionInClear(int slot) override { return Find(slot) && Find(slot)->clear; }
    int FindConnectedCall() override
    {
        // The map is ordered by slot, so with slots 2 and 5 both connected the answer is 2.
        for (auto& [slot, s] : slots) {
            if (s.connected)
                return slot;
        }
        return -1;
    }
    bool GetSessionAudioLevels(int slot, float levels[4]) override
    {
        auto* s = Find(slot);
        if (s == nullptr || !s->hasLevels)
            return false;
        for (int i = 0; i < 4; ++i)
            levels[i] = s->levels[i];
        return true;
    }
    bool GetCallStatistics(int slot, TCallFigures& figures) override
    {
        auto* s = Find(slot);
        if (s == nullptr || !s->hasFigures)
            return false;
        figures = s->figures;
        return true;
    }
    bool GetCallVadData(int slot, float* buffer, int capacity, int& count) override
    {
        auto* s = Find(slot);
        if (s == nullptr)
            return false;
        // Bounded by the caller's buffer: ten values and a capacity of 4 give the first four and a
        // count of 4. Nothing is consumed, so the next call starts from the first value again.
        count = std::min(capacity, static_cast<int>(s->vad.size()));
        for (int i = 0; i < count; ++i)
            buffer[i] = s->vad[static_cast<size_t>(i)];
        return true;
    }

    void SetSessionOtherPartyName(int slot, const char* name) override
    {
        // Logged even when the slot is unknown. For a known slot the new name also goes into the
        // record, and GetSessionOtherParty returns it from then on.
        log.push_back("name " + std::to_string(slot) + " " + name);
        if (auto* s = Find(slot))
            s->name = name;
    }
    // The held flag doesn't follow the order; IsSessionHeld keeps answering from the record.
    void HoldSession(int slot, bool hold) override { Log(hold ? "hold" : "resume", slot); }
    void EndSession(int slot, const char* text, int reason, int code) override
    {
        // Ending slot 3 with text "bye", reason 1 and code 0 gives "end 3 bye 1 0".
        log.push_back("end " + std::to_string(slot) + " " + text + " " + std::to_string(reason) + " " +
                      std::to_string(code));
        // Calling an empty std::function throws, hence the check. The slot stays in the map unless
        // the hook removes it.
        if (onEnd)
            onEnd(slot);
    }
    void AddCallToConference(int slot) override { Log("add", slot); }
    void RemoveCallFromConference(int slot) override { Log("remove", slot); }

    CString CurrentUserName() override { return user; }
    bool IsLoggedOn() override { return loggedOn; }
    bool FindContactDisplayName(const CString& userName, CString& displayName) override
    {
        // An exact, case-sensitive match on the user name.
        auto it = contacts.find(userName.GetString());
        if (it == contacts.end())
            return false;
        displayName = it->second.c_str();
        return true;
    }
    // The unnamed argument plays no part: the number must be written just as it is in the map.
    bool FindContactByNumber(const CString& number, int, CString& key, int& type) override
    {
        auto it = numbers.find(number.GetString());
        if (it == numbers.end())
            return false;
        key = it->second.first.c_str();
        type = it->second.second;
        return true;
    }
    bool LoadDisplayPicture(const CString&, CGdiImage&) override { return false; }

    void RegisterListener(bool add, HWND window, UINT message) override
    {
        // Removals are ignored, so the list holds every registration made so far.
        if (add)
            listeners.emplace_back(window, message);
    }
    bool RequestChargeInfoEnabled() override { return chargeInfo; }
    CString GetCallerIdForCalls() override { return callerId; }
    // Records the request as country, own number and destination, with " contact" added for a
    // contact, and always succeeds. Nothing is sent to the window: the test has to deliver an
    // answer itself.
    bool SendChargeRequest(HWND, UINT, uint16_t* transaction, int country, const CString& own,
                           const CString& destination, bool isContact) override
    {
        *transaction = ++nextTransaction;
        chargeRequests.push_back(std::to_string(country) + " " + own.GetString() + " " +
                                 destination.GetString() + (isContact ? " contact" : ""));
        return true;
    }
    void CancelRequest(uint16_t transaction) override { cancelled.push_back(transaction); }
    // Takes ownership of the answer, which must have been allocated with new and may be passed in
    // only once. A null out frees it without copying.
    void ReadChargeAnswer(LPARAM answer, TChargeAnswer* out) override
    {
        auto* a = reinterpret_cast<TChargeAnswer*>(answer);
        if (out != nullptr)
            *out = *a;
        delete a;
        ++released;
    }
    void VoiceEngineVersion(int& major, int& minor) override
    {
        major = 3;
        minor = 5;
    }

private:
    // Shared by the text getters through a pointer to the record's field. An empty field counts as
    // no text: the result is false and the caller's string stays as it was.
    bool Text(int slot, CString TScriptedSession::*field, CString& text)
    {
        auto* s = Find(slot);
        if (s == nullptr || (s->*field).IsEmpty())
            return false;
        text = s->*field;
        return true;
    }
};

class CRecordingHost : public ICallPanesHost
{
public:
    std::vector<std::string> log;
    // Keyed "section/entry".
    std::map<std::string, std::string> profile;
    CString numbers[5];
    bool flagged[5] = {};
    // True means another window is in front, not the program's own.
    bool foreground = true;
    std::function<bool(MSG*)> dialKeys;

    void AnswerCall(int slot) override { log.push_back("answer " + std::to_string(slot)); }
    void ApplyVolumeSlider(int position) override { log.push_back("volume " + std::to_string(position)); }
    // Without a dialKeys hook the key counts as not handled.
    bool HandleDialKey(MSG* message) override { return dialKeys && dialKeys(message); }
    bool IsOtherWindowInForeground() override { return foreground; }
    void ShowPaneContextMenu(CWnd*, CPoint) override { log.push_back("pane menu"); }
    int GetCountryCode() override { return 528; }
    void GetOwnNumbers(CString out[5], bool flags[5]) override
    {
        for (int i = 0; i < 5; ++i) {
            out[i] = numbers[i];
            flags[i] = flagged[i];
        }
    }
    void StartDirectCall(const CString& destination) override
    {
        log.push_back(std::string("direct call ") + destination.GetString());
    }
    void ShowDirectCallPhonebook(HWND, UINT) override { log.push_back("phonebook"); }
    CString GetProfileString(const CString& section, const CString& entry) override
    {
        auto it = profile.find(std::string(section.GetString()) + "/" + entry.GetString());
        // A missing entry and one stored as empty look the same to the caller.
        return it == profile.end() ? CString() : CString(it->second.c_str());
    }
    void WriteProfileString(const CString& section, const CString& entry, const CString& value) override
    {
        profile[std::string(section.GetString()) + "/" + entry.GetString()] = value.GetString();
        // Only the value is logged; where it was stored has to be checked in the profile map.
        log.push_back(std::string("write ") + value.GetString());
    }
    CString GetWebsiteUrl() override { return "https://www.example.com"; }
    CString GetSiteUrl(int page) override { return page == 1 ? "https://www.example.com/directcall" : ""; }
    int GetLanguageCode16() override { return 0x656E; }
    void OpenUrlWithLanguage(const CString& url) override
    {
        log.push_back(std::string("open ") + url.GetString());
    }
    // Answers at once with IDOK and opens no window, so a test never blocks on a modal box.
    int MessageBox(HWND, const CString& text, UINT) override
    {
        log.push_back(std::string("message ") + text.GetString());
        return IDOK;
    }
    void TranslateMenu(HMENU, HWND) override {}
    void SaveWindowPosition(CWnd*, const char* name) override { log.push_back(std::string("save ") + name); }
    bool RestoreWindowPosition(CWnd*, const char*) override { return false; }
};

// The string table of the test program, as the shell's loader gives it.
inline bool LoadFromResources(unsigned id, CString& text)
{
    char buffer[512] = {};
    // Returns the length without the terminator, 0 for an unknown id; a text longer than 511
    // characters is cut.
    const int length = ::LoadStringA(::GetModuleHandleA(nullptr), id, buffer, sizeof(buffer));
    // Assigned on failure too, so the caller gets an empty text and not its old one.
    text = CString(buffer, length > 0 ? length : 0);
    return length > 0;
}

} // namespace callpanes_test
