/*
 * Exercises the start methods of CCallMachine, inbound and outbound, against a CallHostRecorder
 * that stands in for the machine's surroundings and notes what the machine does to them. Inbound
 * cases begin with one acceptable request and outbound cases with a working host; a setup step
 * then spoils something before the start is called. The checks read the return value, the end
 * cause and its text from the machine, and the messages sent from the recorder. The recorder has
 * to exist before the machine, which takes it in its constructor, and is then given a pointer back
 * to the machine.
 */
#include "calls/CallMachine.h"

#include "calls/CodecChoice.h"
#include "calls/tests/CallHostRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// The baseline must be acceptable to StartInboundP2P in mode 1, as the "accepted" row proves by
// running it unchanged. Otherwise a refusal could not be put down to what a row alters. Some
// expectations rest on its values: codec 2 comes back as "first 2", the name "ann" appears in the
// problem report, and 9 is the slot the telephone calls take.
TSessionRequest Request()
{
    TSessionRequest request;
    request.hasSource = true;
    request.sourceType = kPartyUser;
    request.sourceName = "ann";
    request.sarEnabled = true;
    request.hasMedia = true;
    request.media.MediaFlag = 1;
    request.media.Codec = 2;
    request.callId = 9;
    request.hasCryptoKey = true;
    request.viaServiceLink = true; // as the kernel passes every set-up up
    return request;
}

// One row of the inbound table: what to spoil, then everything the start should leave behind.
struct TStartCase
{
    const char* title;
    // Gets both the request and the host, since a refusal can come from either side; null leaves
    // both as they are.
    void (*setup)(TSessionRequest&, CallHostRecorder&);
    int32_t mode;
    bool result;
    int32_t cause;
    // Stays empty for accepted calls and also for refusals that carry a cause but no text, such as
    // 22 when logged off.
    const char* text;
    Strings sent;
    // Every refused row expects exactly one end and every accepted row none.
    int ended;
    // Also true in the SIP row refused for its codec, so the choice of clear media has to be made
    // before that refusal; the row refused for its peer link keeps the default.
    bool clear = false; // the call's media go unenciphered
};

