// The message object: clearing, copying, the repeating elements, and the
// operations on an encoded buffer; the records it is built from.

#include "signalling/VoipSignalingMessageV2.h"
#include "signalling/tests/SigTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace sigtest;

// Drives the message object from outside: fields are filled and marked present, encoded, split
// into frames by an independent parser and compared with bytes built by hand. The first group
// covers initial state, clearing, copying and decoding, where presence flags decide which fields
// count and repeated elements move from a single slot to a list. The buffer group works on a
// caller's raw bytes, peeking at or overwriting one element, and then decodes to confirm a patch.
// The last group checks element records without a message. Each test makes its own objects, so
// they do not depend on running order.
TEST(MessageObject, FreshMessageHoldsTheInitialValues)
{
    CVoipSignalingMessageV2 m;
    EXPECT_EQ(m.GetErrorCode(), 0);
    EXPECT_EQ(m.GetBufferLength(), 0u);
    EXPECT_FALSE(m.IsHeaderPresent());
    const TDateTime epoch;
    EXPECT_EQ(m.m_AccountCreationDateV1, epoch);
    EXPECT_EQ(m.m_DateTimeV1, epoch);
    EXPECT_EQ(m.m_VoucherExpirationInfoV1.expiryTime, epoch);
    EXPECT_EQ(m.m_ValidateDateV1, TDate(1980, 1, 1));
    EXPECT_EQ(m.m_FreeDaysExpirationInfoV1.expiryDate, TDate(1980, 1, 1));
    EXPECT_TRUE(m.m_UserInfoV2.flag);
    EXPECT_EQ(m.m_UserInfoV2.reservedValue, -1);
    EXPECT_EQ(m.m_Header.version, 1);
    // Numbers start at zero, so an element marked present without being
    // filled encodes the same way every time.
    m.SetPresent(EIe::QueuedMessageV2);
    const auto a = EncodeFrames(m);
    CVoipSignalingMessageV2 other;
    other.SetPresent(EIe::QueuedMessageV2);
    // The comma operator makes sure other is encoded before its buffer is copied; m was already
    // encoded by EncodeFrames.
    EXPECT_EQ(Encoded(m), (other.Encode(), Encoded(other)));
    EXPECT_EQ(BodyOf(a, 91),
              Cat({Str(""), U32(0), U16(1980), U16(1), U16(1), U16(0), U16(0), U16(0), U16(0), Str("")}));
}

// Clearing drops the presence flags and lists but not all the values behind them: in SourceV3 the
// flag returns to false while the number stays. Code that reuses a message must therefore assign
// what it marks present and not count on empty fields.
TEST(MessageObject, ClearResetsHeaderFlagsListsAndAFewValues)
{
    CVoipSignalingMessageV2 m;
    m.m_Header = THeader{3, 4, 5, 6, "keep", true};
    m.m_ResultV1 = IEResultV1{7, 8, "text"};
    m.m_SourceV3.sourceFlag = true;
    m.m_SourceV3.number = "stays";
    m.m_CallerIdV2.flag = true;
    m.SetPresent(EIe::PasswordV1);
    m.AddUsername("x");
    m.m_Unknown.push_back(IEUnknown{300, 1, {1}});
    m.Clear();
    EXPECT_EQ(m.m_Header.version, 1);
    EXPECT_EQ(m.m_Header.sessionId, 0u);
    EXPECT_EQ(m.m_Header.sequenceNumber, 0u);
    EXPECT_EQ(m.m_Header.messageType, 0);
    EXPECT_FALSE(m.m_Header.p2p);
    // The user name is the one header value that outlives Clear; the version returns to 1, the
    // other numbers to 0 and p2p to false.
    EXPECT_STREQ(m.m_Header.userName, "keep");
    EXPECT_FALSE(m.IsPresent(EIe::PasswordV1));
    EXPECT_FALSE(m.IsListPresent(EIe::UsernameV1));
    EXPECT_TRUE(m.m_UsernameV1List.empty());
    EXPECT_TRUE(m.m_Unknown.empty());
    EXPECT_EQ(m.m_ResultV1.value, 0);
    EXPECT_STREQ(m.m_ResultV1.text, "");
    EXPECT_FALSE(m.m_SourceV3.sourceFlag);
    EXPECT_STREQ(m.m_SourceV3.number, "stays");
    EXPECT_FALSE(m.m_CallerIdV2.flag);
}

