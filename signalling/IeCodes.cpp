/*
 * Answers two separate questions about an element code: what to call it in a trace, and whether
 * the decoder can read it. Names come from a sorted table in this unit, while decodability comes
 * from three fixed codes and a lookup through sig::FindIeOps. The two do not consult each other,
 * so a new element needs attention in both places. Both functions only read constant data or ask
 * the lookup, and keep no state of their own.
 */
#include "signalling/IeCodes.h"

#include "signalling/IeTable.h"

namespace {

struct TIeName
{
    // Entries must stay in strictly rising order of this field, because GetIeName halves the table
    // by it. An entry out of place could hide itself and others from the search.
    std::uint16_t code;
    const char* name;
};

// The named codes, in code order. The six codes the decoder reads without a
// name are not here.
const TIeName kNames[] = {
    {1, "HeaderV1"},
    {2, "UsernameV1"},
    {3, "PasswordV1"},
    {4, "UserstatusV1"},
    {5, "ProductInfoV1"},
    {9, "HeartbeatIntervalV1"},
    {10, "ResultV1"},
    {11, "SearchInfoV1"},
    {12, "CallIdV1"},
    {13, "TimezoneV1"},
    {14, "SourceV1"},
    {15, "DestinationV1"},
    {16, "MediaInfoV1"},
    {17, "ClientIdentifierV1"},
    {18, "EndCauseV1"},
    {19, "UserInfoV2"},
    {20, "OruInfoV1"},
    {22, "SessionInfoV1"},
    {23, "OtherPartyTypeV1"},
    {24, "USRestorationInfoV1"},
    {25, "CryptoKeyV1"},
    {26, "MacAddressV1"},
    {27, "ResponseRequiredV1"},
    {28, "EmailAddressV1"},
    {29, "SourceV2"},
    {30, "DateTimeV1"},
    {31, "UserstatusV2"},
    {32, "BalanceV2"},
    {33, "CountryV1"},
    {34, "TickCountV1"},
    {35, "ChargeInfoV1"},
    {36, "PrivateAddressV1"},
    {37, "HeaderV2"},
    {38, "LanguageV1"},
    {39, "ClientStatsV1"},
    {43, "ProcessVersionV1"},
    {44, "PublicAddressV1"},
    {45, "VoipInPhoneNrV1"},
    {46, "EndOfMessage"},
    {47, "UniqueIdV1"},
    {48, "SearchInfoV2"},
    {49, "ClientStatsV2"},
    {50, "MediaInfoV2"},
    {51, "MailRequestV1"},
    {52, "LogonMediaInfoV1"},
    {53, "ForwardInfoV1"},
    {54, "QueryIdV1"},
    {55, "ReUseSessionV1"},
    {56, "GroupAcknowledgeV1"},
    {57, "DisablePingTestV1"},
    {58, "CallStatsV3"},
    {59, "DisplayNameV1"},
    {60, "ContactGroupV1"},
    {61, "ApprovalTextV1"},
    {62, "SessionTypeV1"},
    {63, "P2PForwardOriginalCallIdV1"},
    {64, "OverruleForwardingV1"},
    {65, "ForwardingActiveV1"},
    {66, "ChatTextV1"},
    {67, "StartForwardInfoV1"},
    {68, "PSTNCallStartStatsV1"},
    {69, "PSTNCallEndStatsV1"},
    {70, "SAREnabledV1"},
    {72, "GenericTextV1"},
    {73, "SearchInfoV3"},
    {74, "RtpPayLoadTypeV1"},
    {75, "FairUsePolicyExceededV1"},
    {76, "UsingHttpsConnectionV1"},
    {77, "BalanceV3"},
    {78, "GatewaySpecifierV1"},
    {79, "NodeSpecifierV1"},
    {81, "ReasonV1"},
    {82, "ChatInfoV1"},
    {84, "UseP2PProxyV1"},
    {85, "BalanceV4"},
    {87, "VoucherExpirationInfoV1"},
    {88, "QueuedMessageV1"},
    {89, "ClickToCallChargeInfoV1"},
    {90, "BinaryDataV1"},
    {91, "QueuedMessageV2"},
    {92, "EndLocationV1"},
    {93, "DemoV1"},
    {94, "GuidV1"},
    {95, "SmsChargeInfoV1"},
    {96, "PhoneNrInfoV1"},
    {97, "ClientTypeV1"},
    {98, "MaxTariffV1"},
    {99, "ClickToCallTypeV1"},
    {100, "AlternativeChargeInfoV1"},
    {101, "AlternativeChargeInfoV2"},
    {102, "CallerIdV1"},
    {103, "SmsRequestTypeV1"},
    {104, "VerificationInfoV1"},
    {105, "FreeDaysExpirationInfoV1"},
    {106, "ContactGroupNrV1"},
    {107, "ContactTypeV1"},
    {108, "DpcV1"},
    {109, "NodeGroupV1"},
    {110, "SystemUsernameV1"},
    {111, "MediaAddressV1"},
    {112, "SourceV3"},
    {113, "SmsOperatorV1"},
    {114, "ClientDateTimeV1"},
    {115, "VerificationCodeV1"},
    {116, "CarrierNumberV1"},
    {117, "SmsBillingStatisticsInfoV1"},
    {118, "VerificationCallDurationV1"},
    {119, "UserServerStatsV1"},
    {120, "RtpRfc2833InfoV1"},
    {121, "DtmfInfoV1"},
    {122, "CodecInfoV1"},
    {123, "MediaFrameInfoV1"},
    {124, "Q850CauseValueV1"},
    {125, "SmsBillingStatisticsInfoV2"},
    {126, "EmailAddressV2"},
    {127, "FirstNameV1"},
    {128, "MiddleNameV1"},
    {129, "LastNameV1"},
    {130, "CompanyV1"},
    {131, "ZipcodeV1"},
    {132, "AreacodeV1"},
    {133, "CallerIdV2"},
    {134, "LeastCostChargeInfoV1"},
    {135, "LeastCostClickToCallChargeInfoV1"},
    {136, "LeastCostSmsChargeInfoV1"},
    {137, "ExtendedChargeInfoV1"},
    {138, "WanSpecifierV2"},
    {139, "DestinationIsContactV1"},
    {140, "ContactAttributesV1"},
    {141, "DisplayPictureChecksumV1"},
    {142, "FilenameV1"},
    {144, "FileSizeV1"},
    {145, "FileIdV2"},
    {146, "SmsIdV1"},
    {147, "CallDurationV1"},
    {148, "Service_ONumberV1"},
    {150, "SmsVcardV1"},
    {154, "PrefixV1"},
    {155, "SmsResultV1"},
    {156, "BandwidthStatsV1"},
    {157, "SPRuleIdV1"},
    {158, "IntervalV1"},
    {159, "AccountCreationDateV1"},
    {256, "ChargeInfoV2"},
    {257, "SmsCarrierExcludeV1"},
    {258, "MultiPartV1"},
    {259, "AutoModifyContactStatsV1"},
    {262, "ResellerName"},
    {263, "WindowMsgV1"},
    {264, "OldPasswordV1"},
    {265, "NoEmailV1"},
    {266, "ChangeEmailWithoutVerification"},
    {267, "VerificationToOldMailAddressSent"},
    {268, "OldEmailAddressV2"},
    {269, "BonusV1"},
    {270, "DoNotCreateOruAccountV1"},
    {271, "OruUserPropertiesV1"},
    {273, "ValidateDateV1"},
    {274, "ServiceProcessorV1"},
    {275, "ResellerModuleV1"},
    {276, "SpecifierV1"},
    {277, "DialoutRequestTypeV1"},
    {278, "T38InfoV1"},
    {279, "BonusV2"},
};

} // namespace