TEST(CallStarts, InboundFromAUser)
{
    const TStartCase cases[] = {
        {"accepted", nullptr, 1, true, 0, "", {"302 codecs 1 first 2"}, 0},
        {"not through the reliable layer",
         [](TSessionRequest& r, CallHostRecorder&) { r.sarEnabled = false; },
         1,
         false,
         25,
         "Non sar request to a sar-only client",
         {"302 refuse 25"},
         1},
        {"any request in mode 0",
         [](TSessionRequest& r, CallHostRecorder&) { r.sarEnabled = false; },
         0,
         true,
         0,
         "",
         {"302 codecs 1 first 2"},
         0},
        {"no media",
         [](TSessionRequest& r, CallHostRecorder&) { r.hasMedia = false; },
         1,
         false,
         25,
         "Missing MediaInfo",
         {"302 refuse 25"},
         1},
        {"no key from a user",
         [](TSessionRequest& r, CallHostRecorder&) { r.hasCryptoKey = false; },
         1,
         false,
         26,
         "Missing encryption key",
         {"302 refuse 26"},
         1},
        // A SIP party knows no key exchange: through the service its call runs
        // in clear, key or not; from a peer link it is no SIP party's.
        {"a SIP party without a key",
         [](TSessionRequest& r, CallHostRecorder&) { r.hasCryptoKey = false, r.sourceType = kPartySip; },
         1,
         true,
         0,
         "",
         {"302 codecs 1 first 2"},
         0,
         true},
        {"a SIP party with a key",
         [](TSessionRequest& r, CallHostRecorder& h) { r.sourceType = kPartySip, h.cipherMade = false; },
         1,
         true,
         0,
         "",
         {"302 codecs 1 first 2"},
         0,
         true},
        {"a SIP party's set-up on a peer link",
         [](TSessionRequest& r, CallHostRecorder&) {
             // Apart from the link, this is the accepted SIP row without a key, so viaServiceLink
             // alone turns acceptance into cause 26.
             r.hasCryptoKey = false, r.sourceType = kPartySip, r.viaServiceLink = false;
         },
         1,
         false,
         26,
         "A SIP party's set-up not from the service",
         {"302 refuse 26"},
         1},
        {"a SIP party on a kind only users speak",
         [](TSessionRequest& r, CallHostRecorder&) {
             // The next row offers the same codec 4 from a user and is accepted with "first 4", so
             // the party type decides here, not the codec by itself.
             r.hasCryptoKey = false, r.sourceType = kPartySip, r.media.Codec = 4;
         },
         1,
         false,
         25,
         "No common codec",
         {"302 refuse 25"},
         1,
         true},
        {"a user offering mu-law alone",
         [](TSessionRequest& r, CallHostRecorder&) { r.media.Codec = 4; },
         1,
         true,
         0,
         "",
         {"302 codecs 1 first 4"},
         0},
        {"no key from a party of type 0",
         [](TSessionRequest& r, CallHostRecorder&) { r.hasCryptoKey = false, r.sourceType = 0; },
         1,
         false,
         26,
         "Missing encryption key",
         {"302 refuse 26"},
         1},
        {"no key and no source",
         [](TSessionRequest& r, CallHostRecorder&) { r.hasCryptoKey = false, r.hasSource = false; },
         1,
         false,
         26,
         "Missing encryption key",
         {"302 refuse 26"},
         1},
        {"a keyed request of another party type",
         [](TSessionRequest& r, CallHostRecorder&) { r.sourceType = 7; },
         1,
         true,
         0,
         "",
         {"302 codecs 1 first 2"},
         0},
        {"no cipher for a user",
         [](TSessionRequest&, CallHostRecorder& h) { h.cipherMade = false; },
         1,
         false,
         26,
         "",
         {"302 refuse 26"},
         1},
        {"session key fails",
         [](TSessionRequest&, CallHostRecorder& h) { h.sessionKeyOk = false; },
         1,
         false,
         26,
         "Failed to create public encryption key",
         {"302 refuse 26"},
         1},
        {"logged off",
         [](TSessionRequest&, CallHostRecorder& h) { h.loggedOn = false; },
         1,
         false,
         22,
         "",
         {"302 refuse 22"},
         1},
        {"no sound",
         [](TSessionRequest&, CallHostRecorder& h) { h.engineOk = false; },
         1,
         false,
         21,
         "Unable to init",
         {"302 refuse 21"},
         1},
    };
    // Host and machine are new for each row, so sent messages and the count of ends never carry
    // over.
    for (const auto& c : cases) {
        CallHostRecorder host;
        // This side's own codecs, which have to be in place before the start for the caller's to
        // be matched against.
        host.own = BuildCodecOffer(kCallTypeP2PIn, kPartyUser, 0, 2000);
        CCallMachine call(host);
        host.call = &call;
        TSessionRequest request = Request();
        if (c.setup != nullptr)
            c.setup(request, host);
        // Names the row in any failure below; the EXPECT checks do not stop the loop, so later
        // rows still run.
        SCOPED_TRACE(c.title);
        EXPECT_EQ(call.StartInboundP2P(request, 0, false, c.mode), c.result);
        EXPECT_EQ(call.m_nEndCause, c.cause);
        EXPECT_EQ(call.m_strEndCause, c.text);
        EXPECT_EQ(host.sent, c.sent);
        EXPECT_EQ(host.ended, c.ended);
        // A refusal counts as ended on this side, while an accepted call has no end location yet
        // and keeps 0.
        EXPECT_EQ(call.m_nEndLocation, c.cause != 0 ? kEndLocal : 0);
        EXPECT_EQ(call.m_bEncryptedMedia, !c.clear);
    }
}

// The table checks the cause of this refusal; here it is the report handed to the host, made of
// the refusal's text, a bar, the direction and the caller's name.
TEST(CallStarts, ProblemReportOfARequestOutsideTheReliableLayer)
{
    CallHostRecorder host;
    CCallMachine call(host);
    TSessionRequest request = Request();
    request.sarEnabled = false;
    EXPECT_FALSE(call.StartInboundP2P(request, 0, false, 1));
    EXPECT_EQ(host.problems, (Strings{"Non sar request to a sar-only client|Inbound\r\nOther party: ann"}));
}

