// The elements a message type must carry, checked through Encode (sending)
// and Decode (receiving), as one table.

#include "signalling/VoipSignalingMessageV2.h"
#include "signalling/tests/SigTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sigtest;

namespace {

// One row of the table. Rows are written by position, so a new field belongs at the end and needs
// a default; anywhere else it would shift the values of existing rows. A row that sets nothing
// further expects success.
struct TRule
{
    const char* name;
    int type;
    // Handed unchanged to Encode or Decode. The rows with mode 1 encode and those with mode 2
    // decode; modes 0, 15 and 16 are shown to accept a message that has nothing but its header.
    std::uint32_t mode;
    bool encoding;
    // Marked present with the values a new message holds, as these rows test presence. ResultV1,
    // whose value matters, is set through its own field below.
    std::vector<EIe> elements;
    // The entries go to the list and leave the single slot empty. Decoding rows that use a list
    // have at least two entries, because a list of one puts a single element on the wire, just as
    // a filled slot does.
    int lists = 0; // entries appended to the UsernameV1/UserInfoV2/ContactGroupV1 list named by `listOf`
    EIe listOf = EIe::UsernameV1;
    int result = -1; // ResultV1 code, -1: no ResultV1
    bool p2p = false;
    bool ok = true;
};

CVoipSignalingMessageV2 Build(const TRule& r)
{
    CVoipSignalingMessageV2 m;
    m.m_Header.messageType = r.type;
    m.m_Header.p2p = r.p2p;
    m.m_Header.userName = "me";
    for (EIe e : r.elements)
        m.SetPresent(e);
    for (int i = 0; i < r.lists; ++i) {
        if (r.listOf == EIe::UsernameV1)
            m.AddUsername("friend");
        else if (r.listOf == EIe::UserInfoV2)
            m.AddUserInfo(IEUserInfoV2());
        else
            m.AddContactGroup(IEContactGroupV1());
    }
    if (r.result >= 0) {
        // The code is set along with the presence because the rules for answers depend on it: type
        // 101 passes with ResultV1 alone when the code is 5, but is refused when it is 1.
        m.m_ResultV1.code = r.result;
        m.SetPresent(EIe::ResultV1);
    }
    return m;
}

class MandatoryRules : public ::testing::TestWithParam<TRule>
{
};

} // namespace

// An encoding row applies the rules to the message as built. A decoding row first encodes it
// without rules, since an incomplete message could not be produced otherwise, and then applies
// them while a second object decodes the bytes.
TEST_P(MandatoryRules, Table)
{
    const TRule& r = GetParam();
    CVoipSignalingMessageV2 m = Build(r);
    if (r.encoding) {
        EXPECT_EQ(m.Encode(r.mode, 12, true), r.ok);
    } else {
        ASSERT_TRUE(m.Encode()) << "no rules when building the input";
        const Bytes bytes = Encoded(m);
        CVoipSignalingMessageV2 received;
        EXPECT_EQ(received.Decode(r.mode, bytes.data(), static_cast<std::uint32_t>(bytes.size()), true),
                  r.ok);
        // Checking for error 5 keeps a refusing row from passing just because the bytes failed to
        // decode for some other reason.
        if (!r.ok) {
            EXPECT_EQ(received.GetErrorCode(), 5);
        }
    }
    if (r.encoding && !r.ok) {
        EXPECT_EQ(m.GetErrorCode(), 5);
        EXPECT_EQ(m.GetBufferLength(), 0u); // nothing written
    }
}

using E = EIe;
constexpr bool kEnc = true, kDec = false;
// LogonMediaInfoV1 is not part of the set: sending a logon requires it, receiving one does not, so
// the sending row adds it.
const std::vector<EIe> kLogon = {E::PasswordV1, E::UserstatusV2, E::ProductInfoV1, E::ProcessVersionV1};
// What a call needs beyond these depends on mode and direction: name and key in mode 12, call id
// and time in mode 1, the call id alone in mode 2. A p2p call in mode 1 passes with call id, name
// and key but no time.
const std::vector<EIe> kCall = {E::DestinationV1, E::SourceV3, E::MediaInfoV2};

// The base is taken by value, so kLogon and kCall stay unchanged for the other rows.
std::vector<EIe> With(std::vector<EIe> base, std::initializer_list<EIe> more)
{
    base.insert(base.end(), more);
    return base;
}

