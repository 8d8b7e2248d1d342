#pragma once
// CApiCommandExecutor: the commands the server leaves to its executor that
// drive the client: the user-interface requests (call-back 7), call starts
// (call-back 5), requests about running calls (call-back 6), the audio devices
// (call-back 4), the friend searches, the contacts' properties and the own
// account's status (call-back 2), the call history (call-back 3), and the
// error replies of unknown commands. Everything runs on the API
// window thread, one command at a time; only the own account's cache, which
// the server's status push replaces, is read under the server's lock.
//
// Replies only confirm that a request was accepted: the application posts most
// of them on to its own thread, and answers about calls come back later as
// notifications. Commands not carried out here are traced and not answered.

#include "api/ApiExecutor.h"

#include "api/ApiRecords.h"
#include "api/ApiRequests.h"

#include <cstdint>
#include <vector>

class CApiCommandExecutor : public IApiExecutor
{
public:
    // The millisecond clock of the confirm guard; GetTickCount unless a test
    // puts its own in.
    using TickSource = uint32_t (*)(void* context);
    void SetTickSource(TickSource source, void* context)
    {
        m_ticks = source;
        m_tickContext = context;
    }

    // A resume, or a YES key, within this time of the last is dropped: one
    // press of a handset's button may arrive twice.
    static constexpr uint32_t kConfirmGuardMs = 1000;

    void Execute(CVoipApi& api, HWND client, ULONG_PTR messageNumber, const CString& text,
                 const TApiCommand& command) override;

    // The window request with its data; the reply, empty when
    // none is to be sent.
    CString ExecuteUiCommand(CVoipApi& api, ApiUiRequest request, const CString& data);
    // CALL and DIRECTCALL: the reply.
    CString ExecuteCallCommand(CVoipApi& api, const CString& number, bool directCall);
    // GET/SET CALL and DIRECTCALL: the request for the call, no reply.
    void ExecuteCallRequest(CVoipApi& api, const CString& callId, int property);

    const CString& DirectCallDestination() const { return m_directCallDestination; }

    // GET USER: the reply for the handle as the client sent it. The same
    // question always gets the same answer.
    CString FormatUserProperty(CVoipApi& api, const CString& handle, int property);

private:
    // SEARCH FRIENDS and its filters: false when the contacts could not be had.
    bool SearchFriends(CVoipApi& api, int code, CString& reply);
    // GET CONNSTATUS, GET USERSTATUS, GET CURRENTUSERHANDLE: false for no reply.
    bool OwnAccountReply(CVoipApi& api, int code, CString& reply);
    // GET CALL_HISTORY and the look-ups of its columns: false for no reply.
    bool HistoryReply(CVoipApi& api, const TApiCommand& command, CString& reply);
    // Refills the columns from call-back 3; false when there is none or it failed.
    bool FetchHistory(CVoipApi& api);
    // The contact a GET USER handle names (from the last friend search, else
    // asked for afresh by its first number), or null.
    const CContactRecord* FindUser(CVoipApi& api, const CString& handle);
    uint32_t Now() const;
    // True (and the guard re-armed) when the last confirm is long enough ago.
    bool PassConfirmGuard();

    TickSource m_ticks = nullptr;
    void* m_tickContext = nullptr;
    uint32_t m_lastConfirm = 0;
    bool m_confirmed = false;
    CString m_directCallDestination;
    // The last history listing by column: other party, call type, duration,
    // end cause, start time.
    std::vector<CString> m_history[5];
};