// A plus is put before a number that lacks one and is not doubled: "31201234" and "+31201234" both
// show as "+31201234". Withholding wins over a number that is present, and an empty number still
// lets the call start.
TEST(CallStarts, InboundNumberAsShown)
{
    struct
    {
        bool withheld;
        const char* number;
        const char* shown;
    } const cases[] = {
        {false, "31201234", "+31201234"},
        {false, "+31201234", "+31201234"},
        {true, "31201234", "private number"},
        {false, "", "No number"},
    };
    for (const auto& c : cases) {
        CallHostRecorder host;
        CCallMachine call(host);
        host.call = &call;
        TSessionRequest request = Request();
        request.sourceWithheld = c.withheld;
        request.sourceNumber = c.number;
        EXPECT_TRUE(call.StartInboundPstn(request, 0));
        EXPECT_EQ(call.m_strNumber, c.shown);
        EXPECT_EQ(call.m_callId, 9); // the slot the service named
    }
}

// A failed outbound start must leave nothing to undo: the call id is still -1 and no message has
// gone out, though the cause and the local end are recorded. The starts after the loop are the
// counterpart, each sending a single 301.
TEST(CallStarts, OutboundFailuresTakeNoSlot)
{
    struct
    {
        const char* title;
        void (*setup)(CallHostRecorder&);
        // Picks the start method: true dials a number, false calls a user by name. Only the logged
        // off case is tried both ways.
        bool pstn;
        int32_t cause;
        const char* text;
    } const cases[] = {
        {"logged off", [](CallHostRecorder& h) { h.loggedOn = false; }, true, 22, ""},
        {"logged off", [](CallHostRecorder& h) { h.loggedOn = false; }, false, 22, ""},
        {"no sound", [](CallHostRecorder& h) { h.engineOk = false; }, true, 21, "Unable to init"},
        {"no cipher", [](CallHostRecorder& h) { h.cipherMade = false; }, false, 26,
         "Failed to start encryption"},
        {"no server key", [](CallHostRecorder& h) { h.serverKeyOk = false; }, true, 26,
         "Failed to set the session key"},
        {"no public key", [](CallHostRecorder& h) { h.publicKeyOk = false; }, false, 26,
         "Failed to get public encryption key"},
        // A party type set on the call but not given to the start keys it too.
        {"no public key for a SIP party",
         [](CallHostRecorder& h) { h.publicKeyOk = false, h.call->m_nOtherPartyType = kPartySip; }, false, 26,
         "Failed to get public encryption key"},
    };
    for (const auto& c : cases) {
        CallHostRecorder host;
        CCallMachine call(host);
        host.call = &call;
        // Has to come after host.call is set, because the last row reaches through that pointer to
        // change the machine.
        c.setup(host);
        const bool started = c.pstn ? call.StartOutboundPstn("+3120") : call.StartOutboundP2P("bob");
        SCOPED_TRACE(c.title);
        EXPECT_FALSE(started);
        EXPECT_EQ(call.m_callId, -1);
        EXPECT_EQ(call.m_nEndCause, c.cause);
        EXPECT_EQ(call.m_nEndLocation, kEndLocal);
        EXPECT_EQ(call.m_strEndCause, c.text);
        EXPECT_TRUE(host.sent.empty());
    }
    // A SIP party chosen at the start needs no key: none is made or exported.
    CallHostRecorder sip;
    CCallMachine sipCall(sip);
    sip.call = &sipCall;
    // Either of these two failures refuses a user's call in the table above, so a successful start
    // shows that neither step was needed.
    sip.cipherMade = false;
    sip.publicKeyOk = false;
    TOutboundCall options;
    options.otherPartyType = kPartySip;
    options.useP2PProxy = true;
    EXPECT_TRUE(sipCall.StartOutboundP2P("sipdesk", options));
    EXPECT_EQ(sip.sent, (Strings{"301"}));
    EXPECT_TRUE(sipCall.m_bSipByChoice);

    // An untouched recorder lets the call through, which shows that the failures above come from
    // the flags switched off and not from its defaults.
    CallHostRecorder host;
    CCallMachine call(host);
    host.call = &call;
    EXPECT_TRUE(call.StartOutboundPstn("+3120"));
    EXPECT_EQ(host.sent, (Strings{"301"}));
}

} // namespace
