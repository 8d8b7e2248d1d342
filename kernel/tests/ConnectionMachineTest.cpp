// The connection state machine as a table: (state, event) -> new state, the
// messages sent, the notifications, the timers and the engine's actions.
#include "kernel/tests/KernelFixture.h"

#include <algorithm>

using namespace kernel_test;

namespace {

// The situations a row can start from. They are kept apart from the kernel's own state values
// because a start is reached by driving the kernel there through BringTo, not by setting a state.
enum From
{
    kNull,
    kConnecting,
    kLoggingOn,
    kLoggedOn,
    kLoggingOff,
    kRegistering,
};

// One expected transition. The lists are not equally strict: sent and codes must match in full,
// while the timer and action lists name only what is checked, and anything else may happen
// unnoticed.
struct Row
{
    const char* title;
    From from;
    int32_t event;
    int32_t to;
    // Message types in the order sent; an empty list demands that the event sends nothing.
    std::vector<int32_t> sent;
    // Notification codes in the order the window got them, so {3, 0} and {0, 3} are different
    // expectations.
    std::vector<int> codes;
    // Timers that must be running after the event, whether it started them or they ran before. A
    // timer in neither this list nor the next is not checked.
    std::vector<int> timersOn;
    std::vector<int> timersOff;
    // Tells whether the kernel must not trace the event as "not handled". It is independent of the
    // new state: "logged on+https fail" expects false here and still goes to eStateNull.
    bool handled;
    std::vector<std::string> actions; // lines the doubles must have logged
};

// Builds a Row with the two rarely needed columns defaulted, so most table lines can stop after
// the timers. Leaving out the actions checks none of them; it does not demand that there are none.
Row R(const char* title, From from, int32_t event, int32_t to, std::vector<int32_t> sent,
      std::vector<int> codes, std::vector<int> on, std::vector<int> off, bool handled = true,
      std::vector<std::string> actions = {})
{
    return Row{title,           from,
               event,           to,
               std::move(sent), std::move(codes),
               std::move(on),   std::move(off),
               handled,         std::move(actions)};
}

using K = CKernel;
// Short names for the kernel's timer ids, to keep the table's lines readable.
constexpr int kReconnect = K::tmrReconnect;
constexpr int kLogin = K::tmrLoginTimeout;
constexpr int kBeat = K::tmrHeartbeat;
constexpr int kRegisterTimer = K::tmrRegisterTimeout;

// The columns are title, start, event, new state, messages sent, notification codes, timers
// running, timers not running, handled, actions. For example "connecting+connect ok" starts in
// kConnecting, raises eConnectOk and expects eStateLoggingOn, one message of type 1, the codes 22
// and then 2, the login timer running and the reconnect timer not. Titles also become test names,
// so they must stay different after all but letters and digits is replaced by underscores.
const std::vector<Row> kRows = {
    // NULL
    R("null+connect", kNull, K::eConnect, K::eStateConnecting, {}, {0}, {kLogin}, {}, true,
      {"settings Load ", "webconfig Start  force", "p2p SetServerCipher none"}),
    R("null+logon", kNull, K::eLogon, K::eStateConnecting, {}, {0}, {kLogin}, {}),
    R("null+register", kNull, K::eRegister, K::eStateConnecting, {}, {0}, {}, {}),
    R("null+logoff", kNull, K::eLogoff, K::eStateNull, {}, {}, {}, {kReconnect}),
    R("null+server error", kNull, K::eServerError, K::eStateNull, {}, {}, {}, {}),
    R("null+https fail", kNull, K::eHttpsFail, K::eStateNull, {}, {}, {}, {}, false),
    R("null+heartbeat timeout", kNull, K::eHeartbeatTimeout, K::eStateNull, {}, {}, {}, {}, false),
    // CONNECTING
    R("connecting+config loaded", kConnecting, K::eConfigLoaded, K::eStateConnecting, {}, {}, {}, {}, true,
      {"p2p SetTransportMode 0", "p2p ConnectToServer"}),
    R("connecting+address ok", kConnecting, K::eAddressOk, K::eStateConnecting, {}, {}, {}, {}, true,
      {"p2p ConnectToServer"}),
    R("connecting+address fail", kConnecting, K::eAddressFail, K::eStateNull, {}, {3}, {kReconnect}, {}, true,
      {"p2p CloseConnection 64"}),
    R("connecting+nat ok", kConnecting, K::eNatOk, K::eStateConnecting, {203}, {}, {}, {}),
    R("connecting+nat fail", kConnecting, K::eNatFail, K::eStateConnecting, {203}, {}, {}, {}),
    R("connecting+nat switch", kConnecting, K::eNatSwitch, K::eStateConnecting, {203}, {}, {}, {}, true,
      {"p2p HandOverDetectorSocket"}),
    R("connecting+https ok", kConnecting, K::eHttpsOk, K::eStateConnecting, {203}, {}, {}, {}),
    R("connecting+https fail", kConnecting, K::eHttpsFail, K::eStateNull, {}, {3}, {kReconnect}, {kLogin}),
    R("connecting+https closed", kConnecting, K::eHttpsClosed, K::eStateNull, {}, {3}, {kReconnect}, {}),
    R("connecting+connect ok", kConnecting, K::eConnectOk, K::eStateLoggingOn, {1}, {22, 2}, {kLogin},
      {kReconnect}),
    R("connecting+connect fail", kConnecting, K::eConnectFail, K::eStateNull, {}, {3}, {kReconnect}, {}),
    R("connecting+server error", kConnecting, K::eServerError, K::eStateNull, {}, {3}, {kReconnect}, {}),
    R("connecting+message error", kConnecting, K::eMessageError, K::eStateNull, {}, {3}, {kReconnect}, {}),
    R("connecting+server timeout", kConnecting, K::eServerTimeout, K::eStateNull, {}, {3}, {kReconnect}, {}),
    R("connecting+logoff", kConnecting, K::eLogoff, K::eStateNull, {}, {3}, {}, {kReconnect}),
    R("connecting+logon ok", kConnecting, K::eLogonOk, K::eStateConnecting, {}, {}, {}, {}, false),
    // LOGGING_ON
    R("logging on+logon ok", kLoggingOn, K::eLogonOk, K::eStateLoggedOn, {}, {1}, {kBeat},
      {kLogin, kReconnect}, true, {"contacts RemoveAll"}),
    R("logging on+logon fail", kLoggingOn, K::eLogonFail, K::eStateNull, {}, {3, 17}, {},
      {kLogin, kReconnect}),
    R("logging on+logoff", kLoggingOn, K::eLogoff, K::eStateNull, {}, {3}, {}, {kLogin}),
    R("logging on+nat ok", kLoggingOn, K::eNatOk, K::eStateLoggingOn, {}, {}, {kLogin}, {}),
    R("logging on+nat switch", kLoggingOn, K::eNatSwitch, K::eStateNull, {}, {3}, {kReconnect}, {kLogin},
      true, {"p2p SetUdpPort -1"}),
    R("logging on+server error", kLoggingOn, K::eServerError, K::eStateNull, {}, {3}, {kReconnect}, {kLogin}),
    R("logging on+server timeout", kLoggingOn, K::eServerTimeout, K::eStateNull, {}, {3}, {kReconnect}, {}),
    R("logging on+https closed", kLoggingOn, K::eHttpsClosed, K::eStateNull, {}, {3}, {kReconnect}, {kLogin}),
    R("logging on+udp stopped", kLoggingOn, K::eUdpStopped, K::eStateNull, {}, {3}, {kReconnect}, {}),
    R("logging on+elsewhere", kLoggingOn, K::eLoggedOnAtAnotherPlace, K::eStateNull, {}, {3, 16}, {},
      {kReconnect}),
    R("logging on+logoff ok", kLoggingOn, K::eLogoffOk, K::eStateLoggingOn, {}, {}, {}, {}, false),
    // LOGGED_ON
    R("logged on+logon", kLoggedOn, K::eLogon, K::eStateLoggingOff, {4}, {4}, {}, {kBeat}),
    R("logged on+register", kLoggedOn, K::eRegister, K::eStateLoggingOff, {4}, {4}, {}, {kBeat}),
    R("logged on+logoff", kLoggedOn, K::eLogoff, K::eStateNull, {4}, {3}, {}, {kBeat, kReconnect}),
    R("logged on+nat ok", kLoggedOn, K::eNatOk, K::eStateLoggedOn, {}, {20}, {kBeat}, {}),
    R("logged on+nat switch", kLoggedOn, K::eNatSwitch, K::eStateNull, {}, {3}, {kReconnect}, {kBeat}, true,
      {"p2p SetUdpPort -1"}),
    R("logged on+logoff ok", kLoggedOn, K::eLogoffOk, K::eStateNull, {}, {3}, {kReconnect}, {kBeat}),
    R("logged on+server timeout", kLoggedOn, K::eServerTimeout, K::eStateNull, {}, {3}, {kReconnect},
      {kBeat}),
    R("logged on+elsewhere", kLoggedOn, K::eLoggedOnAtAnotherPlace, K::eStateNull, {}, {3, 16}, {},
      {kBeat, kReconnect}),
    R("logged on+server error", kLoggedOn, K::eServerError, K::eStateNull, {}, {3}, {kReconnect}, {kBeat}),
    R("logged on+https closed", kLoggedOn, K::eHttpsClosed, K::eStateNull, {}, {3}, {kReconnect}, {kBeat}),
    R("logged on+udp stopped", kLoggedOn, K::eUdpStopped, K::eStateNull, {}, {3}, {kReconnect}, {kBeat}),
    R("logged on+https fail", kLoggedOn, K::eHttpsFail, K::eStateNull, {}, {3}, {}, {kBeat, kReconnect},
      false),
    R("logged on+heartbeat timeout", kLoggedOn, K::eHeartbeatTimeout, K::eStateLoggedOn, {}, {}, {kBeat}, {},
      false),
    // log-off in progress (a session still holds a slot)
    R("logging off+session ended", kLoggingOff, K::eSessionEnded, K::eStateLoggingOff, {}, {}, {}, {}),
    R("logging off+logoff ok", kLoggingOff, K::eLogoffOk, K::eStateConnecting, {}, {3, 0}, {}, {}),
    R("logging off+server timeout", kLoggingOff, K::eServerTimeout, K::eStateConnecting, {}, {3, 0}, {}, {}),
    R("logging off+server error", kLoggingOff, K::eServerError, K::eStateConnecting, {}, {3, 0}, {}, {}),
    R("logging off+nat switch", kLoggingOff, K::eNatSwitch, K::eStateConnecting, {}, {3, 0}, {}, {}, true,
      {"p2p SetUdpPort -1"}),
    R("logging off+https closed", kLoggingOff, K::eHttpsClosed, K::eStateNull, {}, {3}, {}, {kReconnect}),
    R("logging off+udp stopped", kLoggingOff, K::eUdpStopped, K::eStateNull, {}, {3}, {}, {kReconnect}),
    R("logging off+https fail", kLoggingOff, K::eHttpsFail, K::eStateNull, {}, {3}, {}, {kReconnect}, false),
    // REGISTERING
    R("registering+register ok", kRegistering, K::eRegisterOk, K::eStateLoggedOn, {}, {1}, {kBeat},
      {kRegisterTimer}),
    R("registering+register fail", kRegistering, K::eRegisterFail, K::eStateNull, {}, {3}, {},
      {kRegisterTimer}),
    R("registering+nat ok", kRegistering, K::eNatOk, K::eStateRegistering, {}, {}, {kRegisterTimer}, {}),
    R("registering+nat switch", kRegistering, K::eNatSwitch, K::eStateNull, {}, {3}, {kReconnect},
      {kRegisterTimer}, true, {"p2p SetUdpPort -1"}),
    R("registering+server error", kRegistering, K::eServerError, K::eStateNull, {}, {3}, {kReconnect},
      {kRegisterTimer}),
    R("registering+server timeout", kRegistering, K::eServerTimeout, K::eStateNull, {}, {3}, {kReconnect},
      {kRegisterTimer}),
    R("registering+https closed", kRegistering, K::eHttpsClosed, K::eStateNull, {}, {3}, {kReconnect},
      {kRegisterTimer}),
    R("registering+udp stopped", kRegistering, K::eUdpStopped, K::eStateNull, {}, {3}, {kReconnect},
      {kRegisterTimer}),
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Row. A
// failing test then shows the row's title in place of a dump of the object's bytes.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.title;
}

// Joins the kernel fixture with the row as parameter. GoogleTest builds a new fixture object for
// each row, so rows do not depend on one another or on their order.
class ConnectionTable : public KernelFixture, public ::testing::WithParamInterface<Row>
{
protected:
    // Drives the kernel to the row's start with the fixture's helpers. kNull needs no step, since
    // the fixture is used as it was set up.
    void BringTo(From from)
    {
        switch (from) {
        case kNull:
            break;
        case kConnecting:
            ToConnecting();
            break;
        case kLoggingOn:
            ToLoggingOn();
            break;
        case kLoggedOn:
            ToLoggedOn();
            break;
        case kLoggingOff:
            ToLoggingOff();
            break;
        case kRegistering:
            ToRegistering();
            break;
        }
    }
};

} // namespace

