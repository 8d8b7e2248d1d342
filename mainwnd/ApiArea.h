#pragma once
// CApiArea: the main window's side of the outside-application API. Its
// server parses the programs' text commands on its own thread and asks the
// area through seven call-backs; what touches the window or its state runs
// on the window's thread: posted (views, keys, call requests) or sent and
// waited for (call starts, SMS, the own status, the dial text, the device
// names). The area also tells the attached programs of what the window
// learns (contacts, calls, SMS, the dial text); each such notice does nothing
// unless the server runs.
#include <windows.h>

#include "api/ApiCommandExecutor.h"
#include "api/ApiRecords.h"
#include "api/VoipApi.h"
#include "calls/CallRecord.h"
#include "calls/CallStates.h"
#include "framework/String.h"
#include "framework/Sync.h"
#include "kernel/ContactRecord.h"
#include "mainwnd/CallRequest.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CKernelEventPayload;
class IMainSite;
class IMessagesKernel;

class CApiArea
{
public:
    // What the area reads of the kernel beyond the messages' seam (any thread).
    class IKernel
    {
    public:
        virtual ~IKernel() = default;
        // The calls of the history, in the store's order.
        virtual std::vector<TCallFields> HistoryCalls() = 0;
        virtual bool FindContact(const CString& key, int type, CContactRecord& contact) = 0;
    };
    // What the area asks of the window and its other areas.
    struct TLinks
    {
        // the messages' seam to the kernel and its calls, as the window holds it now
        std::function<IMessagesKernel&()> messagesKernel;
        // a call started for a program; false when refused
        std::function<bool(const TCallRequest& request, int32_t* outSlot)> startCall;
        std::function<HWND()> infoComboEdit;
        std::function<int()> currentViewTab;
        std::function<void(int tab)> selectViewTab;
        std::function<void()> minimizeAndHide;
        std::function<void()> logon;
        std::function<void()> logoff;
        std::function<bool(const CString& recipients, const CString& names, const CString& originator,
                           const CString& text)>
            sendSms;
        std::function<bool()> speakerphoneOn;
        // the volume sliders bound to the named output device
        std::function<void(const CString& output)> changeMixer;
        // the direct-call view: a destination shown, and an origin kept for
        // the user ("Click2Call\<user>", "Cli") and shown
        std::function<void(const CString& destination)> showDirectCallDestination;
        std::function<void(const CString& origin)> keepDirectCallOrigin;
        // the ids of the calls the active-calls pane lists, in its order: an
        // ended call stays there until it is released
        std::function<std::vector<int>()> listedCalls;
    };

    CApiArea(IMainSite& site, IKernel& kernel, TLinks links);
    ~CApiArea();
    CApiArea(const CApiArea&) = delete;
    CApiArea& operator=(const CApiArea&) = delete;

    void OnTimer(UINT_PTR id);
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // The kernel's contact reports as the window receives them (before it
    // deletes the payload): a presence changed, a contact renamed or removed;
    // a contact added (by name) is told once the contacts pane lists it.
    void OnKernelEvent(const CKernelEventPayload& event);
    // One of the calls' notices for the call: failure, connect, end, ringing,
    // local hold, and the other party's hold.
    void OnCallNotice(int callId, CallNotice notice);

    // Started at the window's creation when enabled (the program enables it
    // unless "novoipapi" is given), stopped by the window's end and the exit.
    void SetAutoStart(bool start) { m_autoStart = start; }
    bool Start();
    void Stop();
    bool Enabled() const { return m_enabled; }
    CVoipApi* Server() { return m_server.get(); }
    // Where call starts and dial keys go: the window's call start and its
    // dial-key message unless a test puts its own in.
    void SetCallStarter(decltype(TLinks::startCall) start) { m_links.startCall = std::move(start); }
    void SetDialKeyPoster(std::function<void(WPARAM key)> post) { m_dialKeyPoster = std::move(post); }
    void SetListedCalls(decltype(TLinks::listedCalls) listed) { m_links.listedCalls = std::move(listed); }