TEST(MessageObject, CopiesAreDeepAndKeepUnknownElements)
{
    // Held on the heap so that it can be destroyed before the copy is encoded; a pointer shared
    // between the two would then show up.
    auto source = std::make_unique<CVoipSignalingMessageV2>();
    source->m_Header.userName = "me";
    source->m_PasswordV1 = "secret";
    source->SetPresent(EIe::PasswordV1);
    source->AddUserInfo(IEUserInfoV2());
    source->m_UserInfoV2List[0].userName = "listed";
    const std::uint8_t bytes[4] = {9, 8, 7, 6};
    source->m_BinaryDataV1.SetData(bytes, 4);
    source->SetPresent(EIe::BinaryDataV1);
    source->m_Unknown.push_back(IEUnknown{6, 2, {1, 2}});
    source->m_Unknown.push_back(IEUnknown{280, 1, {3}});
    source->m_CountryV1 = 31; // absent: not copied
    ASSERT_TRUE(source->Encode());
    // Taken while the source still exists, as the reference for what the copy must encode to
    // later.
    const Bytes expected = Encoded(*source);

    CVoipSignalingMessageV2 copy(*source);
    EXPECT_EQ(copy.GetBufferLength(), 0u); // buffer and length are not copied
    copy.m_PasswordV1 = "changed";
    EXPECT_STREQ(source->m_PasswordV1, "secret");
    // Different addresses show that the copy owns its own block of binary data.
    EXPECT_NE(copy.m_BinaryDataV1.GetData(), source->m_BinaryDataV1.GetData());
    EXPECT_EQ(copy.m_CountryV1, 0);
    // Puts back the value changed above, otherwise the comparison with the expected bytes would
    // fail on the password.
    copy.m_PasswordV1 = "secret";
    source.reset();
    ASSERT_TRUE(copy.Encode());
    EXPECT_EQ(Encoded(copy), expected);

    CVoipSignalingMessageV2 assigned;
    // Construction and assignment differ for absent elements: the constructed copy has country 0,
    // but an existing target keeps its 44, because the source does not mark CountryV1 present.
    assigned.m_CountryV1 = 44;
    assigned = copy;
    EXPECT_EQ(assigned.m_CountryV1, 44); // absent in the source: kept
    // Using at() makes an empty list throw and fail the test, where plain indexing would be
    // undefined behaviour.
    EXPECT_STREQ(assigned.m_UserInfoV2List.at(0).userName, "listed");
    ASSERT_EQ(assigned.m_Unknown.size(), 2u);
    EXPECT_EQ(assigned.m_Unknown[1].code, 280);
}

