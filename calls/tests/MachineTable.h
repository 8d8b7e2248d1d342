#pragma once
// Test support: a call machine on a recording host, and one row of a
// machine table: (state, event, message elements and host answers) ->
// (next state, messages sent, recorded end cause, notifications, timers).
#include "calls/CallMachine.h"
#include "calls/tests/CallHostRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace machine_table {

using S = CallState;
using E = CallEvent;
using Strings = std::vector<std::string>;
using Codes = std::vector<int>;

struct Fixture
{
    CallHostRecorder host;
    CCallMachine call{host};
    TCallMessage message;
    bool withMessage = false;
    TCallFrame frame;

    Fixture() { host.call = &call; }
};

// The request's or answer's media record: one codec, enciphered.
inline void Media(Fixture& f, uint32_t flag = 1, uint32_t codec = 2)
{
    f.withMessage = true;
    f.message.hasMedia = true;
    f.message.media.MediaFlag = flag;
    f.message.media.Codec = codec;
    f.message.media.Encrypted = 1;
}
inline void Answer(Fixture& f)
{
    Media(f);
    f.message.hasResult = true;
    f.message.result = 1;
}
inline void EndCause(Fixture& f, int cause, const char* text = "")
{
    f.withMessage = true;
    f.message.hasEndCause = true;
    f.message.endCause = cause;
    f.message.endCauseText = text;
}
inline void AskConfirm(Fixture& f)
{
    f.withMessage = true;
    f.message.responseRequired = true;
}

struct TRow
{
    const char* title;
    S from;
    E event;
    void (*setup)(Fixture&);
    S to;
    Strings sent;
    int cause;
    int location;
    Codes notes;
    Strings started;
    const char* causeText = "";
};

inline void RunRow(int32_t callType, const TRow& row)
{
    Fixture f;
    f.call.m_nCallType = callType;
    f.call.m_callId = 5;
    f.call.m_nSignalledCallId = 5;
    f.call.m_nState = row.from;
    f.call.m_nLocalEndCause = 1;
    if (row.setup != nullptr)
        row.setup(f);
    f.call.HandleEvent(row.event, f.withMessage ? &f.message : nullptr, &f.frame);
    SCOPED_TRACE(row.title);
    EXPECT_EQ(f.call.GetState(), row.to);
    EXPECT_EQ(f.host.sent, row.sent);
    EXPECT_EQ(f.call.m_nEndCause, row.cause);
    EXPECT_EQ(f.call.m_nEndLocation, row.location);
    EXPECT_EQ(f.call.m_strEndCause, row.causeText);
    EXPECT_EQ(f.host.notes, row.notes);
    EXPECT_EQ(f.host.Started(), row.started);
}

} // namespace machine_table