    // The four device names the programs read and set (AUDIO_OUT_SP,
    // AUDIO_IN_SP, AUDIO_OUT, AUDIO_IN), as the window keeps them.
    CString Device(int which);
    const CString& DirectCallTarget() const { return m_directCallTarget; }
    const CString& DirectCallCaller() const { return m_directCallCaller; }
    const CString& SmsText() const { return m_smsText; }
    const CString& SmsOriginator() const { return m_smsOriginator; }
    // The own record: its verified mobile numbers are the SMS originators.
    void SetOwnRecord(const CContactRecord& own);

    // The programs are told the device pair in use: the hands-free pair while
    // the speaker-phone mode is on.
    void ReportAudioDevices();
    void NotifyAudioDevice(const char* input, const char* output, bool speakerphone);
    void NotifyUserStatus(int status);
    // The programs hear nothing for a while (the sound devices change).
    void MuteOutput();
    // A contact was added or changed (removed false), or left the contact list.
    void NotifyContact(const CContactRecord& contact, bool removed);
    void NotifyContactStatus(const CString& userName, int type, int status);
    // The state of an SMS the kernel reported.
    void NotifySmsState(int state);
    // The dial box's new text; a contact group opened or closed ("3 OPENED").
    void NotifyDialText(const CString& text);
    void NotifyGroup(const CString& group);
    // A contact the kernel reported as added (by name only): the programs
    // hear of it once the contacts pane has listed it anew, which hands over
    // the (user name, type) of the items it added.
    void NoteAddedContact(const CString& userName);
    void NotifyListedContacts(const std::vector<std::pair<CString, int>>& listed);

private:
    static void TraceCallback(uintptr_t self, const char* line);
    static bool ContactsCallback(uintptr_t self, int kind, CContactRecord** records, int* count,
                                 const char* name);
    static bool HistoryCallback(uintptr_t self, std::vector<TApiHistoryCall>& calls);
    static bool DeviceCallback(uintptr_t self, int selector, CString& name);
    static bool StartCallCallback(uintptr_t self, bool contact, const char* target, int* callId, int flag,
                                  bool directCall, const char* contactUser, int contactType);
    static bool CallRequestCallback(uintptr_t self, WPARAM callId, ApiCallRequest request);
    static bool UiCallback(uintptr_t self, ApiUiRequest code, const char* argument, CString& reply);
    void Trace(const char* line);
    bool GetContacts(int kind, CContactRecord** records, int* count, const char* name);
    bool AudioDevice(int selector, CString& name);
    bool StartCall(bool contact, const char* target, int* callId, int flag, bool directCall);
    bool UiCommand(ApiUiRequest code, const CString& argument, CString& reply);
    bool SetStatus(const CString& word, CString& reply);
    void OnCallRequest(WPARAM callId, LPARAM code);
    std::vector<int> ListedCalls();
    // Runs the work on the window's thread and waits for it; false when the
    // window did not take it in time.
    bool RunOnWindowThread(const std::function<void()>& work);
    void RunHandedWork(LPARAM handed);
    void PostTimer(UINT_PTR timer);
    void PostKey(WPARAM key);
    HWND WindowHandle();
    IMessagesKernel& MessagesKernel();
    CVoipApi* Running();

    IMainSite& m_site;
    IKernel& m_kernel;
    TLinks m_links;
    bool m_autoStart = false;
    std::atomic<bool> m_enabled{false};
    std::function<void(WPARAM)> m_dialKeyPoster;
    CCriticalSection m_lock; // the texts the API thread sets and the window reads
    CString m_directCallTarget, m_directCallCaller, m_smsText, m_smsOriginator;
    CContactRecord m_ownRecord;
    std::vector<CString> m_addedContacts; // reported added, not yet listed
    // last: the server's threads call back into the members above
    std::unique_ptr<CApiCommandExecutor> m_executor;
    std::unique_ptr<CVoipApi> m_server;
};

// The calls of the history in the store's order; the program's reads the
// kernel's history store. Tests put their own (an empty function restores
// the program's).
using ApiHistoryReader = std::function<std::vector<TCallFields>()>;
void SetApiHistoryReader(ApiHistoryReader reader);
// One call as the API lists it; `now` (seconds since 1970) words the time.
TApiHistoryCall ApiHistoryCallOf(const TCallFields& call, int64_t now);