TEST_P(ConnectionTable, Transition)
{
    const Row& row = GetParam();
    BringTo(row.from);
    // Getting to the start state sends messages and notifications of its own. They are cleared
    // here because the lists below are compared in full and must hold only what the row's event
    // caused.
    ClearRecords();
    // Read before the event is raised, as the trace checked below names the state the event
    // arrived in and State() may have moved on by then.
    const std::string fromName = CKernel::StateName(State());

    // The answer events are picked by a range, which relies on the order of the kernel's event
    // values: an event placed between eLogonOk and eRegisterFail gets a message as well, one
    // placed outside gets null.
    const bool answer = row.event >= K::eLogonOk && row.event <= K::eRegisterFail;
    // The answer carries 1 for the two successful events and 5 for everything else. It is built
    // for every row but handed over only when the event is an answer.
    const CVoipSignalingMessageV2 message =
        LogonAnswer(row.event == K::eLogonOk || row.event == K::eRegisterOk ? 1 : 5);
    kernel->RaiseEventWithMessage(row.event, answer ? &message : nullptr);

    // EXPECT rather than ASSERT from here on, so one run shows everything that is wrong with a
    // row: state, messages, codes, timers and traces.
    EXPECT_EQ(State(), row.to);
    EXPECT_EQ(SentTypes(), row.sent);
    EXPECT_EQ(window->Codes(), row.codes);
    // The id is added to the failure text because the condition alone does not tell which timer of
    // the list failed.
    for (int id : row.timersOn)
        EXPECT_TRUE(TimerSet(id)) << "timer " << id;
    for (int id : row.timersOff)
        EXPECT_FALSE(TimerSet(id)) << "timer " << id;
    const std::vector<std::string> lines = log.Lines();
    // Each action has to be the beginning of some logged line: rfind with position 0 can match
    // only at the start. So "settings Load " accepts whatever follows it, and "p2p
    // ConnectToServer" any arguments. Neither the order of the actions nor further lines in the
    // log are checked.
    for (const std::string& action : row.actions)
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind(action, 0) == 0;
        })) << action;
    // Every event must leave this trace, also one that is not handled. It is spelled with a small
    // "event:", unlike the "not handled" trace below, so the two cannot be taken for each other.
    const std::string head =
        std::string("CONNECTION: event:") + CKernel::EventName(row.event) + " state:" + fromName;
    EXPECT_TRUE(shell.Traced(head)) << head;
    // Compared with !handled so that it works both ways: a handled row fails if the trace is
    // there, an unhandled one if it is missing.
    EXPECT_EQ(
        shell.Traced("CONNECTION: Event:" + std::string(CKernel::EventName(row.event)) + " not handled"),
        !row.handled);
}