// The number of occurrences decides where a repeated element ends up. One user name sets the
// single slot and its flag; with three, the first joins the others in the list and the single flag
// is off, so readers have to check both IsPresent and IsListPresent.
TEST(MessageObject, RepeatingElementsGoToTheSingleSlotOrAllToTheList)
{
    const Bytes one = Frame(2, Str("a"));
    const Bytes two = Frame(2, Str("b"));
    const Bytes three = Frame(2, Str("c"));
    CVoipSignalingMessageV2 m;
    ASSERT_TRUE(Decode(m, Cat({MessageStart(2), one, kEnd})));
    EXPECT_TRUE(m.IsPresent(EIe::UsernameV1));
    EXPECT_FALSE(m.IsListPresent(EIe::UsernameV1));
    EXPECT_STREQ(m.m_UsernameV1, "a");

    // Reuses the message in which the single slot was just set, so this also shows that a new
    // decoding withdraws the old presence flag.
    ASSERT_TRUE(Decode(m, Cat({MessageStart(2), one, two, three, kEnd})));
    EXPECT_FALSE(m.IsPresent(EIe::UsernameV1));
    ASSERT_TRUE(m.IsListPresent(EIe::UsernameV1));
    ASSERT_EQ(m.m_UsernameV1List.size(), 3u);
    EXPECT_STREQ(m.m_UsernameV1List[0], "a");
    EXPECT_STREQ(m.m_UsernameV1List[2], "c");

    // Three contact groups: all in the list, in order.
    auto group = [](int n) { return Frame(60, Cat({U16(0), U16(static_cast<unsigned>(n)), Str("g")})); };
    ASSERT_TRUE(Decode(m, Cat({MessageStart(2), group(1), group(2), group(3), kEnd})));
    EXPECT_FALSE(m.IsPresent(EIe::ContactGroupV1));
    ASSERT_EQ(m.m_ContactGroupV1List.size(), 3u);
    EXPECT_EQ(m.m_ContactGroupV1List[2].groupNumber, 3);

    // Carrier excludes go to the list from the first one on; only L is set.
    const Bytes e1 = Frame(257, U32(11)), e2 = Frame(257, U32(22));
    ASSERT_TRUE(Decode(m, Cat({MessageStart(2), e1, e2, kEnd})));
    EXPECT_FALSE(m.IsPresent(EIe::SmsCarrierExcludeV1));
    EXPECT_TRUE(m.IsListPresent(EIe::SmsCarrierExcludeV1));
    ASSERT_EQ(m.m_SmsCarrierExcludeV1List.size(), 2u);
    EXPECT_EQ(m.m_SmsCarrierExcludeV1List[1].carrier, 22u);
    ASSERT_TRUE(m.Encode());
    // Only a HeaderV2 was decoded, yet encoding writes both header elements, 37 and then 1, before
    // the two list entries and the end element.
    EXPECT_EQ(Codes(ParseFrames(m.GetBuffer(), m.GetBufferLength())),
              (std::vector<unsigned>{37, 1, 257, 257, 46}));

    // A builder may set both: single first, then the list.
    CVoipSignalingMessageV2 b;
    b.m_UsernameV1 = "single";
    b.SetPresent(EIe::UsernameV1);
    b.AddUsername("l1");
    b.AddUsername("l2");
    const auto frames = EncodeFrames(b);
    // Two headers, the single name, two listed names and the end element make six frames, so index
    // 2 is the single name and index 4 the second listed one.
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[2].body, Str("single"));
    EXPECT_EQ(frames[4].body, Str("l2"));
}

// A message decoded into again reads over the list records it held; the result
// must be the same as in a fresh message, whatever the old records carried.
TEST(MessageObject, DecodingIntoAUsedMessageEqualsAFreshOne)
{
    // Gives the fields values that differ from the initial ones, such as flag false and
    // reservedValue 5 instead of true and -1, so that a field lost in decoding shows in the bytes.
    auto contact = [](const std::string& name, const std::string& text) {
        IEUserInfoV2 info;
        info.contactType = 2;
        info.flag = false;
        info.userName = name.c_str();
        info.displayName = text.c_str();
        info.status = 7;
        for (int i = 0; i < 5; ++i) {
            info.numberKinds[i] = i + 1;
            info.numbers[i] = (text + std::to_string(i)).c_str();
        }
        info.birthDate = TDate(1971, 2, 3);
        info.sex = 2;
        info.country = 49;
        info.province = info.city = info.street = info.email = info.homepage = info.voipInNumber =
            text.c_str();
        info.language = 9;
        info.reservedValue = 5;
        info.userInfoFlag = true;
        return info;
    };
    auto encoded = [](const std::vector<IEUserInfoV2>& infos, const std::vector<std::string>& names) {
        CVoipSignalingMessageV2 m;
        m.m_Header.messageType = 107;
        for (const IEUserInfoV2& info : infos)
            m.AddUserInfo(info);
        for (const std::string& name : names)
            m.AddUsername(name.c_str());
        EXPECT_TRUE(m.Encode());
        return Encoded(m);
    };
    // Long texts come first and short or empty ones second: a number of 36 characters is later
    // replaced by just "0", so any left-over tail would be visible.
    const std::string longText(35, 'x');
    const Bytes first = encoded({contact("a", longText), contact("b", longText), contact("c", longText)},
                                {"n1", longText, "n3"});
    const Bytes second = encoded({contact("d", ""), contact("e", "short")}, {"n4", "n5"});

    CVoipSignalingMessageV2 used, fresh;
    ASSERT_TRUE(Decode(used, first));
    // Reads two contacts and two names over three of each, so the lists must shrink as well as be
    // overwritten.
    ASSERT_TRUE(Decode(used, second));
    ASSERT_TRUE(Decode(fresh, second));
    ASSERT_EQ(used.m_UserInfoV2List.size(), 2u);
    ASSERT_EQ(used.m_UsernameV1List.size(), 2u);
    ASSERT_TRUE(used.Encode() && fresh.Encode());
    EXPECT_EQ(Encoded(used), Encoded(fresh));
    // Agreement between the two messages could hide an error common to both, so the result is also
    // compared with the original bytes.
    EXPECT_EQ(Encoded(used), second);

    // A decoding that fails in the third contact keeps what was read before it.
    ASSERT_TRUE(Decode(used, first));
    // Starts at 1 to step over the flags byte. Each frame adds 4 bytes of code and length plus its
    // body, and the loop stops before adding the third contact, which leaves the offset of that
    // contact's frame.
    std::size_t third = 1;
    int contacts = 0;
    for (const TFrame& f : ParseFrames(first.data(), first.size())) {
        if (f.code == 19 && ++contacts == 3)
            break;
        third += 4 + f.body.size();
    }
    // Cuts 20 bytes into the third contact's frame: its 4-byte frame header and 16 bytes of body
    // remain, fewer than the declared length.
    const Bytes broken(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(third + 20));
    // Even with strict off, a cut element makes the decoding fail.
    EXPECT_FALSE(Decode(used, broken, false));
    ASSERT_EQ(used.m_UserInfoV2List.size(), 2u);
    EXPECT_STREQ(used.m_UserInfoV2List[0].userName, "a");
    EXPECT_STREQ(used.m_UserInfoV2List[1].userName, "b");
    ASSERT_EQ(used.m_UsernameV1List.size(), 3u); // written before the contacts
    EXPECT_STREQ(used.m_UsernameV1List[1], longText.c_str());
}

