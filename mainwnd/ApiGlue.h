#pragma once
// The main window's side of the outside-application API, as far as it is not
// the window's own members: the texts its server tells every attached program
// when the window learns of a change, and where the API's history listing
// comes from.
//
// The notifications run on the window's thread and only queue texts; each does
// nothing unless the window's API server runs.
#include "api/ApiRecords.h"
#include "calls/CallRecord.h"
#include "calls/CallStates.h"
#include "framework/String.h"

#include <cstdint>
#include <functional>
#include <vector>

class CContactRecord;
class CKernelEventPayload;
class CTalvaneDlg;

// A contact was added or changed (removed false), or left the contact list.
void ApiNotifyContact(CTalvaneDlg& window, const CContactRecord& contact, bool removed);
// The kernel's contact reports as the window receives them (before it deletes
// the payload): a presence changed, a contact renamed or removed; a contact
// added (by name) is told once the contacts pane lists it; other events tell
// nothing.
void ApiNotifyKernelEvent(CTalvaneDlg& window, const CKernelEventPayload& event);
// A contact's presence changed: its user name, type and new status.
void ApiNotifyContactStatus(CTalvaneDlg& window, const CString& userName, int type, int status);
// One of the calls' notices for the call: failure, connect, end, ringing,
// local hold, and the other party's hold.
void ApiNotifyCallEvent(CTalvaneDlg& window, int callId, CallNotice notice);
// The state of an SMS the kernel reported (a sent one's answer or a stored
// one's change).
void ApiNotifySmsState(CTalvaneDlg& window, int state);
// The dial box's new text; a contact group the user opened or closed, as the
// contacts pane words it ("3 OPENED", "3 CLOSED").
void ApiNotifyDialText(CTalvaneDlg& window, const CString& text);
void ApiNotifyGroup(CTalvaneDlg& window, const CString& group);

// The calls of the history in the store's order; the program's reads the
// kernel's history store. Tests put their own (an empty function restores
// the program's).
using ApiHistoryReader = std::function<std::vector<TCallFields>()>;
void SetApiHistoryReader(ApiHistoryReader reader);
// One call as the API lists it; `now` (seconds since 1970) words the time.
TApiHistoryCall ApiHistoryCallOf(const TCallFields& call, int64_t now);
