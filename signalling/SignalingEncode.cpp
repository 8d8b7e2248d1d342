// Encoding: the fixed writing order, the older forms derived from newer ones,
// and the size prediction.

#include "signalling/VoipSignalingMessageV2.h"

#include "signalling/IeBodies.h"
#include "signalling/IeTable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// Tells Plan which flag decides about a step and which record it is written from. The same element
// code may appear in several steps of different kinds.
enum class EStep : std::uint8_t
{
    Element,  // the element when present
    List,     // one element per list entry when the list is present
    OwnPlace, // ChargeInfoV1 in its own place: only when present before deriving
    After,    // an older form right after its newer one, when that is present
};

struct TStep
{
    EStep kind;
    EIe code;
    // For the other kinds the default is a mere filler that Plan does not look at.
    EIe newer = EIe::EndOfMessage; // for After
};

// The record is written when its flag is set after deriving, so a derived older form goes out
// through a step of this kind as well.
constexpr TStep E(EIe code)
{
    return TStep{EStep::Element, code};
}
// Stands next to the Element step of the same code. Decoding leaves just one of the two flags set,
// so normally one of the steps writes something. A new list step also needs its case in
// ForEachListed.
constexpr TStep L(EIe code)
{
    return TStep{EStep::List, code};
}
// Takes the older code first. The condition is the newer element's flag, not the older one's own.
constexpr TStep After(EIe code, EIe newer)
{
    return TStep{EStep::After, code, newer};
}

