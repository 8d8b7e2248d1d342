/*
 * Answers the queries of the messages area with fixed values and lets its commands pass without
 * effect. Charge requests are the one path with state: RequestCharge hands out a transaction
 * number and logs the request, CancelRequest logs the number given back, and no reply ever follows
 * by itself. A test reads both logs and sends the reply to the window under the same number.
 */
#pragma once
// A quiet kernel for the window's messages area: "bob" is the one contact,
// charge requests are recorded and answered by the test.
#include "mainwnd/MessagesKernel.h"

#include <string>
#include <vector>

namespace messages_test {

class CKernelDouble : public IMessagesKernel
{
public:
    bool IsLoggedOn() override { return true; }
    void RequestStatus(int) override {}
    bool IsCallConnected(int) override { return false; }
    TApiCallFacts CallFacts(int) override { return {}; }
    bool IsRingingInbound(int) override { return false; }
    CString CallDisplayText(int) override { return ""; }
    int32_t CallType(int) override { return 0; }
    void HoldCall(int, bool) override {}
    void AnswerCall(int) override {}
    void EndCall(int, const char*, int32_t, int32_t) override {}
    void ChangeAudioDevices(const char*, const char*) override {}
    std::vector<CContactRecord> Contacts(int, const CString&) override { return {}; }
    bool IsContact(const CString& userName) override { return userName == "bob"; }
    // Only this exact spelling of the number has an owner; for any other, name is left as the
    // caller passed it.
    bool FindNumberOwner(const CString& number, int32_t, CString& name) override
    {
        if (number != "+31201234567")
            return false;
        name = "Bob";
        return true;
    }
    CString StoredSmsOriginator() override { return ""; }
    void StoreSmsOriginator(const CString&) override {}
    bool RequestCharge(HWND, UINT message, uint16_t& transaction, const CString& number, int32_t,
                       bool ownedByContact) override
    {
        transaction = nextTransaction++;
        // One text per request, such as "+31201234567 contact 32793" for message WM_APP + 25; the
        // " contact" part is missing when ownedByContact is false.
        charges.push_back(std::string(number) + (ownedByContact ? " contact" : "") + " " +
                          std::to_string(message));
        return true;
    }
    void CancelRequest(uint16_t transaction) override { cancelled.push_back(transaction); }
    bool StartSms(const TSmsOrder&) override { return false; }

    uint16_t nextTransaction = 40;
    std::vector<std::string> charges;
    std::vector<uint16_t> cancelled;
};

} // namespace messages_test