// --- operations on an encoded buffer ----------------------------------------------

namespace {

// Encodes a message with both headers, a result, a user name and a client identifier as input for
// the buffer tests. The blanks around the header name are not written, so the name takes 6
// characters, and the offsets used below rely on that.
Bytes Sample()
{
    CVoipSignalingMessageV2 m;
    m.m_Header = THeader{1, 0x11223344, 0x01020304, 302, " padded ", true};
    m.m_ResultV1 = IEResultV1{1, 2, "ok"};
    m.SetPresent(EIe::ResultV1);
    m.m_UsernameV1 = "peer";
    m.SetPresent(EIe::UsernameV1);
    m.m_ClientIdentifierV1 = {5, 6};
    m.SetPresent(EIe::ClientIdentifierV1);
    m.Encode();
    return Encoded(m);
}

} // namespace

// Lists the positions at which two buffers differ. Only the common length is compared, so a change
// in size would go unnoticed; patching a caller's buffer in place cannot change its size.
std::vector<std::size_t> Changed(const Bytes& a, const Bytes& b)
{
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            positions.push_back(i);
    return positions;
}

// Builds the positions of two 4-byte numbers: 11 and 37 give 11 to 14 and 37 to 40.
std::vector<std::size_t> FourFrom(std::size_t a, std::size_t b)
{
    return {a, a + 1, a + 2, a + 3, b, b + 1, b + 2, b + 3};
}