// Everything between HeaderV1 and the unknown elements. BonusV1 is derived but
// never written; MediaInfoV1 and ClientStatsV1 only right after their newer form.
constexpr TStep kOrder[] = {
    E(EIe::UsernameV1),
    L(EIe::UsernameV1),
    E(EIe::PasswordV1),
    E(EIe::OldPasswordV1),
    E(EIe::EmailAddressV2),
    E(EIe::OldEmailAddressV2),
    E(EIe::EmailAddressV1),
    E(EIe::DisplayNameV1),
    E(EIe::ResellerName),
    E(EIe::FirstNameV1),
    E(EIe::MiddleNameV1),
    E(EIe::LastNameV1),
    E(EIe::CompanyV1),
    E(EIe::ZipcodeV1),
    E(EIe::AreacodeV1),
    E(EIe::FilenameV1),
    E(EIe::FileSizeV1),
    E(EIe::UserstatusV2),
    E(EIe::UserstatusV1),
    E(EIe::CountryV1),
    E(EIe::LanguageV1),
    E(EIe::ProductInfoV1),
    E(EIe::LogonMediaInfoV1),
    E(EIe::ProcessVersionV1),
    E(EIe::OruInfoV1),
    E(EIe::MultiPartV1),
    E(EIe::UserInfoV2),
    L(EIe::UserInfoV2),
    E(EIe::HeartbeatIntervalV1),
    E(EIe::IntervalV1),
    E(EIe::ResultV1),
    E(EIe::SearchInfoV2),
    E(EIe::SearchInfoV3),
    E(EIe::SearchInfoV1),
    E(EIe::CallIdV1),
    E(EIe::FileIdV2),
    E(EIe::TimezoneV1),
    E(EIe::SourceV3),
    E(EIe::SourceV2),
    E(EIe::SourceV1),
    E(EIe::DestinationV1),
    E(EIe::OtherPartyTypeV1),
    E(EIe::MediaInfoV2),
    After(EIe::MediaInfoV1, EIe::MediaInfoV2),
    E(EIe::ClientIdentifierV1),
    E(EIe::EndCauseV1),
    E(EIe::ReasonV1),
    E(EIe::BonusV2),
    E(EIe::BalanceV4),
    E(EIe::BalanceV3),
    E(EIe::BalanceV2),
    E(EIe::SessionInfoV1),
    E(EIe::ChatInfoV1),
    E(EIe::USRestorationInfoV1),
    E(EIe::CryptoKeyV1),
    E(EIe::MacAddressV1),
    E(EIe::PublicAddressV1),
    E(EIe::PrivateAddressV1),
    E(EIe::ResponseRequiredV1),
    E(EIe::ReUseSessionV1),
    E(EIe::DestinationIsContactV1),
    E(EIe::DateTimeV1),
    E(EIe::ClientDateTimeV1),
    E(EIe::VoipInPhoneNrV1),
    E(EIe::TickCountV1),
    TStep{EStep::OwnPlace, EIe::ChargeInfoV1},
    E(EIe::ChargeInfoV2),
    After(EIe::ChargeInfoV1, EIe::ChargeInfoV2),
    E(EIe::ClientStatsV2),
    After(EIe::ClientStatsV1, EIe::ClientStatsV2),
    E(EIe::CallStatsV3),
    E(EIe::PSTNCallStartStatsV1),
    E(EIe::PSTNCallEndStatsV1),
    E(EIe::UniqueIdV1),
    E(EIe::MailRequestV1),
    E(EIe::ForwardInfoV1),
    E(EIe::QueryIdV1),
    E(EIe::WindowMsgV1),
    E(EIe::GroupAcknowledgeV1),
    E(EIe::DisablePingTestV1),
    E(EIe::SAREnabledV1),
    E(EIe::ContactGroupV1),
    L(EIe::ContactGroupV1),
    E(EIe::ContactGroupNrV1),
    E(EIe::SmsIdV1),
    E(EIe::ApprovalTextV1),
    E(EIe::SessionTypeV1),
    E(EIe::StartForwardInfoV1),
    E(EIe::P2PForwardOriginalCallIdV1),
    E(EIe::OverruleForwardingV1),
    E(EIe::ForwardingActiveV1),
    E(EIe::ChatTextV1),
    E(EIe::GenericTextV1),
    E(EIe::RtpPayLoadTypeV1),
    E(EIe::FairUsePolicyExceededV1),
    E(EIe::UsingHttpsConnectionV1),
    E(EIe::GatewaySpecifierV1),
    E(EIe::NodeSpecifierV1),
    E(EIe::WanSpecifierV2),
    E(EIe::UseP2PProxyV1),
    E(EIe::FreeDaysExpirationInfoV1),
    E(EIe::VoucherExpirationInfoV1),
    E(EIe::QueuedMessageV2),
    E(EIe::QueuedMessageV1),
    E(EIe::ClickToCallChargeInfoV1),
    E(EIe::BinaryDataV1),
    E(EIe::EndLocationV1),
    E(EIe::DemoV1),
    E(EIe::NoEmailV1),
    E(EIe::ChangeEmailWithoutVerification),
    E(EIe::Ie272),
    E(EIe::VerificationToOldMailAddressSent),
    E(EIe::GuidV1),
    E(EIe::SmsChargeInfoV1),
    E(EIe::PhoneNrInfoV1),
    E(EIe::ClientTypeV1),
    E(EIe::MaxTariffV1),
    E(EIe::ClickToCallTypeV1),
    E(EIe::AlternativeChargeInfoV2),
    E(EIe::CallerIdV2),
    E(EIe::CallerIdV1),
    E(EIe::SmsRequestTypeV1),
    E(EIe::DialoutRequestTypeV1),
    E(EIe::VerificationInfoV1),
    E(EIe::ContactTypeV1),
    E(EIe::DpcV1),
    E(EIe::NodeGroupV1),
    E(EIe::SystemUsernameV1),
    E(EIe::MediaAddressV1),
    E(EIe::SmsOperatorV1),
    E(EIe::SmsResultV1),
    E(EIe::VerificationCodeV1),
    E(EIe::VerificationCallDurationV1),
    E(EIe::CarrierNumberV1),
    E(EIe::SmsBillingStatisticsInfoV2),
    E(EIe::SmsBillingStatisticsInfoV1),
    E(EIe::SmsVcardV1),
    E(EIe::UserServerStatsV1),
    E(EIe::RtpRfc2833InfoV1),
    E(EIe::DtmfInfoV1),
    E(EIe::CodecInfoV1),
    E(EIe::MediaFrameInfoV1),
    E(EIe::Q850CauseValueV1),
    E(EIe::BandwidthStatsV1),
    E(EIe::AutoModifyContactStatsV1),
    E(EIe::LeastCostChargeInfoV1),
    E(EIe::LeastCostClickToCallChargeInfoV1),
    E(EIe::LeastCostSmsChargeInfoV1),
    E(EIe::ExtendedChargeInfoV1),
    E(EIe::ContactAttributesV1),
    E(EIe::DisplayPictureChecksumV1),
    E(EIe::CallDurationV1),
    E(EIe::Service_ONumberV1),
    E(EIe::Ie149),
    E(EIe::Ie151),
    E(EIe::Ie152),
    E(EIe::Ie153),
    E(EIe::PrefixV1),
    E(EIe::SPRuleIdV1),
    E(EIe::AccountCreationDateV1),
    E(EIe::SmsCarrierExcludeV1),
    L(EIe::SmsCarrierExcludeV1),
    E(EIe::Ie261),
    E(EIe::DoNotCreateOruAccountV1),
    E(EIe::OruUserPropertiesV1),
    E(EIe::ValidateDateV1),
    E(EIe::ServiceProcessorV1),
    E(EIe::ResellerModuleV1),
    E(EIe::SpecifierV1),
    E(EIe::T38InfoV1),
};