// Makes one test of each row and names it after the title, so a single transition can be run by a
// filter.
INSTANTIATE_TEST_SUITE_P(Rows, ConnectionTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name = info.param.title;
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter's name and needs each name to be unique. "null+https
                             // fail" becomes "null_https_fail"; a title "null https+fail" would
                             // clash with it. The cast is there because isalnum is undefined for
                             // negative char values.
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

namespace {
// Adds nothing to KernelFixture. It gives the test below a suite of its own, as TEST_F tests
// cannot share ConnectionTable with its TEST_P ones.
class NatResultRepeat : public KernelFixture
{
};
} // namespace

// The detector can report the same success twice within one attempt: the
// server gets one connect message for it, and a new attempt sends afresh.
TEST_F(NatResultRepeat, ASecondSuccessInOneAttemptSendsNoSecondConnect)
{
    // A table row raises one event only, so this sequence is written out. The records are cleared
    // once, after the start state is reached, and not between the events, so that the messages of
    // both successes would add up in the list.
    ToConnecting();
    ClearRecords();
    kernel->RaiseEventWithMessage(K::eNatOk, nullptr);
    kernel->RaiseEventWithMessage(K::eNatOk, nullptr);
    // The first success alone accounts for the 203, as in the row "connecting+nat ok"; a second
    // send would make the list {203, 203}.
    EXPECT_EQ(SentTypes(), (std::vector<int32_t>{203}));
    kernel->RaiseEventWithMessage(K::eNatSwitch, nullptr);
    EXPECT_EQ(SentTypes(), (std::vector<int32_t>{203})) << "a switch of socket still tells the server";
}