// Many rows come in pairs that differ in one point, which ties a refusal to that point. Type 302
// with a call id and result 31 passes when sent in mode 1 and is refused when received in mode 2.
// Type 7 accepts one username in the slot but not two in the list, while type 23 accepts the list.
// A refusing row has to spell out every field up to its final false. Names must be unique, as they
// become test names.
INSTANTIATE_TEST_SUITE_P(
    Types, MandatoryRules,
    ::testing::Values(
        TRule{"NoRuleTypePassesEmpty", 2, 1, kEnc, {}}, TRule{"ModeZeroChecksHeaderOnly", 1, 0, kEnc, {}},
        TRule{"Mode15ChecksHeaderOnly", 301, 15, kDec, {}},
        TRule{"Mode16ChecksHeaderOnly", 301, 16, kEnc, {}},
        TRule{"LogonReceivedWithoutMediaInfo", 1, 2, kDec, kLogon},
        TRule{"LogonSentWithoutMediaInfo", 1, 1, kEnc, kLogon, 0, E::UsernameV1, -1, false, false},
        TRule{"LogonSentWithMediaInfo", 1, 1, kEnc, With(kLogon, {E::LogonMediaInfoV1})},
        TRule{"LogonWithOldStatus",
              1,
              2,
              kDec,
              {E::PasswordV1, E::UserstatusV1, E::ProductInfoV1, E::ProcessVersionV1}},
        TRule{"LogonWithoutStatus",
              1,
              2,
              kDec,
              {E::PasswordV1, E::ProductInfoV1, E::ProcessVersionV1},
              0,
              E::UsernameV1,
              -1,
              false,
              false},
        TRule{"RegisterNeedsNoStatus",
              3,
              1,
              kEnc,
              {E::PasswordV1, E::ProductInfoV1, E::ProcessVersionV1, E::LogonMediaInfoV1}},
        TRule{"AddContactByUserInfo", 5, 1, kEnc, {E::UserInfoV2}},
        TRule{"AddContactNeedsOne", 5, 1, kEnc, {}, 0, E::UsernameV1, -1, false, false},
        TRule{"ContactRequestTwoUsernamesIsAList", 7, 2, kDec, {}, 2, E::UsernameV1, -1, false, false},
        TRule{"ContactRequestOneUsername", 7, 2, kDec, {E::UsernameV1}},
        TRule{"Type23AcceptsTheList", 23, 2, kDec, {}, 2, E::UsernameV1},
        TRule{"Type23AcceptsUserInfoList", 23, 1, kEnc, {}, 3, E::UserInfoV2},
        TRule{"SearchBySearchInfoV3", 8, 1, kEnc, {E::SearchInfoV3}},
        TRule{"ProfileSentNeedsForwardInfo", 9, 1, kEnc, {E::UserInfoV2}, 0, E::UsernameV1, -1, false, false},
        TRule{"ProfileReceivedWithoutForwardInfo", 9, 2, kDec, {E::UserInfoV2}},
        TRule{"ContactGroupNeedsSingleSlot", 24, 1, kEnc, {}, 2, E::ContactGroupV1, -1, false, false},
        TRule{"GroupListAcceptsTheList", 126, 2, kDec, {}, 3, E::ContactGroupV1},
        TRule{"MoveContactNeedsThree", 31, 1, kEnc, {E::UsernameV1, E::ContactTypeV1, E::ContactGroupNrV1}},
        TRule{"MoveContactMissingGroup",
              31,
              1,
              kEnc,
              {E::UsernameV1, E::ContactTypeV1},
              0,
              E::UsernameV1,
              -1,
              false,
              false},
        TRule{"EmailChangeByV2", 21, 1, kEnc, {E::EmailAddressV2}},
        TRule{"LogonAnswerFailureNeedsOnlyResult", 101, 2, kDec, {}, 0, E::UsernameV1, 5},
        TRule{"LogonAnswerSuccessNeedsMore", 101, 2, kDec, {}, 0, E::UsernameV1, 1, false, false},
        TRule{"LogonAnswerSuccessComplete",
              101,
              2,
              kDec,
              {E::UserInfoV2, E::OruInfoV1, E::HeartbeatIntervalV1},
              0,
              E::UsernameV1,
              1},
        TRule{"LogonAnswerWithoutResult",
              101,
              2,
              kDec,
              {E::UserInfoV2, E::OruInfoV1, E::HeartbeatIntervalV1},
              0,
              E::UsernameV1,
              -1,
              false,
              false},
        TRule{"ContactListAnswerList", 107, 2, kDec, {}, 2, E::UserInfoV2},
        TRule{"ContactListAnswerEmpty", 107, 2, kDec, {}, 0, E::UsernameV1, -1, false, false},
        TRule{"BalanceAnswerByBalanceV2", 115, 2, kDec, {E::BalanceV2}},
        TRule{"BalanceAnswerEmpty", 115, 2, kDec, {}, 0, E::UsernameV1, -1, false, false},
        TRule{"PasswordAnswerSuccessNeedsPassword", 114, 2, kDec, {}, 0, E::UsernameV1, 1, false, false},
        TRule{"KeyExchangeNeedsKey", 203, 1, kEnc, {E::CryptoKeyV1}},
        TRule{"KeyExchangeWithoutKey", 203, 1, kEnc, {}, 0, E::UsernameV1, -1, false, false},
        TRule{"CallToPeerNeedsNameAndKey", 301, 12, kEnc, With(kCall, {E::UsernameV1, E::CryptoKeyV1}), 0,
              E::UsernameV1, -1, true},
        TRule{"CallToPeerWithoutKey", 301, 12, kEnc, With(kCall, {E::UsernameV1}), 0, E::UsernameV1, -1, true,
              false},
        TRule{"CallToServerNeedsCallIdAndTime", 301, 1, kEnc, With(kCall, {E::CallIdV1, E::DateTimeV1})},
        TRule{"CallToServerWithoutTime", 301, 1, kEnc, With(kCall, {E::CallIdV1}), 0, E::UsernameV1, -1,
              false, false},
        TRule{"P2PCallToServerNeedsNoTime", 301, 1, kEnc,
              With(kCall, {E::CallIdV1, E::UsernameV1, E::CryptoKeyV1}), 0, E::UsernameV1, -1, true},
        TRule{"CallReceivedNeedsCallId", 301, 2, kDec, kCall, 0, E::UsernameV1, -1, false, false},
        TRule{"CallReceivedWithCallId", 301, 2, kDec, With(kCall, {E::CallIdV1})},
        TRule{"CallReceivedWithOnlySourceV1",
              301,
              2,
              kDec,
              {E::DestinationV1, E::SourceV1, E::MediaInfoV2, E::CallIdV1},
              0,
              E::UsernameV1,
              -1,
              false,
              false},
        TRule{"CallAnswerAcceptNeedsMedia", 302, 2, kDec, {E::CallIdV1}, 0, E::UsernameV1, 1, false, false},
        TRule{"CallAnswerRefusal", 302, 2, kDec, {E::CallIdV1}, 0, E::UsernameV1, 3},
        TRule{"CallAnswerForwardReceivedNeedsStart",
              302,
              2,
              kDec,
              {E::CallIdV1},
              0,
              E::UsernameV1,
              31,
              false,
              false},
        TRule{"CallAnswerForwardSentNeedsNoStart", 302, 1, kEnc, {E::CallIdV1}, 0, E::UsernameV1, 31},
        TRule{"CallEndNeedsCause", 305, 2, kDec, {E::CallIdV1}, 0, E::UsernameV1, -1, false, false},
        TRule{"CallMessageNeedsCallId", 306, 12, kEnc, {}, 0, E::UsernameV1, -1, false, false},
        TRule{"ConnectAnswerDetailsOnSuccess",
              502,
              2,
              kDec,
              {E::UserInfoV2, E::PasswordV1, E::ProductInfoV1, E::OruInfoV1},
              0,
              E::UsernameV1,
              1},
        TRule{"QueuedAckNeedsResult", 603, 1, kEnc, {E::QueuedMessageV2}, 0, E::UsernameV1, -1, false, false},
        TRule{"QueuedAckComplete", 603, 1, kEnc, {E::QueuedMessageV2}, 0, E::UsernameV1, 1},
        TRule{"VoipInNumber", 414, 2, kDec, {E::VoipInPhoneNrV1}},
        TRule{"TypeAbove603HasNoRule", 700, 2, kDec, {}}),
    [](const ::testing::TestParamInfo<TRule>& info) { return std::string(info.param.name); });