// A step of the writing order with its element's entry looked up once.
struct TResolvedStep
{
    EStep kind;
    std::uint16_t code;
    std::uint16_t newer;
    // Used without a null check when planning, so every code in kOrder must have an entry in the
    // table.
    const sig::TIeOps* ops;
};

const std::array<TResolvedStep, std::size(kOrder)>& Steps()
{
    // Built at the first call and shared by all later ones, so an encoding does no table search
    // per step. Its size follows kOrder, and a new line there needs no change here.
    static const std::array<TResolvedStep, std::size(kOrder)> steps = [] {
        std::array<TResolvedStep, std::size(kOrder)> out{};
        for (std::size_t i = 0; i < std::size(kOrder); ++i) {
            const TStep& step = kOrder[i];
            out[i] = {step.kind, static_cast<std::uint16_t>(step.code),
                      static_cast<std::uint16_t>(step.newer), sig::FindIeOps(IeCode(step.code))};
        }
        return out;
    }();
    return steps;
}

// One element to write: its entry, its record and its body length as measured.
struct TPlanned
{
    const sig::TIeOps* ops;
    // Points into the message, into one of its lists or at the separate ChargeInfoV1 values;
    // nothing is owned. Between Plan and WriteAll the lists must not grow and the message must not
    // go away.
    void* record;
    // Goes into the frame as the declared length, and is then compared with the number of bytes
    // really written.
    std::uint64_t length;
};

// The elements of one encoding in writing order, measured once. Most messages
// fit the part held in place; a long list goes on in a vector.
class CPlan
{
public:
    void Add(const TPlanned& entry)
    {
        // m_count counts both parts. Of 50 entries, numbers 0 to 47 go in place and the last two
        // into the vector.
        if (m_count < kInPlace)
            m_inPlace[m_count] = entry;
        else
            m_more.push_back(entry);
        ++m_count;
    }
    template <class Visit> bool ForEach(Visit&& visit) const
    {
        // The array comes first and the vector second, which is the order of adding and thus the
        // writing order. The first visit that answers false ends the loop, so a failed write is
        // not followed by others.
        for (std::size_t i = 0; i < m_count && i < kInPlace; ++i) {
            if (!visit(m_inPlace[i]))
                return false;
        }
        for (const TPlanned& entry : m_more) {
            if (!visit(entry))
                return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kInPlace = 48;
    // Not initialised: only the first m_count places, at most kInPlace of them, hold an entry.
    TPlanned m_inPlace[kInPlace];
    std::vector<TPlanned> m_more;
    std::size_t m_count = 0;
};

} // namespace

// Encoding steps that need the message's private state.
struct SigCodecAccess
{
    using Msg = CVoipSignalingMessageV2;
    using Flags = Msg::Flags;

