#include "calls/CallMessages.h"

#include "signalling/VoipSignalingMessageV2.h"

TSmsAnswer ReadSmsAnswer(const CVoipSignalingMessageV2& message)
{
    TSmsAnswer answer;
    if (message.IsPresent(EIe::ResultV1)) {
        answer.hasResult = true;
        answer.result = message.m_ResultV1.code;
        answer.result2 = message.m_ResultV1.value;
        answer.resultText = message.m_ResultV1.text;
    }
    if (message.IsPresent(EIe::EndCauseV1)) {
        answer.hasEndCause = true;
        answer.endCause = message.m_EndCauseV1.cause;
    }
    if (message.IsPresent(EIe::DestinationV1)) {
        answer.hasDestination = true;
        answer.destinationNumber = message.m_DestinationV1.number;
    }
    return answer;
}

TClick2CallMessage ReadClick2CallMessage(const CVoipSignalingMessageV2& message)
{
    TClick2CallMessage out;
    out.type = message.m_Header.messageType;
    if (message.IsPresent(EIe::EndCauseV1)) {
        out.hasEndCause = true;
        out.endCause = message.m_EndCauseV1.cause;
        out.endCauseText = message.m_EndCauseV1.text;
    }
    if (message.IsPresent(EIe::EndLocationV1)) {
        out.hasEndLocation = true;
        out.endLocation = message.m_EndLocationV1;
    }
    if (message.IsPresent(EIe::ClickToCallChargeInfoV1)) {
        // The session keeps six amounts: A side's fee and rate, one carried
        // value, then the B side's.
        const IEClickToCallChargeInfoV1& c = message.m_ClickToCallChargeInfoV1;
        out.hasCharge = true;
        out.charge[0] = c.aConnectionFee;
        out.charge[1] = c.aRatePerMinute;
        out.charge[2] = c.aValue;
        out.charge[3] = c.bConnectionFee;
        out.charge[4] = c.bRatePerMinute;
        out.charge[5] = c.bValue;
    }
    out.fairUseExceeded = message.IsPresent(EIe::FairUsePolicyExceededV1);
    return out;
}