TEST(EncodedBuffer, PatchHeaderValueChangesOnlyTheSequenceNumbers)
{
    Bytes buffer = Sample();
    const Bytes before = buffer;
    CVoipSignalingMessageV2 m;
    // The message m holds nothing here; the call works on the bytes passed in. The new number
    // differs from the old one in each of its four bytes, which is needed for all eight positions
    // to be reported.
    ASSERT_TRUE(m.PatchHeaderValue(buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0xA0B0C0D0));
    // Sequence numbers lie 6 bytes into each header body; HeaderV2's body
    // (16 + "padded") starts at 5, HeaderV1's 4 bytes after it ends.
    EXPECT_EQ(Changed(before, buffer), FourFrom(5 + 6, 5 + 22 + 4 + 6));
    CVoipSignalingMessageV2 d;
    ASSERT_TRUE(Decode(d, buffer));
    EXPECT_EQ(d.m_Header.sequenceNumber, 0xA0B0C0D0u);

    // A received header whose name has blanks around it is patched in place,
    // without re-writing (and shortening) the name.
    Bytes raw = Cat({B({0}), Frame(37, HeaderV2Body(2, " x ")),
                     Frame(1, Cat({U16(1), U32(1), U32(1), U16(2), Str(" x ")})), kEnd});
    const Bytes rawBefore = raw;
    ASSERT_TRUE(m.PatchHeaderValue(raw.data(), static_cast<std::uint32_t>(raw.size()), 0xA1B2C3D4));
    // With the three characters of " x " the HeaderV2 body is 19 bytes long, so the second number
    // starts at 5 + 19 + 4 + 6 = 34. A name shortened during patching would move or change other
    // bytes.
    EXPECT_EQ(Changed(rawBefore, raw), FourFrom(5 + 6, 5 + 19 + 4 + 6));
    ASSERT_TRUE(Decode(d, raw));
    EXPECT_EQ(d.m_Header.sequenceNumber, 0xA1B2C3D4u);
    EXPECT_STREQ(d.m_Header.userName, "x");

    // Only one header element: patched, true. None: false.
    Bytes onlyV1 = Cat({B({0}), Frame(1, Cat({U16(1), U32(1), U32(1), U16(2), Str("a")})), kEnd});
    EXPECT_TRUE(m.PatchHeaderValue(onlyV1.data(), static_cast<std::uint32_t>(onlyV1.size()), 3));
    Bytes none = Cat({B({0}), Frame(3, Str("a")), kEnd});
    EXPECT_FALSE(m.PatchHeaderValue(none.data(), static_cast<std::uint32_t>(none.size()), 3));
    // Declares 30 bytes of body where only 6 follow, so the search for a header runs into a cut
    // frame.
    Bytes truncated = Cat({B({0}), Frame(3, Str("abc"), 30)});
    EXPECT_FALSE(m.PatchHeaderValue(truncated.data(), static_cast<std::uint32_t>(truncated.size()), 3));
}

TEST(EncodedBuffer, DecodeHeaderPrefersHeaderV2)
{
    CVoipSignalingMessageV2 m;
    THeader h;
    const Bytes v1 = Frame(1, Cat({U16(1), U32(1), U32(2), U16(3), Str("one")}));
    const Bytes v2 = Frame(37, HeaderV2Body(4, "two", true));
    // HeaderV1 stands first in the buffer, so the result shows that preference goes by element and
    // not by position.
    Bytes both = Cat({B({0}), v1, v2, kEnd});
    ASSERT_TRUE(m.DecodeHeader(both.data(), static_cast<std::uint32_t>(both.size()), h));
    EXPECT_EQ(h.messageType, 4);
    EXPECT_STREQ(h.userName, "two");
    EXPECT_TRUE(h.p2p);

    Bytes onlyV1 = Cat({B({0}), Frame(3, Str("pw")), v1, kEnd});
    h = THeader{};
    // Set beforehand because HeaderV1 carries no p2p byte: the call must write false itself and
    // not leave the caller's old value.
    h.p2p = true;
    ASSERT_TRUE(m.DecodeHeader(onlyV1.data(), static_cast<std::uint32_t>(onlyV1.size()), h));
    EXPECT_EQ(h.messageType, 3);
    EXPECT_FALSE(h.p2p);

    Bytes noHeader = Cat({B({0}), Frame(3, Str("pw")), kEnd});
    EXPECT_FALSE(m.DecodeHeader(noHeader.data(), static_cast<std::uint32_t>(noHeader.size()), h));
    // The three zero bytes start with a name count of 0, while even an empty name has count 1 for
    // its NUL. HeaderV2 is thus unreadable, and the call reports error 3.
    Bytes badV2 = Cat({B({0}), Frame(37, Cat({U16(1), U32(1), U32(1), U16(2), B({0, 0, 0})}))});
    EXPECT_FALSE(m.DecodeHeader(badV2.data(), static_cast<std::uint32_t>(badV2.size()), h));
    EXPECT_EQ(m.GetErrorCode(), 3);
}