    // Fills the older forms from the newer ones that will be written, into the
    // records, and marks them in `eff` (not yet in the message).
    static void DeriveOlderForms(Msg& m, Flags& eff)
    {
        // `eff` starts as the message's own flags and grows as the steps run, so each chain must
        // go from the newest form downwards. An older form that the caller set is overwritten when
        // its newer form is present.
        auto has = [&](EIe c) { return eff[IeCode(c)]; };
        auto mark = [&](EIe c) { eff[IeCode(c)] = true; };
        if (has(EIe::EmailAddressV2)) {
            m.m_EmailAddressV1 = m.m_EmailAddressV2;
            mark(EIe::EmailAddressV1);
        }
        if (has(EIe::UserstatusV2)) {
            m.m_UserstatusV1.status = m.m_UserstatusV2.status;
            mark(EIe::UserstatusV1);
        }
        if (has(EIe::SearchInfoV2)) {
            m.m_SearchInfoV1.searchText = m.m_SearchInfoV2.searchText;
            mark(EIe::SearchInfoV1);
        }
        // The flag set here makes the next step run: a message with only SourceV3 ends up with
        // SourceV2 and SourceV1 as well. The sourceFlag has no place in the older forms and is
        // dropped.
        if (has(EIe::SourceV3)) {
            const IESourceV3& s = m.m_SourceV3;
            m.m_SourceV2.partyType = s.partyType;
            m.m_SourceV2.number = s.number;
            m.m_SourceV2.numberHidden = s.numberHidden;
            m.m_SourceV2.sourceTag = s.sourceTag;
            mark(EIe::SourceV2);
        }
        if (has(EIe::SourceV2)) {
            const IESourceV2& s = m.m_SourceV2;
            m.m_SourceV1.partyType = s.partyType;
            m.m_SourceV1.number = s.number;
            m.m_SourceV1.numberHidden = s.numberHidden;
            mark(EIe::SourceV1);
        }
        if (has(EIe::MediaInfoV2)) {
            // Options 2 to 5 are not part of the older form.
            IEMediaInfo& v1 = m.m_MediaInfoV1;
            const IEMediaInfo& v2 = m.m_MediaInfoV2;
            v1.natType = v2.natType;
            v1.localAddress = v2.localAddress;
            v1.publicAddress = v2.publicAddress;
            v1.portKind = v2.portKind;
            v1.natKnown = v2.natKnown;
            v1.portProphecy = v2.portProphecy;
            v1.connection = v2.connection;
            v1.codecCount = v2.codecCount;
            // Copies the whole codec array, not just codecCount entries.
            std::copy(std::begin(v2.codecs), std::end(v2.codecs), v1.codecs);
            v1.option1 = v2.option1;
            mark(EIe::MediaInfoV1);
        }
        // The flag reaches m_present after a successful plan, although no step of the writing
        // order writes BonusV1.
        if (has(EIe::BonusV2)) {
            m.m_BonusV1.bonus1 = m.m_BonusV2.bonus1;
            m.m_BonusV1.bonus2 = m.m_BonusV2.bonus2;
            mark(EIe::BonusV1);
        }
        // BalanceV4 decides when both are present: the six common fields of BalanceV3 are
        // replaced, and its validity data is reset. BalanceV2 is then filled from that BalanceV3
        // in the next step.
        if (has(EIe::BalanceV4)) {
            CopyBalance(m.m_BalanceV4, m.m_BalanceV3);
            m.m_BalanceV3.validUntil = TDate(0, 0, 0);
            m.m_BalanceV3.validity = -1;
            mark(EIe::BalanceV3);
        }
        if (has(EIe::BalanceV3)) {
            CopyBalance(m.m_BalanceV3, m.m_BalanceV2);
            mark(EIe::BalanceV2);
        }
        // Overwrites the values that a ChargeInfoV1 set by the caller may have. That is why both
        // callers copy them to ownChargeV1 before calling this function.
        if (has(EIe::ChargeInfoV2)) {
            m.m_ChargeInfoV1.connectionFee = m.m_ChargeInfoV2.connectionFee;
            m.m_ChargeInfoV1.ratePerMinute = m.m_ChargeInfoV2.ratePerMinute;
            m.m_ChargeInfoV1.value = m.m_ChargeInfoV2.value;
            mark(EIe::ChargeInfoV1);
        }
        if (has(EIe::ClientStatsV2)) {
            m.m_ClientStatsV1.date = m.m_ClientStatsV2.date;
            m.m_ClientStatsV1.time = m.m_ClientStatsV2.time;
            // The older form has room for the first ten counters only; the others are not carried
            // over.
            std::copy_n(m.m_ClientStatsV2.counters, 10, m.m_ClientStatsV1.counters);
            mark(EIe::ClientStatsV1);
        }
        if (has(EIe::QueuedMessageV2)) {
            m.m_QueuedMessageV1.number = m.m_QueuedMessageV2.number;
            m.m_QueuedMessageV1.time = m.m_QueuedMessageV2.time;
            m.m_QueuedMessageV1.kind = m.m_QueuedMessageV2.kind;
            m.m_QueuedMessageV1.text = m.m_QueuedMessageV2.text;
            mark(EIe::QueuedMessageV1);
        }
        if (has(EIe::CallerIdV2)) {
            m.m_CallerIdV1 = m.m_CallerIdV2.text;
            mark(EIe::CallerIdV1);
        }
        if (has(EIe::SmsBillingStatisticsInfoV2)) {
            const IESmsBillingStatisticsInfoV2& s = m.m_SmsBillingStatisticsInfoV2;
            m.m_SmsBillingStatisticsInfoV1.value1 = s.value1;
            m.m_SmsBillingStatisticsInfoV1.value2 = s.value2;
            m.m_SmsBillingStatisticsInfoV1.value3 = s.value3;
            m.m_SmsBillingStatisticsInfoV1.value4 = s.value4;
            mark(EIe::SmsBillingStatisticsInfoV1);
        }
    }

