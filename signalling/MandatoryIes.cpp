// The elements each message type must carry before it is sent or after it is
// received.

#include "signalling/VoipSignalingMessageV2.h"

bool CVoipSignalingMessageV2::CheckMandatoryIes(bool encoding, std::uint32_t mode)
{
    if (!m_headerPresent)
        return Fail(kSigErrMandatory);
    if (mode == 0 || mode == 15 || mode == 16)
        return true;

    // Present means the single slot's flag; `any` also takes the list.
    auto has = [&](EIe c) { return IsPresent(c); };
    auto any = [&](EIe c) { return IsPresent(c) || IsListPresent(c); };
    auto status = [&] { return has(EIe::UserstatusV1) || has(EIe::UserstatusV2); };
    const bool result = has(EIe::ResultV1);
    const bool success = result && m_ResultV1.code == 1;
    const bool p2p = m_Header.p2p;

    bool ok = true;
    switch (m_Header.messageType) {
    case 1:
        ok = has(EIe::PasswordV1) && status() && has(EIe::ProductInfoV1) && has(EIe::ProcessVersionV1) &&
             (!encoding || has(EIe::LogonMediaInfoV1));
        break;
    case 3:
        ok = has(EIe::PasswordV1) && has(EIe::ProductInfoV1) && has(EIe::ProcessVersionV1) &&
             (!encoding || has(EIe::LogonMediaInfoV1));
        break;
    case 5:
    case 409:
        ok = has(EIe::UsernameV1) || has(EIe::UserInfoV2);
        break;
    case 6:
    case 111:
    case 403:
        ok = has(EIe::UserInfoV2);
        break;
    case 7:
    case 18:
    case 405:
    case 411:
    case 412:
        ok = has(EIe::UsernameV1);
        break;
    case 8:
        ok = has(EIe::SearchInfoV1) || has(EIe::SearchInfoV2) || has(EIe::SearchInfoV3);
        break;
    case 9:
        ok = has(EIe::UserInfoV2) && (!encoding || has(EIe::ForwardInfoV1));
        break;
    case 10:
        ok = has(EIe::UsernameV1) && has(EIe::UserInfoV2);
        break;
    case 11:
        ok = has(EIe::PasswordV1);
        break;
    case 16:
    case 402:
        ok = status();
        break;
    case 21:
        ok = has(EIe::EmailAddressV1) || has(EIe::EmailAddressV2);
        break;
    case 22:
        ok = has(EIe::MailRequestV1);
        break;
    case 23:
        ok = any(EIe::UsernameV1) || any(EIe::UserInfoV2);
        break;
    case 24:
    case 25:
    case 26:
        ok = has(EIe::ContactGroupV1);
        break;
    case 29:
        ok = has(EIe::UsernameV1) && has(EIe::DisplayNameV1);
        break;
    case 30:
    case 32:
        ok = has(EIe::PhoneNrInfoV1);
        break;
    case 31:
        ok = has(EIe::UsernameV1) && has(EIe::ContactTypeV1) && has(EIe::ContactGroupNrV1);
        break;
    case 33:
        ok = has(EIe::GuidV1);
        break;
    case 101:
    case 103:
        ok = result &&
             (!success || (has(EIe::UserInfoV2) && has(EIe::OruInfoV1) && has(EIe::HeartbeatIntervalV1)));
        break;
    case 105:
    case 410:
        ok = result && (has(EIe::UserInfoV2) || has(EIe::UsernameV1));
        break;
    case 106:
    case 112:
        ok = result && has(EIe::UserInfoV2);
        break;
    case 107:
        ok = any(EIe::UserInfoV2);
        break;
    case 108:
    case 122:
    case 201:
    case 504:
    case 506:
    case 508:
        ok = result;
        break;
    case 109:
    case 118:
    case 406:
        ok = result && (!success || has(EIe::UserInfoV2));
        break;
    case 110:
        ok = has(EIe::UsernameV1) && status();
        break;
    case 114:
    case 117:
        ok = result && (!success || has(EIe::PasswordV1));
        break;
    case 115:
        ok = has(EIe::BalanceV2) || has(EIe::BalanceV3) || has(EIe::BalanceV4) || result;
        break;
    case 116:
        ok = result && status();
        break;
    case 120:
        ok = result && (!success || has(EIe::EmailAddressV1) || has(EIe::EmailAddressV2));
        break;
    case 121:
        ok = result && (!success || has(EIe::MailRequestV1));
        break;
    case 123:
    case 124:
    case 125:
        ok = result && has(EIe::ContactGroupV1);
        break;
    case 126:
        ok = any(EIe::ContactGroupV1);
        break;
    case 128:
        ok = has(EIe::UsernameV1) && has(EIe::DisplayNameV1) && result;
        break;
    case 129:
    case 131:
        ok = has(EIe::PhoneNrInfoV1) && result;
        break;
    case 130:
        ok = has(EIe::UsernameV1) && has(EIe::ContactTypeV1) && has(EIe::ContactGroupNrV1) && result;
        break;
    case 132:
        ok = has(EIe::GuidV1) && result;
        break;
    case 203:
        ok = has(EIe::CryptoKeyV1);
        break;
    case 301:
        ok = has(EIe::DestinationV1) && (has(EIe::SourceV2) || has(EIe::SourceV3)) && has(EIe::MediaInfoV2) &&
             (!p2p || (has(EIe::UsernameV1) && has(EIe::CryptoKeyV1)));
        if (mode == kSigModeToServer)
            ok = ok && has(EIe::CallIdV1) && (p2p || has(EIe::DateTimeV1));
        else if (mode == kSigModeReceived)
            ok = ok && has(EIe::CallIdV1);
        break;
    case 302:
        ok = has(EIe::CallIdV1) && result && (!success || has(EIe::MediaInfoV2));
        if (mode == kSigModeReceived && result && m_ResultV1.code == 31)
            ok = ok && has(EIe::StartForwardInfoV1);
        break;
    case 303:
    case 304:
    case 306:
    case 307:
    case 308:
    case 309:
        ok = has(EIe::CallIdV1);
        break;
    case 305:
        ok = has(EIe::EndCauseV1) && has(EIe::CallIdV1);
        break;
    case 401:
        ok = has(EIe::PasswordV1) && status() && has(EIe::ProductInfoV1) && has(EIe::ProcessVersionV1);
        break;
    case 404:
        ok = has(EIe::SessionInfoV1);
        break;
    case 408:
    case 414:
    case 507:
        ok = has(EIe::VoipInPhoneNrV1);
        break;
    case 502:
        ok = result && (!success || (has(EIe::UserInfoV2) && has(EIe::PasswordV1) &&
                                     has(EIe::ProductInfoV1) && has(EIe::OruInfoV1)));
        break;
    case 505:
        ok = has(EIe::OruInfoV1);
        break;
    case 602:
        ok = has(EIe::QueuedMessageV1) || has(EIe::QueuedMessageV2);
        break;
    case 603:
        ok = (has(EIe::QueuedMessageV1) || has(EIe::QueuedMessageV2)) && result;
        break;
    default:
        break;
    }
    return ok ? true : Fail(kSigErrMandatory);
}
