#pragma once
// What the main window's outside-program glue and SMS sending ask of the
// kernel and its calls, as one narrow seam: the program's goes to CKernel,
// tests put their own in. Any thread; the kernel's side takes the kernel lock.
#include <windows.h>

#include "framework/String.h"
#include "kernel/ContactRecord.h"
#include "kernel/KernelEvents.h"
#include "mainwnd/MessagesRules.h"
#include "signalling/DateTimeValues.h"

#include <cstdint>
#include <functional>
#include <vector>

class CSms;
class CVoipSignalingMessageV2;

// One SMS as the window hands it to the sending side.
struct TSmsOrder
{
    CString number;
    CString name;
    bool ownedByContact = false;
    CString callerId;
    int32_t country = 0;
    CString text;
    // a contact card goes instead of the text
    bool hasCard = false;
    CString card[12];
    bool scheduled = false;
    TDateTime sendAt;
    // Where the message is kept once its machine ran (the history pane, so
    // that its row shows at once); unset: the history store alone.
    std::function<void(CSms*)> keep;
};

// What the service said of a sent SMS, as the window shows it.
struct TSmsWord
{
    CString guid;
    bool found = false;
    uint32_t state = 0;
};

class IMessagesKernel
{
public:
    virtual bool IsLoggedOn() = 0;
    // Asks the service for the own presence (3..7).
    virtual void RequestStatus(int status) = 0;

    virtual bool IsCallConnected(int slot) = 0;
    // What the kernel says of the call; whether it is listed is the window's to say.
    virtual TApiCallFacts CallFacts(int slot) = 0;
    virtual bool IsRingingInbound(int slot) = 0;
    virtual CString CallDisplayText(int slot) = 0;
    virtual int32_t CallType(int slot) = 0;
    virtual void HoldCall(int slot, bool hold) = 0;
    virtual void AnswerCall(int slot) = 0;
    virtual void EndCall(int slot, const char* text, int32_t cause, int32_t location) = 0;
    virtual void ChangeAudioDevices(const char* input, const char* output) = 0;

    // Copies, made under the kernel lock: kind 1 every contact in key order,
    // kind 2 the first whose first number equals the name.
    virtual std::vector<CContactRecord> Contacts(int kind, const CString& name) = 0;
    // Whether the user name is in the contact list (of any type).
    virtual bool IsContact(const CString& userName) = 0;
    // Which contact owns a number: its name when exactly one does.
    virtual bool FindNumberOwner(const CString& number, int32_t country, CString& name) = 0;
    virtual CString StoredSmsOriginator() = 0;
    // Stores it and saves the settings when it changed.
    virtual void StoreSmsOriginator(const CString& originator) = 0;
    // The charge of a telephone number the user typed, read with the user's
    // country: a request whose reply comes to the window as the message,
    // with its transaction number.
    virtual bool RequestCharge(HWND window, UINT message, uint16_t& transaction, const CString& number,
                               int32_t country, bool ownedByContact) = 0;
    virtual void CancelRequest(uint16_t transaction) = 0;
    // Starts one message's send machine; false when it could not start.
    virtual bool StartSms(const TSmsOrder& order) = 0;
    // The service's answer to a sent SMS or a queued message (a delivery
    // report among them; it is acknowledged): the kept SMS it names takes it
    // and the history is saved. False when the message names no SMS.
    virtual bool TakeSmsWord(KernelEvent /*event*/, const CVoipSignalingMessageV2& /*message*/,
                             TSmsWord& /*word*/)
    {
        return false;
    }
    // A scheduled SMS of the history is cancelled at the service.
    virtual void CancelScheduledSms(int32_t /*historyId*/) {}

protected:
    ~IMessagesKernel() = default;
};

// The program's: CKernel::GetInstance().
IMessagesKernel& ProgramMessagesKernel();

// The sending side of SMS messages (the calls' SMS host): the kernel's
// service link unless another is installed. Sent messages and those the
// history reads back use it.
class ISmsHost;
void SetMessagesSmsHost(ISmsHost* host);
ISmsHost* GetMessagesSmsHost();
