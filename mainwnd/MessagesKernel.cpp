#include "mainwnd/MessagesKernel.h"

#include "calls/Sms.h"
#include "framework/Sync.h"
#include "kernel/Kernel.h"

namespace {

constexpr int32_t kSessionPstn = 1;
constexpr int32_t kChargeTimeoutMs = 5000;

class CProgramMessagesKernel : public IMessagesKernel
{
public:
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
    TApiCallFacts CallFacts(int slot) override
    {
        TApiCallFacts facts;
        if (!Kernel().IsStarted())
            return facts;
        for (int active : ActiveCalls())
            facts.listed = facts.listed || active == slot;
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
    std::vector<int> ActiveCalls() override
    {
        std::vector<int> slots;
        if (Kernel().IsStarted())
            Kernel().GetActiveCalls(&slots);
        return slots;
    }
    std::vector<CContactRecord> Contacts(int kind, const CString& name) override
    {
        std::vector<CContactRecord> contacts;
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
        if (settings.SetCallerIdForSMS(originator))
            settings.Save();
    }
    bool RequestCharge(HWND window, UINT message, uint16_t& transaction, const CString& number,
                       bool ownedByContact) override
    {
        if (!IsLoggedOn())
            return false;
        const CString own = Kernel().GetCurrentUserName();
        return Kernel().SendChargeInfoRequest(window, message, &transaction, kSessionPstn, 0, own, number,
                                              ownedByContact, kChargeTimeoutMs);
    }
    void CancelRequest(uint16_t transaction) override
    {
        if (Kernel().IsStarted())
            Kernel().CancelRequest(transaction);
    }
    bool StartSms(const TSmsOrder& order) override
    {
        ISmsHost* host = GetMessagesSmsHost();
        if (!host)
            return false;
        auto* sms = new CSms(host);
        sms->SetOtherPartyNumber(order.number);
        sms->SetOtherPartyName(order.name);
        sms->SetDestinationIsContact(order.ownedByContact);
        sms->SetCallerId(order.callerId);
        sms->SetText(order.text);
        const bool started = sms->Send();
        // the history keeps the message, sent or failed, as the user sees it
        Kernel().GetHistoryStore().AddSms(sms);
        return started;
    }

private:
    static CKernel& Kernel() { return CKernel::GetInstance(); }
};

ISmsHost* g_smsHost = nullptr;

} // namespace

void SetMessagesSmsHost(ISmsHost* host)
{
    g_smsHost = host;
}

ISmsHost* GetMessagesSmsHost()
{
    return g_smsHost;
}

IMessagesKernel& ProgramMessagesKernel()
{
    static CProgramMessagesKernel kernel;
    return kernel;
}