TEST(MandatoryRules, DecodedMessageWithoutHeaderFailsEvenInModeZero)
{
    CVoipSignalingMessageV2 m;
    // Element 2 comes first, with no header before it. Mode 0 drops the rules of the message type
    // but not the need for a header, and the direct call of CheckMandatoryIes below gives the same
    // refusal.
    EXPECT_FALSE(Decode(m, Cat({B({0}), Frame(2, Str("x")), kEnd})));
    EXPECT_EQ(m.GetErrorCode(), 5);
    EXPECT_FALSE(m.CheckMandatoryIes(false, 0));
}

TEST(MandatoryRules, FailedCheckSkipsTheEndDerivations)
{
    // A received call that carries SourceV1 and none of the other elements its type requires.
    const Bytes bytes = Cat({MessageStart(301), Frame(14, Cat({U16(1), Str("x"), B({0})})), kEnd});
    CVoipSignalingMessageV2 m;
    EXPECT_FALSE(Decode(m, bytes, true, kSigModeReceived));
    EXPECT_TRUE(m.IsPresent(EIe::SourceV1)); // what was read is kept
    // SourceV3 is derived from the older element only after the check has passed. That is also why
    // the table refuses a received call with SourceV1 alone: at the time of the check V1 cannot
    // yet stand in for V3.
    EXPECT_FALSE(m.IsPresent(EIe::SourceV3));
}
