// The requests, call messages and reports the kernel sends, as the service
// double reads them off the wire (testing/service/element_decoder.py, written
// from the wire format alone): each element field by field.
#include "kernel/tests/KernelFixture.h"
#include "kernel/tests/SessionDoubles.h"

#include "kernel/MachineId.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/HostPeer.h"

#include <winsock2.h>

#include <memory>
#include <string>
#include <vector>

using namespace kernel_test;
using testing_support::HostPeer;

namespace {

// The decoder peer, one per suite, and a connection to it.
class ElementDecoder
{
public:
    // Starts the Python decoder as a child process and connects to it over loopback, on the port
    // the peer reports once it runs. Returns false when the child doesn't start or the connection
    // fails; the suite then prints Log().
    bool Start()
    {
        WSADATA data;
        // Winsock has to be initialised before the first socket call, or socket() fails.
        WSAStartup(MAKEWORD(2, 2), &data);
        HostPeer::Options options;
        options.portFromStdout = true;
        if (!m_peer.Start(
                {"/usr/bin/python3", testing_support::SourcePath("testing/service/element_decoder.py")},
                options))
            return false;
        m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(m_peer.Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~ElementDecoder()
    {
        // Start may have returned before a socket was made, hence the check. The socket closes
        // here, before the member m_peer is destroyed.
        if (m_socket != INVALID_SOCKET)
            closesocket(m_socket);
    }

    // "type=..|p2p=..|NAME=VALUE|..." for the names asked.
    std::string Describe(const std::vector<uint8_t>& bytes, const std::string& names)
    {
        // A request is one text line: the bytes as two hex digits each, a bar, the names and a
        // newline. The byte 0x1f, for instance, goes out as "1f".
        static const char digits[] = "0123456789abcdef";
        std::string line;
        for (uint8_t b : bytes) {
            line += digits[b >> 4];
            line += digits[b & 15];
        }
        line += "|" + names + "\n";
        // The error is returned as if it were the answer, so it shows up in the comparison of the
        // calling test.
        if (send(m_socket, line.data(), int(line.size()), 0) != int(line.size()))
            return "send failed";
        std::string answer;
        char c;
        // Reads one byte at a time up to the newline, so nothing of a later answer is taken by
        // mistake. If the connection ends early, the part received so far is returned.
        while (recv(m_socket, &c, 1, 0) == 1 && c != '\n')
            answer += c;
        return answer;
    }
    std::string Log() const { return m_peer.Log(); }

private:
    HostPeer m_peer;
    SOCKET m_socket = INVALID_SOCKET;
};

// Starts each test logged on and with empty records. A test calls the kernel, then Sent takes the
// recorded message from the p2p double and has the suite's shared decoder turn it into text.
class RequestEncoding : public KernelFixture
{
protected:
    static void SetUpTestSuite()
    {
        s_decoder = new ElementDecoder;
        // The log is added only when the start fails.
        ASSERT_TRUE(s_decoder->Start()) << s_decoder->Log();
    }
    static void TearDownTestSuite()
    {
        delete s_decoder;
        s_decoder = nullptr;
    }
    void SetUp() override
    {
        // The base SetUp comes first because logging on needs its kernel. The records are cleared
        // last, so that traffic from the logon isn't counted by the first Sent of a test.
        KernelFixture::SetUp();
        ToLoggedOn();
        ClearRecords();
    }
    void TearDown() override
    {
        // The slots hold plain pointers to calls owned by the test body, and those are destroyed
        // before TearDown runs. They are emptied before the base class takes the kernel down, so
        // that nothing follows a dangling pointer.
        std::fill(std::begin(p2p->slots), std::end(p2p->slots), nullptr);
        KernelFixture::TearDown();
    }

    // The one message sent since the last look, as the decoder reads it.
    std::string Sent(const std::string& names)
    {
        // Taking the messages also empties the record, so a second Sent without a new kernel call
        // reports "sent 0 messages". With any number but one the count is returned instead of a
        // decoded text, and m_last keeps its old value.
        const std::vector<SentMessage> messages = p2p->TakeSent();
        if (messages.size() != 1)
            return "sent " + std::to_string(messages.size()) + " messages";
        // Kept for tests that also check the slot or the path a message was sent on, which the
        // decoded text doesn't show.
        m_last = messages[0];
        return s_decoder->Describe(messages[0].bytes, names);
    }
    // This takes the messages as well: after a failed check they are gone and don't disturb the
    // next Sent.
    bool NothingSent() { return p2p->TakeSent().empty(); }

    static inline ElementDecoder* s_decoder = nullptr;
    SentMessage m_last{};
};

// The fixed group number 4 reappears in the expected texts, for example as ContactGroupNrV1=4. The
// status 3 differs from the 2 that authorizing a contact leaves in the list.
CContactRecord Contact(const char* name, int32_t type)
{
    CContactRecord contact;
    contact.m_userName = name;
    contact.m_contactType = type;
    contact.m_status = 3;
    contact.m_groupNumber = 4;
    return contact;
}

} // namespace

TEST_F(RequestEncoding, ContactRequests)
{
    // In the decoded text "-" means that the element is absent, nothing after the "=" that it is
    // there but empty, and "+" that it is present without its content being spelled out.
    const std::string contactNames =
        "UsernameV1,ApprovalTextV1,UserInfoV2,FirstNameV1,ContactGroupNrV1,QueryIdV1";
    // Filled by the kernel during the call and sent as QueryIdV1, so the expected text can be put
    // together only afterwards.
    uint16_t transaction = 0;
    CContactRecord user = Contact("bob", 1);
    user.m_approvalText = "let me in";
    ASSERT_TRUE(kernel->AddContact(window->Handle(), WM_APP + 40, &transaction, user));
    EXPECT_EQ(Sent(contactNames),
              "type=5|p2p=0|UsernameV1=bob|ApprovalTextV1=let me in|UserInfoV2=-|FirstNameV1=-|"
              "ContactGroupNrV1=4|QueryIdV1=" +
                  std::to_string(transaction));
    // An empty approval text leaves the element out altogether instead of sending an empty one.
    user.m_approvalText.Empty();
    ASSERT_TRUE(kernel->AddContact(window->Handle(), WM_APP + 40, &transaction, user));
    EXPECT_EQ(Sent("ApprovalTextV1"), "type=5|p2p=0|ApprovalTextV1=-");

    // A contact of type 2 travels without UsernameV1; its name stands inside UserInfoV2. The
    // numbers count from 1 on the wire, so m_numbers[1] appears as "2,+39 06 1".
    CContactRecord phone = Contact("Pizza", 2);
    phone.m_firstName = "Luigi";
    phone.m_numbers[1] = "+39 06 1";
    ASSERT_TRUE(kernel->AddContact(window->Handle(), WM_APP + 40, &transaction, phone));
    EXPECT_EQ(
        Sent("UsernameV1,UserInfoV2,FirstNameV1,MiddleNameV1"),
        "type=5|p2p=0|UsernameV1=-|UserInfoV2=2,1,Pizza,,3,1,,2,+39 06 1,3,,4,,5,,1900-1-1,0,0,,,,0,-1,,,,0|"
        "FirstNameV1=Luigi|MiddleNameV1=");

    // Deleting: only a contact the list holds.
    kernel->DeleteContact("nobody", 0);
    EXPECT_TRUE(NothingSent());
    kernel->GetContactList().AddOrReplace(new CContactRecord(Contact("bob", 1)));
    // The lookup ignores case, and the message carries the spelling of the stored record, "bob".
    kernel->DeleteContact("BOB", 0);
    EXPECT_EQ(Sent("UsernameV1,UserInfoV2"),
              "type=6|p2p=0|UsernameV1=bob|UserInfoV2=1,1,bob,,3,1,,2,,3,,4,,5,,1900-1-1,0,0,,,,0,-1,,,,0");

    // Besides sending the request this changes the local list, where the contact's status must
    // read 2 afterwards.
    kernel->AuthorizeContact(Contact("bob", 1));
    EXPECT_EQ(Sent("UsernameV1,UserInfoV2"), "type=7|p2p=0|UsernameV1=bob|UserInfoV2=-");
    int status = 0, type = 1;
    EXPECT_TRUE(kernel->GetContactList().GetStatus("bob", type, status));
    EXPECT_EQ(status, 2);

    IESearchInfoV2 search;
    search.searchText = "smith";
    search.country = 276;
    // Both search forms go out as message 8 and differ in the element they carry: SearchInfoV2
    // here, SearchInfoV3 from SendSearchRequest2 below.
    ASSERT_TRUE(kernel->SendSearchRequest(window->Handle(), WM_APP + 41, &transaction, search));
    EXPECT_EQ(Sent("SearchInfoV2,SearchInfoV3,QueryIdV1"),
              "type=8|p2p=0|SearchInfoV2=smith,276,,,0,0,0,0|SearchInfoV3=-|QueryIdV1=" +
                  std::to_string(transaction));
    IESearchInfoV3 search3;
    search3.searchKind = 4;
    search3.searchText = "a@b.c";
    ASSERT_TRUE(kernel->SendSearchRequest2(window->Handle(), WM_APP + 41, &transaction, search3));
    EXPECT_EQ(Sent("SearchInfoV3"), "type=8|p2p=0|SearchInfoV3=4,a@b.c,0,,,0,0,0,0,0");

    // UsernameV1 holds the name passed as first argument, not the one in the record, while the
    // other elements come from the record.
    kernel->SendContactRequest10("oldname", phone);
    EXPECT_EQ(
        Sent("UsernameV1,ContactGroupNrV1,PhoneNrInfoV1,FirstNameV1"),
        "type=10|p2p=0|UsernameV1=oldname|ContactGroupNrV1=4|PhoneNrInfoV1=1,,2,,3,,4,,5,|FirstNameV1=Luigi");

    kernel->SendMessage16(7);
    EXPECT_EQ(Sent("UserstatusV2"), "type=16|p2p=0|UserstatusV2=7,0");

    CContactRecord moved = Contact("Pizza", 2);
    // 2 to the power of 40 is 1099511627776, more than 32 bits can hold. This element carries it
    // whole, unlike ContactGroupV1, which cuts a group number to 16 bits.
    moved.m_groupNumber = uint64_t(1) << 40;
    kernel->MoveContactToGroup(moved);
    EXPECT_EQ(Sent("UsernameV1,ContactTypeV1,ContactGroupNrV1"),
              "type=31|p2p=0|UsernameV1=Pizza|ContactTypeV1=2|ContactGroupNrV1=1099511627776");
    kernel->MoveContactToGroup(Contact("bob", 1));
    EXPECT_EQ(Sent("ContactTypeV1"), "type=31|p2p=0|ContactTypeV1=1");

    kernel->SendMessage133();
    EXPECT_EQ(Sent("UsernameV1,QueryIdV1"), "type=133|p2p=0|UsernameV1=-|QueryIdV1=-");
}

TEST_F(RequestEncoding, ProfileAndGroups)
{
    // The type starts as 2 because UpdateProfile changes the record it is given: it sets the type
    // to 1 and turns on the first forwarding flag, and the message already shows both.
    CContactRecord own = Contact("alice", 2);
    own.m_forwarding = 3;
    // ForwardInfoV1 lists the forwarding value and then three pairs of flag and number.
    // "3,1,,0,,0,+4940" thus reads as 3, (1, empty), (0, empty), (0, +4940), with this number in
    // the third pair.
    own.m_forwardNumbers[2] = "+4940";
    kernel->UpdateProfile(own);
    EXPECT_EQ(own.m_contactType, 1);
    EXPECT_TRUE(own.m_forwardActive[0]);
    EXPECT_EQ(Sent("UserInfoV2,ForwardInfoV1"),
              "type=9|p2p=0|UserInfoV2=1,1,alice,,3,1,,2,,3,,4,,5,,1900-1-1,0,0,,,,0,-1,,,,0|"
              "ForwardInfoV1=3,1,,0,,0,+4940");
    // Building fills the same message type 9 into a local object and sends nothing.
    CVoipSignalingMessageV2 built;
    kernel->BuildProfileMessage(own, built);
    EXPECT_TRUE(NothingSent());
    EXPECT_EQ(built.m_Header.messageType, 9);

    CContactGroup group;
    // 0x10005 loses its upper bits and arrives as 5. On the wire m_otherNumber comes first, hence
    // "2,5,Family".
    group.m_groupNumber = 0x10005; // travels as 16 bits
    group.m_otherNumber = 2;
    group.m_name = "Family";
    uint16_t transaction = 0;
    ASSERT_TRUE(kernel->AddContactGroup(window->Handle(), WM_APP + 42, &transaction, group));
    EXPECT_EQ(Sent("ContactGroupV1,QueryIdV1"),
              "type=24|p2p=0|ContactGroupV1=2,5,Family|QueryIdV1=" + std::to_string(transaction));
    kernel->SendMessage25(group);
    EXPECT_EQ(Sent("ContactGroupV1,QueryIdV1"), "type=25|p2p=0|ContactGroupV1=2,5,Family|QueryIdV1=-");
    kernel->DeleteContactGroup(5);
    EXPECT_TRUE(NothingSent()) << "not in the group list";
    auto* stored = new CContactGroup(group);
    // The deletion looks the group up by its number in the list, so the stored copy needs 5 itself
    // and not 0x10005. The earlier call with 5 sent nothing because the list had no such entry.
    stored->m_groupNumber = 5;
    kernel->GetContactGroupList().AddOrReplace(stored);
    kernel->DeleteContactGroup(5);
    EXPECT_EQ(Sent("ContactGroupV1"), "type=26|p2p=0|ContactGroupV1=2,5,Family");
}

TEST_F(RequestEncoding, NothingIsSentWhileLoggedOff)
{
    kernel->Logoff(CKernel::TReason{0, "test"});
    // The server's message 104 completes the logoff. The records are cleared after it, so that
    // what the logoff itself sent doesn't count against NothingSent at the end.
    FromServer(ServerMessage(104));
    ClearRecords();
    uint16_t transaction = 0;
    EXPECT_FALSE(kernel->AddContact(window->Handle(), WM_APP + 40, &transaction, Contact("bob", 1)));
    EXPECT_FALSE(kernel->SendSearchRequest(window->Handle(), WM_APP + 40, &transaction, IESearchInfoV2{}));
    EXPECT_FALSE(kernel->AddContactGroup(window->Handle(), WM_APP + 40, &transaction, CContactGroup()));
    CContactRecord own = Contact("alice", 1);
    kernel->UpdateProfile(own);
    kernel->SendMessage16(3);
    kernel->MoveContactToGroup(own);
    // UpdateProfile must leave the record alone when it can't send; while logged on it would have
    // set this flag.
    EXPECT_FALSE(own.m_forwardActive[0]);
    EXPECT_TRUE(NothingSent());
}

TEST_F(RequestEncoding, PstnCallMessages)
{
    // The shell double supplies named switches. This one stays set for the whole test, so
    // GatewaySpecifierV1=7 also appears in the answer to the inbound call.
    shell.values["gateway"] = "7";
    // The arguments are the slot and the call type. In these tests 2 and 1 are an outbound and an
    // inbound telephone call, 4 and 3 the same between peers. The call also has to be entered in
    // p2p->slots by hand.
    auto call = std::make_unique<DetailedCall>(3, 2);
    call->callerId = "+4930999";
    call->overrule = true;
    call->bestWan = 2;
    p2p->slots[3] = call.get();
    IEMediaInfo media;
    // Shows up in MediaInfoV2 as "2,2,10": the count first, then the codecs in order.
    media.codecCount = 2;
    media.codecs[0] = 2;
    media.codecs[1] = 10;
    kernel->SendCallSetup(*call, media);
    EXPECT_EQ(
        Sent("CallIdV1,OverruleForwardingV1,SessionTypeV1,LanguageV1,SourceV3,CallerIdV2,DestinationV1,"
             "PSTNCallStartStatsV1,GatewaySpecifierV1,NodeSpecifierV1,WanSpecifierV2,UsernameV1,CryptoKeyV1,"
             "SAREnabledV1,DestinationIsContactV1"),
        "type=301|p2p=0|CallIdV1=0,4711|OverruleForwardingV1=+|SessionTypeV1=1|LanguageV1=25701|"
        "SourceV3=1,0,alice,0,77|CallerIdV2=0,+4930999|DestinationV1=2,+4930123456|"
        "PSTNCallStartStatsV1=Mic,Speaker,0,0|GatewaySpecifierV1=7|NodeSpecifierV1=-|WanSpecifierV2=0,2|"
        "UsernameV1=-|CryptoKeyV1=-|SAREnabledV1=-|DestinationIsContactV1=-");
    EXPECT_EQ(Sent("MediaInfoV2"), "sent 0 messages") << "one message only";

    // The "wan" switch wins over the call's best number; none: no element.
    shell.values["wan"] = "9";
    // The first field of WanSpecifierV2 tells the source: "1,9" comes from the switch, while the
    // "0,2" above came from the call's bestWan.
    kernel->SendCallSetup(*call, media);
    EXPECT_EQ(
        Sent("WanSpecifierV2,MediaInfoV2"),
        "type=301|p2p=0|WanSpecifierV2=1,9|MediaInfoV2=0,0.0.0.0:0,0.0.0.0:0,0,0,0,0,2,2,10,0,0,0,0,0,0,0,0");
    // With the switch gone bestWan counts again, and its -1 means that there is no number, so the
    // element is left out.
    shell.values.erase("wan");
    call->bestWan = -1;
    kernel->SendCallSetup(*call, media);
    EXPECT_EQ(Sent("WanSpecifierV2"), "type=301|p2p=0|WanSpecifierV2=-");

    // An inbound call's answer: refused, then accepted.
    DetailedCall inbound(4, 1);
    p2p->slots[4] = &inbound;
    // The cause is passed by pointer, and whether it is there decides the answer: with a cause the
    // result is 30 and EndCauseV1 is sent, with a null pointer the result is 1 and no cause goes
    // out.
    const int32_t cause = 17;
    kernel->SendCallMessage302(inbound, nullptr, &cause);
    EXPECT_EQ(Sent("ResultV1,EndCauseV1,PSTNCallStartStatsV1,GatewaySpecifierV1,MediaInfoV2"),
              "type=302|p2p=0|ResultV1=30,0,|EndCauseV1=17,|PSTNCallStartStatsV1=Mic,Speaker,0,0|"
              "GatewaySpecifierV1=7|MediaInfoV2=-");
    kernel->SendCallMessage302(inbound, &media, nullptr);
    EXPECT_EQ(Sent("ResultV1,EndCauseV1"), "type=302|p2p=0|ResultV1=1,0,|EndCauseV1=-");

    // Progress and end.
    kernel->SendCallMessage303(inbound);
    EXPECT_EQ(Sent("CallIdV1,UsernameV1"), "type=303|p2p=0|CallIdV1=0,4711|UsernameV1=-");
    kernel->SendCallMessage304(*call); // outbound: no such message
    EXPECT_TRUE(NothingSent());
    kernel->SendCallMessage307(*call);
    EXPECT_EQ(Sent("ClientIdentifierV1"), "type=307|p2p=0|ClientIdentifierV1=-");
    kernel->SendCallMessage305(*call, true, 16, "hung up");
    EXPECT_EQ(Sent("EndCauseV1,ResponseRequiredV1,PSTNCallEndStatsV1"),
              "type=305|p2p=0|EndCauseV1=16,hung up|ResponseRequiredV1=+|PSTNCallEndStatsV1=7,8,9");
    // Without an engine there are no end statistics: the element is missing here, while message
    // 305 above carried 7,8,9.
    call->hasEngine = false;
    kernel->SendCallMessage306(*call);
    EXPECT_EQ(Sent("PSTNCallEndStatsV1,ResponseRequiredV1"),
              "type=306|p2p=0|PSTNCallEndStatsV1=-|ResponseRequiredV1=-");
    kernel->SendCallMessage309(*call, media);
    EXPECT_EQ(Sent("CallerIdV2,MediaInfoV2"),
              "type=309|p2p=0|CallerIdV2=0,+4930999|"
              "MediaInfoV2=0,0.0.0.0:0,0.0.0.0:0,0,0,0,0,2,2,10,0,0,0,0,0,0,0,0");

    DetailedCall other(5, 12);
    // Neither the setup nor the end of a call of type 12 may produce a message, so one check after
    // both calls is enough.
    kernel->SendCallSetup(other, media);
    kernel->SendCallMessage305(other, false, 1, nullptr);
    EXPECT_TRUE(NothingSent()) << "no builder for that call type";
}

TEST_F(RequestEncoding, PeerToPeerCallMessages)
{
    shell.localAddress = 0x0100007F; // 127.0.0.1 in network order
    auto call = std::make_unique<DetailedCall>(6, 4);
    call->useProxy = true;
    // Selects the form of CallIdV1: this call is named "1,6", by position, where the telephone
    // calls above are named "0,4711".
    call->referenceByPosition = true;
    call->reference = 6;
    p2p->slots[6] = call.get();
    IEMediaInfo media;
    media.localAddress.port = 4000;
    kernel->SendCallSetup(*call, media);
    EXPECT_EQ(Sent("CallIdV1,UseP2PProxyV1,DestinationV1,UsernameV1,CryptoKeyV1,SAREnabledV1,SourceV3,"
                   "PSTNCallStartStatsV1,MediaInfoV2"),
              "type=301|p2p=1|CallIdV1=1,6|UseP2PProxyV1=1,6|DestinationV1=1,peer|UsernameV1=peer|"
              "CryptoKeyV1=3:aabbcc|SAREnabledV1=+|SourceV3=1,0,alice,0,77|PSTNCallStartStatsV1=-|"
              "MediaInfoV2=0,127.0.0.1:4000,0.0.0.0:0,0,0,0,0,0,0,0,0,0,0,1,0,0,0,0");
    // Recorded by the last Sent, so this check has to come before the next one.
    EXPECT_EQ(m_last.slot, 6) << "on the call's own slot";
    // A call without a key (a SIP party's) sends an empty one and says its media are clear.
    const std::vector<uint8_t> key = call->peerKey;
    // The element stays in the message with length 0, written "0:", which is not the same as the
    // "-" of an absent one. In MediaInfoV2 the fifth field from the end drops from 1 to 0.
    call->peerKey.clear();
    kernel->SendCallSetup(*call, media);
    EXPECT_EQ(Sent("CryptoKeyV1,MediaInfoV2"),
              "type=301|p2p=1|CryptoKeyV1=0:|"
              "MediaInfoV2=0,127.0.0.1:4000,0.0.0.0:0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    call->peerKey = key;

    // The answer of an inbound peer call: encrypted only towards a user.
    DetailedCall inbound(7, 3);
    inbound.otherPartyType = 2;
    p2p->slots[7] = &inbound;
    kernel->SendCallMessage302(inbound, &media, nullptr);
    EXPECT_EQ(Sent("ResultV1,UsernameV1,ClientIdentifierV1,CryptoKeyV1,SAREnabledV1,MediaInfoV2"),
              "type=302|p2p=1|ResultV1=1,0,|UsernameV1=peer|ClientIdentifierV1=11,22|CryptoKeyV1=-|"
              "SAREnabledV1=+|MediaInfoV2=0,127.0.0.1:4000,0.0.0.0:0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    // Only the type of the other party changes, from 2 to 1, and the same answer now carries the
    // key.
    inbound.otherPartyType = 1;
    kernel->SendCallMessage302(inbound, &media, nullptr);
    EXPECT_EQ(Sent("CryptoKeyV1"), "type=302|p2p=1|CryptoKeyV1=3:aabbcc");

    kernel->SendCallMessage304(inbound);
    EXPECT_EQ(Sent("UsernameV1,ClientIdentifierV1"),
              "type=304|p2p=1|UsernameV1=peer|ClientIdentifierV1=11,22");
    kernel->SendCallMessage308(*call);
    EXPECT_EQ(Sent("UsernameV1,ClientIdentifierV1"),
              "type=308|p2p=1|UsernameV1=peer|ClientIdentifierV1=11,22");
    kernel->SendCallMessage305(*call, false, 3, nullptr);
    EXPECT_EQ(Sent("EndCauseV1,PSTNCallEndStatsV1,UsernameV1"),
              "type=305|p2p=1|EndCauseV1=3,|PSTNCallEndStatsV1=-|UsernameV1=peer");
    EXPECT_EQ(m_last.pathIn, kP2PChannelAuto);
    call->otherPartyType = 3;
    kernel->SendCallMessage305(*call, false, 3, nullptr);
    // The text isn't checked; the call is needed because it stores the message in m_last for the
    // next line.
    Sent("EndCauseV1");
    EXPECT_EQ(m_last.pathIn, kP2PChannelServer) << "a peer of type 3 through the server";
    call->otherPartyType = 1;

    // 309 always goes to the server, as a message of no call.
    kernel->SendCallMessage309(*call, media);
    // CallIdV1 still names the call in slot 6, although the message itself is sent with slot -1
    // and without the p2p mark.
    EXPECT_EQ(Sent("CallIdV1,SourceV3"), "type=309|p2p=0|CallIdV1=1,6|SourceV3=-");
    EXPECT_EQ(m_last.slot, -1);

    // The end of a click-to-call session names its slot.
    DetailedClick2Call session(9);
    kernel->SendClick2CallMessage305(session, true, 40, "done");
    EXPECT_EQ(Sent("CallIdV1,EndCauseV1,ResponseRequiredV1"),
              "type=305|p2p=0|CallIdV1=1,9|EndCauseV1=40,done|ResponseRequiredV1=+");
}

TEST_F(RequestEncoding, CallStatistics)
{
    struct Row
    {
        const char* title;
        int32_t type;
        // Five tick values per call. Setup is the second minus the first, ringing the third minus
        // the second, and the connected time the fifth minus the fourth: 1500-1000=500,
        // 4000-1500=2500, 9100-4100=5000. A zero tick marks a stage that wasn't reached, and the
        // times that need it are 0.
        TCallTicks ticks;
        const char* times; // setupTime,ringTime,connectedTime
    } rows[] = {
        {"connected", 2, {1000, 1500, 4000, 4100, 9100}, "500,2500,5000"},
        {"never connected", 2, {1000, 1500, 4000, 0, 9100}, "500,2500,0"},
        {"no ringing", 1, {1000, 0, 0, 0, 2000}, "0,0,0"},
        {"across the wrap", 2, {0xFFFFFF00u, 0x100, 0x180, 0x190, 0x1190}, "512,128,4096"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        DetailedCall call(8, row.type);
        call.ticks = row.ticks;
        call.display = "Bob";
        call.endCause = 16;
        kernel->SendCallStatistics(call);
        const std::string decoded = Sent("CallStatsV3,CallIdV1");
        // The calling side comes first. Type 2 is outbound, so the own name "alice" leads; for the
        // inbound type 1 the order turns round, and the NAT values on the next line follow it.
        const std::string parties = row.type == 2 ? "alice,Bob" : "Bob,alice";
        const std::string nats = row.type == 2 ? "0,5" : "5,0";
        // The MAC text depends on the machine that runs the test, so it is asked for at run time
        // instead of being written into the expected string.
        EXPECT_EQ(decoded, "type=20|p2p=0|CallStatsV3=" + std::to_string(row.type) + "," + parties + ",," +
                               CMachineId::GetInstance().GetMacText('-').GetString() +
                               ",2023-4-5 6:7:8,2023-4-5 6:7:20," + row.times +
                               ",10,2000,16,2.7 build 238,Mic,Speaker," + nats + ",7,8,9|CallIdV1=-");
    }
}

TEST_F(RequestEncoding, ReportsAndServiceRequests)
{
    kernel->SetUsageCounters(
        [](void*, int32_t counters[10]) {
            // Gives the counters different values, so that swapped fields would show. With the two
            // overwritten below, the sequence becomes 5,2,3,4,2,6,7,8,9,10.
            for (int i = 0; i < 10; ++i)
                counters[i] = i + 1;
            counters[0] = 5; // Starts
            counters[4] = 2; // LogonOk
            return true;
        },
        nullptr);
    kernel->SendUsageStatistics();
    const std::string stats = Sent("ClientStatsV2,OruInfoV1,ProcessVersionV1");
    // Finds the first comma after the element's name. The comparison starts there, so the first
    // field of ClientStatsV2 is not checked.
    const size_t counters = stats.find(',', stats.find("ClientStatsV2="));
    EXPECT_EQ(stats.substr(counters), ",5,2,3,4,2,6,7,8,9,10,0,0,0,0,0,0,0,0,0,0,0,0|OruInfoV1=0,144|"
                                      "ProcessVersionV1=1,2,7,238")
        << stats;

    // Several reports share message type 20, among them the call statistics above. The element
    // inside tells them apart, which is why the tests ask for it by name.
    kernel->SendMessage20(IEAutoModifyContactStatsV1{2, true, false, true, true});
    EXPECT_EQ(Sent("AutoModifyContactStatsV1,OruInfoV1"),
              "type=20|p2p=0|AutoModifyContactStatsV1=2,1,0,1,1|OruInfoV1=0,144");
    kernel->SendBandwidthStatistics(IEBandwidthStatsV1{});
    EXPECT_EQ(Sent("BandwidthStatsV1"), "type=20|p2p=0|BandwidthStatsV1=+");

    uint16_t transaction = 0;
    ASSERT_TRUE(kernel->SendChargeInfoRequest(window->Handle(), WM_APP + 43, &transaction, 4, 12, "alice",
                                              "+4930777", true, 5000));
    EXPECT_EQ(Sent("SessionTypeV1,SourceV3,DestinationV1,DestinationIsContactV1,ClickToCallTypeV1,QueryIdV1"),
              "type=34|p2p=0|SessionTypeV1=4|SourceV3=1,0,alice,0,12|DestinationV1=2,+4930777|"
              "DestinationIsContactV1=+|ClickToCallTypeV1=2|QueryIdV1=" +
                  std::to_string(transaction));
    // With session type 1 in place of 4 and the contact flag false, DestinationIsContactV1 and
    // ClickToCallTypeV1 are both missing from the request.
    ASSERT_TRUE(kernel->SendChargeInfoRequest(window->Handle(), WM_APP + 43, &transaction, 1, 12, "alice",
                                              "+4930777", false, 5000));
    EXPECT_EQ(Sent("DestinationIsContactV1,ClickToCallTypeV1"),
              "type=34|p2p=0|DestinationIsContactV1=-|ClickToCallTypeV1=-");

    // Only the message number is filled in. The other fields of QueuedMessageV2 go out with
    // default contents, such as the date 1980-1-1, and ResultV1 carries a 1 as in an accepted
    // call.
    kernel->AcknowledgeQueuedMessage(123456);
    EXPECT_EQ(Sent("QueuedMessageV2,ResultV1"),
              "type=603|p2p=0|QueuedMessageV2=,123456,1980-1-1 0:0:0,0,|ResultV1=1,0,");
    kernel->RequestBonusInfo();
    EXPECT_EQ(Sent("ResultV1,QueryIdV1"), "type=803|p2p=0|ResultV1=-|QueryIdV1=-");

    IEMailRequestV1 mail;
    mail.address = "friend@example.org";
    kernel->SendMailRequest(window->Handle(), WM_APP + 44, mail);
    // Checks only that the element is present; the address is not compared.
    EXPECT_EQ(Sent("MailRequestV1"), "type=22|p2p=0|MailRequestV1=+");
}
