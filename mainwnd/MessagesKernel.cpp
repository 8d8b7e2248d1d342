/*
 * Forwards the main window's calls, contact, charge and SMS requests to the single kernel object.
 * Requests about a call first check that the kernel is started and otherwise give a neutral answer
 * or do nothing. An outgoing SMS is built here on the SMS host, sent, then handed to the history.
 * Later answers from the service are matched to the kept message, whose new state goes back to the
 * window. The host pointer is the one piece of state at file level, and it is looked up anew for
 * each message sent.
 */
#include "mainwnd/MessagesKernel.h"

#include "calls/LiveSms.h"
#include "calls/Sms.h"
#include "framework/Sync.h"
#include "kernel/HistoryStore.h"
#include "kernel/Kernel.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

constexpr int32_t kSessionPstn = 1;
constexpr int32_t kChargeTimeoutMs = 5000;

// Not owned, so whoever installs a host keeps it alive while messages may use it. Null means the
// kernel's own host.
ISmsHost* g_smsHost = nullptr;

class CProgramMessagesKernel : public IMessagesKernel
{
public:
    // The started check comes first, so the log-on state is asked only of a started kernel.
    bool IsLoggedOn() override { return Kernel().IsStarted() && Kernel().IsLoggedOn(); }
    void RequestStatus(int status) override
    {
        if (Kernel().IsStarted())
            Kernel().SendMessage16(status);
    }
    bool IsCallConnected(int slot) override
    {
        return Kernel().IsStarted() && Kernel().IsSessionConnected(slot);
    }
    // The listed flag is not touched here, because the kernel cannot tell it. Before the kernel
    // starts, the caller gets the default facts.
    TApiCallFacts CallFacts(int slot) override
    {
        TApiCallFacts facts;
        if (!Kernel().IsStarted())
            return facts;
        // The kernel calls need a place for the direction, but the facts do not carry it.
        // IsRingingInbound is the method that uses it.
        int32_t direction = 0;
        facts.ringing = Kernel().IsSessionRinging(slot, direction);
        facts.active = Kernel().IsSessionActive(slot);
        facts.ended = Kernel().GetSessionEndCause(slot, facts.endCause);
        facts.starting = Kernel().IsSessionStarting(slot, direction);
        facts.held = Kernel().IsSessionHeld(slot);
        return facts;
    }
    bool IsRingingInbound(int slot) override
    {
        int32_t direction = 0;
        // The direction is compared only after the ringing query has filled it in. A call ringing
        // in any direction other than 1 gives false.
        return Kernel().IsStarted() && Kernel().IsSessionRinging(slot, direction) && direction == 1;
    }
    CString CallDisplayText(int slot) override
    {
        return Kernel().IsStarted() ? Kernel().GetSessionDisplayText(slot) : CString();
    }
    int32_t CallType(int slot) override
    {
        return Kernel().IsStarted() ? Kernel().GetSessionCallType(slot) : 0;
    }
    void HoldCall(int slot, bool hold) override
    {
        if (Kernel().IsStarted())
            Kernel().HoldSession(slot, hold, false);
    }
    void AnswerCall(int slot) override
    {
        if (Kernel().IsStarted())
            Kernel().AnswerCall(slot);
    }
    void EndCall(int slot, const char* text, int32_t cause, int32_t location) override
    {
        if (Kernel().IsStarted())
            Kernel().EndSession(slot, text, cause, location);
    }
    void ChangeAudioDevices(const char* input, const char* output) override
    {
        if (Kernel().IsStarted())
            Kernel().ChangeAudioDevices(input, output);
    }
    // A kind other than 1 or 2 walks the list and returns nothing. Kind 2 gives at most one
    // record, since the walk stops at the first match.
    std::vector<CContactRecord> Contacts(int kind, const CString& name) override
    {
        std::vector<CContactRecord> contacts;
        // Held for the whole walk and not per record, so that code taking the same lock cannot
        // change the list between GetFirst and GetNext.
        CSingleLock lock(Kernel().GetLockPointer(), TRUE);
        CContactList& list = Kernel().GetContactList();
        CContactRecord contact;
        for (bool more = list.GetFirst(&contact); more; more = list.GetNext(&contact)) {
            if (kind == 1) {
                contacts.push_back(contact);
            } else if (kind == 2 && contact.m_numbers[0] == name) {
                contacts.push_back(contact);
                break;
            }
        }
        return contacts;
    }
    bool IsContact(const CString& userName) override
    {
        int type = 0;
        return Kernel().IsStarted() && Kernel().GetContactList().Contains(userName, type);
    }
    // True means that at least one contact has the number, not that the name is known. When
    // several share it, the result is true with an empty name. When none has it, the name is left
    // as it was.
    bool FindNumberOwner(const CString& number, int32_t country, CString& name) override
    {
        int type = 0;
        bool ambiguous = false;
        CString found;
        if (!Kernel().GetContactList().FindByNumber(number, country, &found, &type, &ambiguous, false))
            return false;
        name = ambiguous ? CString() : found;
        return true;
    }
    CString StoredSmsOriginator() override { return Kernel().GetUserSettings().GetCallerIdForSMS(); }
    void StoreSmsOriginator(const CString& originator) override
    {
        CUserSettings& settings = Kernel().GetUserSettings();
        // The setter reports whether to save, so storing an originator it does not take as a
        // change causes no write.
        if (settings.SetCallerIdForSMS(originator))
            settings.Save();
    }
    // True means only that the request went out. The price comes later as the given message to the
    // window, and the transaction number lets the caller match that reply or cancel the request.
    // The kernel is given 5000 ms as the timeout.
    bool RequestCharge(HWND window, UINT message, uint16_t& transaction, const CString& number,
                       int32_t country, bool ownedByContact) override
    {
        if (!IsLoggedOn())
            return false;
        const CString own = Kernel().GetCurrentUserName();
        return Kernel().SendChargeInfoRequest(window, message, &transaction, kSessionPstn, country, own,
                                              number, ownedByContact, kChargeTimeoutMs);
    }
    void CancelRequest(uint16_t transaction) override
    {
        if (Kernel().IsStarted())
            Kernel().CancelRequest(transaction);
    }
    // Returns what Send reported, but a message that failed to start is kept too. A false result
    // therefore does not mean that the history is unchanged.
    bool StartSms(const TSmsOrder& order) override
    {
        ISmsHost* host = GetMessagesSmsHost();
        if (!host)
            return false;
        // Never deleted here: the raw pointer goes to the keeper or to the history store, exactly
        // one of the two.
        auto* sms = new CSms(host);
        sms->SetOtherPartyNumber(order.number);
        sms->SetOtherPartyName(order.name);
        sms->SetDestinationIsContact(order.ownedByContact);
        sms->SetCallerId(order.callerId);
        // as calls do: the service reads a number without its country code by it
        sms->SetSourceTag(order.country);
        if (order.hasCard)
            sms->SetVcard(order.card);
        else
            sms->SetText(order.text);
        if (order.scheduled)
            sms->SetTimeToSend(order.sendAt);
        // The result is saved before the hand-over, so the message is not touched once another
        // owner has it.
        const bool started = sms->Send();
        // the history keeps the message, sent or failed, as the user sees it
        if (order.keep)
            order.keep(sms);
        else
            Kernel().GetHistoryStore().AddSms(sms);
        return started;
    }
    // Handles two events. A status answer is matched through DeliverSmsAnswer, a queued message
    // through DeliverSmsReport. The GUID is filled in whenever the message carries one, even if no
    // kept SMS matches, so the caller must look at found before using the state.
    bool TakeSmsWord(KernelEvent event, const CVoipSignalingMessageV2& message, TSmsWord& word) override
    {
        if (!Kernel().IsStarted())
            return false;
        CKernel& kernel = Kernel();
        CHistoryStore& store = kernel.GetHistoryStore();
        CSms* sms = nullptr;
        {
            // The lock covers the lookup, the change and the reading of the state. It is released
            // before the acknowledgement and the save below.
            CSingleLock lock(kernel.GetLockPointer(), TRUE);
            if (event == KernelEvent::SmsStatus) {
                if (message.IsPresent(EIe::GuidV1))
                    word.guid = message.m_GuidV1;
                sms = DeliverSmsAnswer(store, message);
            } else if (event == KernelEvent::QueuedMessage && message.IsPresent(EIe::QueuedMessageV2)) {
                word.guid = message.m_QueuedMessageV2.text;
                sms = DeliverSmsReport(store, message);
            }
            if (sms) {
                word.found = true;
                word.state = uint32_t(sms->GetState());
            }
        }
        // every queued notice is taken, whatever it held
        if (event == KernelEvent::QueuedMessage && message.IsPresent(EIe::QueuedMessageV2))
            kernel.AcknowledgeQueuedMessage(message.m_QueuedMessageV2.number);
        // The history is written only when a kept SMS took the word. A queued notice that matches
        // none is acknowledged without a save.
        if (sms)
            store.Save();
        return sms != nullptr;
    }
    void CancelScheduledSms(int32_t historyId) override
    {
        if (!Kernel().IsStarted())
            return;
        CSms* sms = nullptr;
        {
            CSingleLock lock(Kernel().GetLockPointer(), TRUE);
            // The cast gives null when the history has no such entry or the entry is not a CSms,
            // and the check below then skips it.
            sms = dynamic_cast<CSms*>(Kernel().GetHistoryStore().GetSms(historyId));
        }
        // Only a message still waiting for its time is cancelled. One in any other state is left
        // alone.
        if (sms && sms->GetState() == SmsState::Scheduled)
            sms->Cancel();
    }

private:
    static CKernel& Kernel() { return CKernel::GetInstance(); }
};

} // namespace

// Takes effect from the next lookup. Passing null goes back to the kernel's host.
void SetMessagesSmsHost(ISmsHost* host)
{
    g_smsHost = host;
}

ISmsHost* GetMessagesSmsHost()
{
    // The installed host is tested before the static below, so the kernel's host is not built as
    // long as another one is in place.
    if (g_smsHost)
        return g_smsHost;
    // the program's messages go out on the kernel's service link
    static CKernelSmsHost host(CKernel::GetInstance());
    return &host;
}

IMessagesKernel& ProgramMessagesKernel()
{
    // Built on the first call and shared by all callers, who must not delete it.
    static CProgramMessagesKernel kernel;
    return kernel;
}