    template <class From, class To> static void CopyBalance(const From& from, To& to)
    {
        to.balanceKind = from.balanceKind;
        to.amount = from.amount;
        to.value1 = from.value1;
        to.value2 = from.value2;
        to.value3 = from.value3;
        to.currency = from.currency;
    }

    // Plans an encoding: every element to write, in order, measured (which
    // makes the cuts of its length rule). ChargeInfoV1 in its own place is
    // written from `ownChargeV1`, its values from before the derivation.
    // Returns the predicted length without the start offset.
    static std::uint64_t Plan(Msg& m, const Flags& eff, const Flags& before, IEChargeInfoV2& ownChargeV1,
                              CPlan& plan)
    {
        // The flags byte, EndOfMessage and the two headers, then each element.
        std::uint64_t total = 1 + 4;
        // Each frame costs 4 bytes, two for the code and two for the length. With header bodies of
        // 30 and 29 bytes and one element of 10, the total is 5 + 34 + 33 + 14 = 86.
        total += 4 + HeaderLength(m.m_Header, true);
        total += 4 + HeaderLength(m.m_Header, false);
        auto add = [&](const sig::TIeOps& ops, void* record) {
            // Measuring may shorten the record, so it has to happen before writing, and the length
            // has to be taken from the same record that is written later.
            const std::uint64_t length = ops.measure(record);
            plan.Add({&ops, record, length});
            total += 4 + length;
        };
        for (const TResolvedStep& step : Steps()) {
            switch (step.kind) {
            case EStep::Element:
                if (eff[step.code])
                    add(*step.ops, step.ops->record(m));
                break;
            case EStep::OwnPlace:
                // Asks `before`, because after deriving the flag is also set by a mere
                // ChargeInfoV2. A message that has both forms gets ChargeInfoV1 twice: here with
                // its own values, and again after ChargeInfoV2 with the derived ones.
                if (before[step.code])
                    add(*step.ops, &ownChargeV1);
                break;
            case EStep::After:
                if (eff[step.newer])
                    add(*step.ops, step.ops->record(m));
                break;
            case EStep::List:
                // Asks the message itself, as deriving does not touch the lists or their flags.
                if (m.m_listPresent[step.code])
                    ForEachListed(m, static_cast<EIe>(step.code),
                                  [&](void* record) { add(*step.ops, record); });
                break;
            }
        }
        // Counts the bytes held, not the stored `length`, in line with what WriteAll puts into the
        // frame.
        for (const IEUnknown& u : m.m_Unknown)
            total += 4 + u.bytes.size();
        return total;
    }