TEST(EncodedBuffer, PeekAndPatchClientIdentifier)
{
    Bytes buffer = Sample();
    CVoipSignalingMessageV2 m;
    IEResultV1 result;
    ASSERT_TRUE(m.PeekResult(buffer.data(), static_cast<std::uint32_t>(buffer.size()), result));
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.value, 2);
    EXPECT_STREQ(result.text, "ok");

    bool nameFound = false, idFound = false;
    CString name;
    IEClientIdentifierV1 id;
    ASSERT_TRUE(m.PeekUsernameAndClientIdentifier(buffer.data(), static_cast<std::uint32_t>(buffer.size()),
                                                  nameFound, name, idFound, id));
    EXPECT_TRUE(nameFound);
    EXPECT_TRUE(idFound);
    EXPECT_STREQ(name, "peer");
    EXPECT_EQ(id.second, 6);

    // Overwrites both numbers in the encoded bytes; the full decoding that follows proves that the
    // frames around them are still intact.
    ASSERT_TRUE(
        m.PatchClientIdentifier(buffer.data(), static_cast<std::uint32_t>(buffer.size()), {-1, 0x12345678}));
    CVoipSignalingMessageV2 d;
    ASSERT_TRUE(Decode(d, buffer));
    EXPECT_EQ(d.m_ClientIdentifierV1.first, -1);
    EXPECT_EQ(d.m_ClientIdentifierV1.second, 0x12345678);

    Bytes bare = Cat({MessageStart(2), kEnd});
    EXPECT_FALSE(m.PatchClientIdentifier(bare.data(), static_cast<std::uint32_t>(bare.size()), {1, 1}));
    EXPECT_FALSE(m.PeekResult(bare.data(), static_cast<std::uint32_t>(bare.size()), result));
    // Finding neither element is still a success here, unlike in the two calls above, which return
    // false when their element is absent. Both flags were true after the earlier peek, so this
    // also shows that the call resets them.
    ASSERT_TRUE(m.PeekUsernameAndClientIdentifier(bare.data(), static_cast<std::uint32_t>(bare.size()),
                                                  nameFound, name, idFound, id));
    EXPECT_FALSE(nameFound || idFound);
    // A user name with count 0 is malformed, and that is what makes this peek return false.
    Bytes broken = Cat({MessageStart(2), Frame(2, B({0, 0, 0}))});
    EXPECT_FALSE(m.PeekUsernameAndClientIdentifier(broken.data(), static_cast<std::uint32_t>(broken.size()),
                                                   nameFound, name, idFound, id));
}

// --- records ---------------------------------------------------------------------------

TEST(Records, BinaryDataKeepsItsBufferWhileItIsLargeEnough)
{
    // Parentheses give a count and a value, so big is 500 bytes of 1; braces would make a vector
    // of two elements.
    Bytes big(500, 1), small(100, 2), bigger(600, 3);
    IEBinaryDataV1 to;
    to.SetData(big.data(), 500);
    const std::uint8_t* buffer = to.GetData();
    IEBinaryDataV1 from;
    from.SetData(small.data(), 100);
    // 100 bytes fit into the 500 already allocated, so the address stays and only the size and
    // contents change. Callers must go by GetSize, not by the size of the allocation.
    to = from;
    EXPECT_EQ(to.GetData(), buffer);
    EXPECT_EQ(to.GetSize(), 100);
    EXPECT_EQ(to.GetData()[99], 2);
    from.SetData(bigger.data(), 600);
    // 600 bytes exceed the first allocation of 500, so a larger block is needed, and it must not
    // be the one owned by from. The old pointer in buffer must not be used after this.
    to = from;
    EXPECT_NE(to.GetData(), from.GetData());
    EXPECT_EQ(to.GetSize(), 600);
    EXPECT_EQ(to.GetData()[599], 3);
}

// The check compares the caller id's text with a set phrase; an ordinary number does not count as
// restricted.
TEST(Records, CallerIdRestrictionIsAFixedText)
{
    IECallerIdV2 id;
    id.text = "presentation restricted";
    EXPECT_TRUE(id.IsPresentationRestricted());
    id.text = "+31201234567";
    EXPECT_FALSE(id.IsPresentationRestricted());
}

TEST(Records, UserInfoResetRestoresInitialValues)
{
    IEUserInfoV2 info;
    info.flag = false;
    info.reservedValue = 3;
    // Index 4 is the last of the five number slots, so a reset that stopped short would be caught.
    info.numbers[4] = "x";
    info.birthDate = TDate(2000, 2, 2);
    info.Reset();
    EXPECT_TRUE(info.flag);
    EXPECT_EQ(info.reservedValue, -1);
    EXPECT_STREQ(info.numbers[4], "");
    EXPECT_EQ(info.birthDate, TDate(1980, 1, 1));
}
