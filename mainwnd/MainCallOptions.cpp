// What an outbound call carries into its set-up besides its destination: the
// own profile's country as the source tag, the own number withheld, the
// caller ID the service lets the user choose, the best WAN, whether the
// destination is a contact and the language of the user interface; and the
// contact auto-add timer of a connected telephone call.
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/WanTestArea.h"

#include "app/LanguageFile.h"
#include "calls/CallMachine.h"
#include "kernel/ContactList.h"
#include "kernel/Kernel.h"
#include "kernel/UserSettings.h"

CString CTalvaneDlg::CallerIdForCalls()
{
    const CAccountArea::TEchoCallHooks& echo = m_account->EchoCallHooks();
    if (!echo.allowCustomCallerId || !echo.allowCustomCallerId())
        return CString();
    if (echo.callerIdForCalls)
        return echo.callerIdForCalls();
    CKernel& kernel = CKernel::GetInstance();
    return kernel.IsStarted() ? kernel.GetUserSettings().GetCallerIdForCalls() : CString();
}

TOutboundCall CTalvaneDlg::OutboundCallOptions(ECallTarget target, const CString& destination,
                                               bool hideOwnNumber, bool knownContact)
{
    CKernel& kernel = CKernel::GetInstance();
    TOutboundCall options;
    options.sourceTag = int32_t(m_ownProfile.m_country);
    options.callerId = CallerIdForCalls();
    options.destinationIsContact = knownContact;
    if (target == ECallTarget::Number) {
        options.hideOwnNumber = hideOwnNumber;
        options.wanNumber = m_wanTest->BestWan();
        if (kernel.IsStarted()) {
            CString name;
            int type = 0;
            bool ambiguous = false;
            if (!knownContact)
                options.destinationIsContact = kernel.GetContactList().FindByNumber(
                    destination, options.sourceTag, &name, &type, &ambiguous, false);
        }
    } else {
        // a contact of the SIP kind is called through the service's P2P proxy
        const bool sip = target == ECallTarget::SipUser;
        options.otherPartyType = sip ? kPartySip : kPartyUser;
        options.useP2PProxy = sip;
        options.language = GetActiveLanguageFile().GetLanguageCode16();
    }
    return options;
}

void CTalvaneDlg::ArmAutoAddTimer(int32_t slot)
{
    const TWebConfigValues config = ContactsWebConfig();
    CKernel& kernel = CKernel::GetInstance();
    if (config.autoAddPstnContacts && kernel.IsStarted())
        kernel.StartAutoAddContactTimer(slot, uint32_t(config.autoAddPstnContactsTimeout));
}