// Returns a string literal, which the caller must not free and may keep for as long as the program
// runs. The code is 32 bits wide and is compared at that width, so one above 65535 is not
// shortened to a listed code; it is just not found.
const char* GetIeName(std::uint32_t code)
{
    // kNames is sorted: a binary search keeps this cheap for trace output.
    std::uint32_t lo = 0, hi = sizeof kNames / sizeof kNames[0];
    // The candidates are the entries from lo up to but not including hi. For code 6, which lies
    // between entries 5 and 9, both ends meet at index 5 and the loop stops without a match.
    while (lo < hi) {
        const std::uint32_t mid = (lo + hi) / 2;
        if (kNames[mid].code == code)
            return kNames[mid].name;
        // Leaves mid out of the remaining range on either side, so the range shrinks on each round
        // and the loop must end.
        if (kNames[mid].code < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Not null, so callers can print the result directly. Nameless codes that the decoder does
    // read also get this text, so it must not be taken as a sign that an element is unsupported.
    return "unknown";
}

// The test to use before relying on a code being readable; having a name in the table above is not
// considered.
bool IsDecodableIe(std::uint32_t code)
{
    // The headers and the end marker are accepted by code, so the answer for them does not depend
    // on the lookup. The headers have no Body overload in IeBodies.h but go through HeaderBody,
    // which works on a THeader.
    return code == IeCode(EIe::HeaderV1) || code == IeCode(EIe::HeaderV2) ||
           code == IeCode(EIe::EndOfMessage) || sig::FindIeOps(code) != nullptr;
}