    template <class Visit> static void ForEachListed(Msg& m, EIe code, Visit&& visit)
    {
        // A generic lambda, since the four lists have different record types. The visitor gets the
        // address of the entry in the list, not of a copy, so the plan can keep it.
        auto each = [&](auto& list) {
            for (auto& entry : list)
                visit(&entry);
        };
        switch (code) {
        case EIe::UsernameV1:
            return each(m.m_UsernameV1List);
        case EIe::UserInfoV2:
            return each(m.m_UserInfoV2List);
        case EIe::ContactGroupV1:
            return each(m.m_ContactGroupV1List);
        case EIe::SmsCarrierExcludeV1:
            return each(m.m_SmsCarrierExcludeV1List);
        // A code without a list visits nothing and reports nothing.
        default:
            return;
        }
    }

    static std::uint64_t HeaderLength(THeader& h, bool v2)
    {
        // Sends the header through the same body that writes it, with a pass that only adds up
        // sizes. Plan and WriteHeader both rely on it, so the predicted and the declared length
        // come from one source.
        sig::CMeasurePass pass;
        sig::HeaderBody(pass, h, v2);
        return pass.size;
    }

    static bool Frame(Msg& m, CWireWriter& w, EIe code, std::uint64_t length)
    {
        // The length field has 16 bits. Without this check the cast below would turn a length of
        // 65536 into 0 and the reader would lose its place.
        if (length > kSigMaxWire)
            return m.Fail(kSigErrNoRoom);
        return w.U16(static_cast<std::uint16_t>(code)) && w.U16(static_cast<std::uint16_t>(length));
    }

    static bool CheckWritten(Msg& m, const CWireWriter& w, std::size_t start, std::uint64_t length)
    {
        // Catches a body whose measuring and writing disagree. The frame already carries the
        // measured length, so a difference would send a reader that skips by it to the wrong
        // place.
        if (static_cast<std::uint64_t>(w.Position() - start) != length)
            return m.Fail(kSigErrLengthMismatch);
        return true;
    }

    static bool WriteHeader(Msg& m, CWireWriter& w, bool v2)
    {
        // Measured once more because the plan holds only the elements, not the headers.
        const std::uint64_t length = HeaderLength(m.m_Header, v2);
        if (!Frame(m, w, v2 ? EIe::HeaderV2 : EIe::HeaderV1, length))
            return false;
        const std::size_t start = w.Position();
        sig::CWritePass pass(w);
        sig::HeaderBody(pass, m.m_Header, v2);
        return pass.Ok() && CheckWritten(m, w, start, length);
    }

    static bool WriteAll(Msg& m, CWireWriter& w, const CPlan& plan)
    {
        // HeaderV2 goes first. DecodeHeader can then stop at once, and Decode drops the HeaderV1
        // that follows.
        if (!WriteHeader(m, w, true) || !WriteHeader(m, w, false))
            return false;
        const bool ok = plan.ForEach([&](const TPlanned& entry) {
            if (!Frame(m, w, entry.ops->code, entry.length))
                return false;
            const std::size_t start = w.Position();
            return entry.ops->write(entry.record, w) && CheckWritten(m, w, start, entry.length);
        });
        if (!ok)
            return false;
        for (const IEUnknown& u : m.m_Unknown) {
            // The cast to EIe only serves Frame's parameter type; the code is turned back into the
            // same 16-bit number there. The bytes go out exactly as they were kept.
            if (!Frame(m, w, static_cast<EIe>(u.code), u.bytes.size()) ||
                !w.Bytes(u.bytes.data(), u.bytes.size()))
                return false;
        }
        // The end marker is a frame with length 0, as strict decoding demands. Its 4 bytes are
        // already part of Plan's starting total.
        return w.U16(static_cast<std::uint16_t>(EIe::EndOfMessage)) && w.U16(0);
    }

