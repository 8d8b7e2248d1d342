// What an outbound call carries into its set-up besides its destination: the
// own profile's country as the source tag, the own number withheld, the
// caller ID the service lets the user choose, the best WAN, whether the
// destination is a contact and the language of the user interface; the
// wizard's test call, which carries the same; and the contact auto-add timer
// of a connected telephone call.
#include "mainwnd/CallsArea.h"

#include "app/LanguageFile.h"
#include "app/ShellServices.h"
#include "calls/Call.h"
#include "calls/CallMachine.h"
#include "calls/CallTexts.h"
#include "foundation/ProductInfo.h"
#include "kernel/ContactRecord.h"
#include "mainwnd/AccountArea.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/WanTestArea.h"

#include <memory>

CString CCallsArea::CallerIdForCalls()
{
    const CAccountArea::TEchoCallHooks& echo = m_areas.account.EchoCallHooks();
    if (!echo.allowCustomCallerId || !echo.allowCustomCallerId())
        return CString();
    if (echo.callerIdForCalls)
        return echo.callerIdForCalls();
    return m_kernel.Started() ? m_kernel.CallerIdForCalls() : CString();
}

TOutboundCall CCallsArea::OutboundCallOptions(ECallTarget target, const CString& destination,
                                              bool hideOwnNumber, bool knownContact)
{
    TOutboundCall options;
    options.sourceTag = int32_t(m_links.ownProfile().m_country);
    options.callerId = CallerIdForCalls();
    options.destinationIsContact = knownContact;
    if (target == ECallTarget::Number) {
        options.hideOwnNumber = hideOwnNumber;
        options.wanNumber = m_areas.wanTest.BestWan();
        if (m_kernel.Started() && !knownContact)
            options.destinationIsContact = m_kernel.NumberIsContact(destination, options.sourceTag);
    } else {
        // a contact of the SIP kind is called through the service's P2P proxy
        const bool sip = target == ECallTarget::SipUser;
        options.otherPartyType = sip ? kPartySip : kPartyUser;
        options.useP2PProxy = sip;
        options.language = GetActiveLanguageFile().GetLanguageCode16();
    }
    return options;
}

int CCallsArea::StartTestCall(HWND owner, UINT message, const CString& userName, CString& endReason)
{
    CHold hold(m_kernel);
    std::unique_ptr<CCall> call(MakeCallFor(owner, message, kCallTypeP2POut));
    if (!call) {
        endReason = LoadTranslatedText(IDS_NOT_LOGGED_ON);
        return -1;
    }
    // the test call tells the service what every call to a user does
    if (!call->StartOutboundP2P(userName, OutboundCallOptions(ECallTarget::User, userName, false, false))) {
        // a call that never started has no state to tell: its end cause says why
        endReason = GetCallEndReasonText(call->Machine(), GetWebsiteUrl());
        return -1;
    }
    // the kernel's slot holds the call from now on
    return call.release()->GetCallId();
}

void CCallsArea::ArmAutoAddTimer(int32_t slot)
{
    const TWebConfigValues config = m_links.webConfig();
    if (config.autoAddPstnContacts && m_kernel.Started())
        m_kernel.StartAutoAddTimer(slot, uint32_t(config.autoAddPstnContactsTimeout));
}
