// The machines' view of messages as they come off the wire: built, encoded,
// decoded as received, then read.
#include "calls/CallMessages.h"

#include "calls/tests/CallHostRecorder.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes a message through its wire form, so the tests read what a receiver would hold and not the
// fields as they were set. Encode has to run first, because Decode reads the buffer it leaves in
// `sent`. A failure is only noted here, and the message is still returned.
CVoipSignalingMessageV2 Received(CVoipSignalingMessageV2& sent)
{
    EXPECT_TRUE(sent.Encode(kSigModeToServer, 0, false));
    CVoipSignalingMessageV2 received;
    EXPECT_TRUE(received.Decode(kSigModeReceived, sent.GetBuffer(), sent.GetBufferLength(), true));
    return received;
}

// The two result numbers differ, 2 and 30, so a mix-up between them would show. No end cause is
// put in, and the reader has to say so.
TEST(CallMessages, SmsAnswerDrivesTheMachine)
{
    CVoipSignalingMessageV2 sent;
    sent.m_Header.messageType = 28;
    sent.m_ResultV1 = IEResultV1{2, 30, "No route found for this destination"};
    sent.SetPresent(EIe::ResultV1);
    sent.m_DestinationV1 = IEDestinationV1{2, "+31612"};
    sent.SetPresent(EIe::DestinationV1);
    const TSmsAnswer answer = ReadSmsAnswer(Received(sent));
    EXPECT_TRUE(answer.hasResult);
    EXPECT_EQ(answer.result, 2);
    EXPECT_EQ(answer.result2, 30);
    EXPECT_EQ(answer.resultText, "No route found for this destination");
    EXPECT_FALSE(answer.hasEndCause);
    EXPECT_EQ(answer.destinationNumber, "+31612");
}

TEST(CallMessages, ClickToCallProgressAndEnd)
{
    CVoipSignalingMessageV2 progress;
    progress.m_Header.messageType = 312;
    // The non-zero amounts stand in the fourth and fifth places, so charge[3] and charge[4] prove
    // that the order survives the wire and the copy into the array.
    progress.m_ClickToCallChargeInfoV1 = IEClickToCallChargeInfoV1{0, 0, 0, 150000, 20000, 0};
    progress.SetPresent(EIe::ClickToCallChargeInfoV1);
    progress.SetPresent(EIe::FairUsePolicyExceededV1);
    const TClick2CallMessage first = ReadClick2CallMessage(Received(progress));
    EXPECT_EQ(first.type, 312);
    EXPECT_TRUE(first.hasCharge);
    EXPECT_EQ(first.charge[3], 150000);
    EXPECT_EQ(first.charge[4], 20000);
    EXPECT_TRUE(first.fairUseExceeded);

    CVoipSignalingMessageV2 end;
    end.m_Header.messageType = 305;
    end.m_EndCauseV1 = IEEndCauseV1{3, "no answer"};
    end.SetPresent(EIe::EndCauseV1);
    end.m_EndLocationV1 = 6;
    end.SetPresent(EIe::EndLocationV1);
    // Every release names its call.
    end.m_CallIdV1.id = 12;
    end.SetPresent(EIe::CallIdV1);
    // The release is read into a fresh record; the charge of the earlier progress message must not
    // show up in it.
    const TClick2CallMessage last = ReadClick2CallMessage(Received(end));
    EXPECT_EQ(last.type, 305);
    EXPECT_TRUE(last.hasEndCause);
    EXPECT_EQ(last.endCause, 3);
    EXPECT_EQ(last.endCauseText, "no answer");
    EXPECT_TRUE(last.hasEndLocation);
    EXPECT_EQ(last.endLocation, 6);
    EXPECT_FALSE(last.hasCharge);
}

// A peer's answer to this client's set-up says that it came through the
// service's reliable layer; one that does not is reported to the service. The
// service's forwarding, a SIP party and the service's own answers need not say it.
TEST(CallMessages, AnAnswerOutsideTheReliableLayerIsReported)
{
    // In the recorder's form, title and detail joined by a bar. The name in it is the one given
    // below to both the call and the message's source, so all three change together.
    const std::string report = "Non sar request to a sar-only client|Outbound\r\nOther party: bob";
    struct Row
    {
        const char* title;
        bool peer;   // the header's P2P flag
        // ResultV1 is already present in every row, so naming it here adds nothing: those rows
        // show the plain answer, the others what one more element changes.
        EIe element; // added besides the result and the source
        int32_t party;
        bool reported;
    } const rows[] = {
        {"a peer without the layer", true, EIe::ResultV1, kPartyUser, true},
        {"a peer on the layer", true, EIe::SAREnabledV1, kPartyUser, false},
        {"forwarded", true, EIe::ForwardInfoV1, kPartyUser, false},
        {"forwarding starts", true, EIe::StartForwardInfoV1, kPartyUser, false},
        {"a SIP party", true, EIe::ResultV1, kPartySip, false},
        {"the service's own", false, EIe::ResultV1, kPartyUser, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        CVoipSignalingMessageV2 sent;
        sent.m_Header.messageType = 302;
        sent.m_Header.p2p = row.peer;
        sent.m_CallIdV1.id = 4;
        sent.SetPresent(EIe::CallIdV1);
        sent.SetPresent(EIe::MediaInfoV2);
        // A result of 1 is what makes the 302 read as an Accept in every row, reported or not.
        sent.m_ResultV1 = IEResultV1{1, 0, ""};
        sent.SetPresent(EIe::ResultV1);
        sent.m_SourceV3.partyType = row.party;
        sent.m_SourceV3.number = "bob";
        sent.SetPresent(EIe::SourceV3);
        sent.SetPresent(row.element);
        // A new recorder for each row keeps one row's report from being counted in the next.
        CallHostRecorder host;
        CCallMachine call(host);
        call.m_strName = "bob";
        TCallMessage read;
        CallEvent event;
        ASSERT_TRUE(ReadCallEvent(Received(sent), call, read, event));
        EXPECT_EQ(event, CallEvent::Accept) << "the answer goes on all the same";
        // Whole lists are compared, so a report made twice fails as surely as one that is missing.
        EXPECT_EQ(host.problems,
                  row.reported ? std::vector<std::string>{report} : std::vector<std::string>{});
    }
}

} // namespace