    // The size an encoding of the message would have, found on a copy: the
    // message itself keeps its values (no derived form, no cut) and its flags.
    static std::uint64_t PredictUnchanged(const Msg& m)
    {
        // Deriving fills older records and measuring may cut texts, so both work on this copy. The
        // plan points into it and is dropped with it; only the total leaves the function.
        Msg scratch(m);
        scratch.m_Header = m.m_Header;
        Flags eff = scratch.m_present;
        // Taken before DeriveOlderForms, which may overwrite ChargeInfoV1, just as Encode does it.
        IEChargeInfoV2 ownChargeV1 = scratch.m_ChargeInfoV1;
        DeriveOlderForms(scratch, eff);
        CPlan plan;
        // Passes the message's own flags as `before`, so that ChargeInfoV1 is counted in its own
        // place only if it was really set.
        return Plan(scratch, eff, m.m_present, ownChargeV1, plan);
    }
};

std::uint32_t CVoipSignalingMessageV2::GetEncodedLength() const
{
    // The header is measured as it stands now and no start offset is included. A user name passed
    // to Encode later can therefore make the real size differ.
    const std::uint64_t total = SigCodecAccess::PredictUnchanged(*this);
    // A total beyond 32 bits is reported as UINT32_MAX, not wrapped to a small number.
    return total > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(total);
}

bool CVoipSignalingMessageV2::Encode()
{
    return Encode(kSigModeNone, nullptr, 0, false);
}

bool CVoipSignalingMessageV2::Encode(std::uint32_t mode, std::uint32_t offset, bool encipher)
{
    // The null user name means that the one already in the header is kept.
    return Encode(mode, nullptr, offset, encipher);
}

bool CVoipSignalingMessageV2::Encode(std::uint32_t mode, const char* userName, std::uint32_t offset,
                                     bool encipher)
{
    // Set before the mandatory check and independent of what the caller filled in, since WriteAll
    // writes both headers every time. These header changes stay even if the encoding fails.
    m_headerPresent = true;
    m_Header.version = 1;
    if (userName)
        m_Header.userName = userName;
    if (!CheckMandatoryIes(true, mode))
        return false;

    // Three things are saved or split off here before deriving: the caller's flags, the flags to
    // extend, and the caller's ChargeInfoV1 values. Moving any of them below DeriveOlderForms
    // would mix derived content with the caller's own.
    const Flags before = m_present;
    Flags eff = before;
    IEChargeInfoV2 ownChargeV1 = m_ChargeInfoV1;
    SigCodecAccess::DeriveOlderForms(*this, eff);
    CPlan plan;
    const std::uint64_t predicted = SigCodecAccess::Plan(*this, eff, before, ownChargeV1, plan);
    // This limit concerns the message alone; the next one also includes the offset and so concerns
    // the place in the buffer.
    if (predicted > kSigMaxPredicted)
        return Fail(kSigErrTooLong);
    // A 16-bit cursor cannot reach past 65535: refuse before touching the buffer.
    const std::uint64_t needed = std::uint64_t(offset) + predicted;
    if (needed > kSigMaxWire)
        return Fail(kSigErrNoRoom);

    // A first buffer gets some slack: with offset 100 and 86 predicted bytes, 186 are needed and
    // 1100 are allocated. A later message that needs 1500 gets a new buffer of exactly that size.
    // A smaller one reuses what is there.
    if (!m_buffer) {
        m_bufferSize =
            static_cast<std::uint32_t>(std::max<std::uint64_t>(std::uint64_t(offset) + 1000, needed));
        m_buffer = std::make_unique<std::uint8_t[]>(m_bufferSize);
    } else if (m_bufferSize < needed) {
        // The old buffer is freed before the new one is allocated, so the two do not exist side by
        // side. A pointer to the earlier encoding is invalid from here on.
        m_buffer.reset();
        m_bufferSize = static_cast<std::uint32_t>(needed);
        m_buffer = std::make_unique<std::uint8_t[]>(m_bufferSize);
    }
    // Clears the whole buffer, including the bytes before the offset and those behind the message,
    // so nothing of an earlier encoding remains.
    std::memset(m_buffer.get(), 0, m_bufferSize);

    // The derived flags enter the message only after the size checks have passed. A refusal above
    // leaves the flags alone, though the older records may already be filled and texts already
    // cut.
    m_present = eff;
    CWireWriter w(m_buffer.get(), m_bufferSize, offset, m_error);
    // The flags byte only records the `encipher` choice: the elements are written in the same way
    // for both values.
    if (!w.U8(encipher ? 1 : 0) || !SigCodecAccess::WriteAll(*this, w, plan))
        return false;
    // Reached only when everything has been written, so the length is not updated for an encoding
    // that broke off.
    m_encodedLength = static_cast<std::uint32_t>(w.Position());
    return true;
}
