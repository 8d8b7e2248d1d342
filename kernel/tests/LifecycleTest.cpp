// The kernel's start, shut-down, log-on entry points, listeners and the ending
// of all sessions.
#include "kernel/tests/KernelFixture.h"

#include <algorithm>

using namespace kernel_test;

namespace {

// Whether a line starts with the prefix. Searching backwards from position 0 can match only at the
// start of the line, so the text is not looked for further in. The log is copied, not emptied, and
// can be checked again.
bool Logged(ActionLog& log, const std::string& prefix)
{
    const auto lines = log.Lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

} // namespace

TEST(KernelStart, FailureStagesOfTheEngines)
{
    ActionLog log;
    FakeShell shell;
    FakeOwner owner;
    {
        // Each kernel lives in a block of its own, so the first is gone before the second is built
        // on the same log and shell.
        CKernel kernel;
        CKernel::TLinks links;
        auto failing = std::make_unique<FakeP2P>(log);
        failing->initResult = false;
        links.p2p = std::move(failing);
        links.resolver = std::make_unique<FakeResolver>(log);
        links.shell = &shell;
        kernel.Attach(std::move(links));
        int32_t stage = 0, code = 0;
        EXPECT_FALSE(
            kernel.Start(&owner, nullptr, WM_APP + 5, WM_APP + 6, WM_APP + 7, WM_APP + 18, stage, code));
        // The stage tells which engine failed: 1 for the P2P engine, 2 for the resolver in the
        // block below.
        EXPECT_EQ(stage, 1);
        EXPECT_EQ(code, -1);
        EXPECT_FALSE(kernel.IsStarted());
        EXPECT_TRUE(shell.Traced("Unable to initialize the P2P interface ["));
        kernel.Shutdown(CKernel::TReason{}); // not started: nothing
    }
    {
        CKernel kernel;
        auto resolver = std::make_unique<FakeResolver>(log);
        // The P2P engine starts well here, so reaching stage 2 also shows that it is initialised
        // before the resolver.
        resolver->initResult = false;
        CKernel::TLinks links;
        links.p2p = std::make_unique<FakeP2P>(log);
        links.resolver = std::move(resolver);
        links.shell = &shell;
        kernel.Attach(std::move(links));
        int32_t stage = 0, code = 0;
        EXPECT_FALSE(
            kernel.Start(&owner, nullptr, WM_APP + 5, WM_APP + 6, WM_APP + 7, WM_APP + 18, stage, code));
        EXPECT_EQ(stage, 2);
        EXPECT_TRUE(shell.Traced("Unable to initialize the DNS interface ["));
    }
}

TEST(KernelStart, ALogonBeforeAStartDoesNothing)
{
    // a kernel never attached or started has no engines to connect with
    CKernel bare;
    CString password("hunter2");
    bare.Logon("carol", password);
    // Called directly too, since it is an entry point of its own and must leave the state alone
    // without engines.
    bare.StartLogonOrRegister();
    EXPECT_EQ(bare.GetState(), CKernel::eStateNull);
    EXPECT_EQ(std::string(password.GetString()), "") << "wiped all the same";
}

// The option is a host with an optional port. Without a port the engine is given 0; an empty host,
// or a port such as 70000 that does not fit in 16 bits, means SetNatServer is not called.
TEST(KernelStart, NatServerOption)
{
    struct Case
    {
        const char* option;   // null: not given
        const char* expected; // null: the engine keeps the service's server
    } cases[] = {
        {nullptr, nullptr},
        {"127.0.0.9:7000", "p2p SetNatServer 127.0.0.9 7000"},
        {"nat.example.test", "p2p SetNatServer nat.example.test 0"},
        {":7000", nullptr},
        {"host:70000", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option != nullptr ? c.option : "none");
        ActionLog log;
        FakeShell shell;
        FakeOwner owner;
        if (c.option != nullptr)
            shell.values["natserver"] = c.option;
        CKernel kernel;
        CKernel::TLinks links;
        links.p2p = std::make_unique<FakeP2P>(log);
        links.resolver = std::make_unique<FakeResolver>(log);
        links.shell = &shell;
        kernel.Attach(std::move(links));
        int32_t stage = 0, code = 0;
        kernel.Start(&owner, nullptr, WM_APP + 5, WM_APP + 6, WM_APP + 7, WM_APP + 18, stage, code);
        // A copy with a name of its own, because the iterator found below points into it and is
        // used until the end of the pass.
        const std::vector<std::string> lines = log.Lines();
        const auto set = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("p2p SetNatServer", 0) == 0;
        });
        if (c.expected == nullptr) {
            EXPECT_EQ(set, lines.end());
        } else {
            ASSERT_NE(set, lines.end());
            EXPECT_EQ(*set, c.expected);
        }
        kernel.Shutdown(CKernel::TReason{});
    }
}

// Adds nothing to the fixture; it gives the tests below their suite name.
class Lifecycle : public KernelFixture
{
};

TEST_F(Lifecycle, ShutdownInEveryState)
{
    struct Case
    {
        const char* title;
        // The fixture method that leads to the state; null stays in the state the start leaves.
        void (KernelFixture::*path)();
        bool logoffSent;
    } cases[] = {
        {"null", nullptr, false},
        {"connecting", &KernelFixture::ToConnecting, false},
        {"logging on", &KernelFixture::ToLoggingOn, false},
        {"logged on", &KernelFixture::ToLoggedOn, true},
        {"logging off", &KernelFixture::ToLoggingOff, false},
        {"registering", &KernelFixture::ToRegistering, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // SetUp has already started a kernel, and the later passes leave one that is shut down.
        // Each case needs a fresh one, and the reset also empties the sent list, so LastSent(4)
        // cannot find a log-off from an earlier case.
        ResetKernel();
        StartKernel();
        if (c.path != nullptr)
            (this->*c.path)();
        // Drops what the path itself recorded, so the checks below see the shutdown alone.
        ClearRecords();
        kernel->Shutdown(CKernel::TReason{3, "closing"});
        const std::vector<int32_t> types = SentTypes();
        // Type 4 is the log-off message. It goes out only from the logged-on state; in the
        // logging-off case the slot in use has held it back, and the shutdown does not send it
        // either.
        EXPECT_EQ(std::count(types.begin(), types.end(), 4), c.logoffSent ? 1 : 0);
        if (c.logoffSent) {
            EXPECT_EQ(std::string(LastSent(4)->m_ReasonV1.text), "closing");
        }
        // Notifications stop at step 2: the log-off's state change reaches nobody.
        EXPECT_TRUE(window->Records().empty());
        EXPECT_FALSE(kernel->IsStarted());
        EXPECT_TRUE(Logged(log, "resolver Stop"));
        EXPECT_TRUE(Logged(log, "p2p Stop"));
        // Step 4 is traced only when a log-off is sent. For the connecting case the expected
        // values are true for 1 to 3, false for 4 and true for 5 to 8.
        for (int step = 1; step <= 8; ++step)
            EXPECT_EQ(shell.Traced("CKernel::Shutdown " + std::to_string(step)), step != 4 || c.logoffSent)
                << step;
        EXPECT_TRUE(shell.Traced("CKernel::Shutdown 9 (last)"));
        // No timer may outlive the shutdown. The kernel object still exists here, so its timer
        // service can be asked.
        for (int id : {2, 3, 6, 13, 20, 21})
            EXPECT_FALSE(TimerSet(id)) << id;
        // Empties the log, so that any line found after the second call must come from it.
        ClearRecords();
        kernel->Shutdown(CKernel::TReason{}); // a second time: nothing
        EXPECT_TRUE(log.Lines().empty());
    }
}

TEST_F(Lifecycle, LogonNeedsNameAndPasswordAndWipesThePassword)
{
    // With an empty password the log-on ends early: no state change and no call to an engine or
    // store.
    CString empty;
    kernel->Logon("carol", empty);
    EXPECT_EQ(shell.currentUserName, "carol"); // the process-wide name is set anyway
    EXPECT_EQ(State(), CKernel::eStateNull);
    EXPECT_TRUE(log.Lines().empty());

    CString password("hunter2");
    kernel->Logon("carol", password);
    EXPECT_EQ(State(), CKernel::eStateConnecting);
    // Wiping overwrites the characters and keeps the length, so "hunter2" still counts 7. Read as
    // a C string it is empty, because the first character is now zero.
    EXPECT_EQ(password.GetLength(), 7);
    EXPECT_EQ(std::string(password.GetString()), ""); // overwritten with zeros
}

TEST_F(Lifecycle, LogonInProgressWhileAReconnectWaits)
{
    EXPECT_FALSE(kernel->IsLogonInProgress());
    EXPECT_TRUE(kernel->IsIdle());
    ToConnecting();
    EXPECT_TRUE(kernel->IsLogonInProgress());
    // A failed address look-up takes the kernel back to the null state but leaves the reconnect
    // timer running, and IsLogonInProgress counts that as a log-on still under way.
    kernel->RaiseEvent(CKernel::eAddressFail);
    EXPECT_EQ(State(), CKernel::eStateNull);
    EXPECT_TRUE(kernel->IsLogonInProgress()); // the reconnect timer runs
    kernel->RaiseEvent(CKernel::eLogoff);     // stops it
    EXPECT_FALSE(kernel->IsLogonInProgress());
    ToLoggedOn();
    EXPECT_TRUE(kernel->IsLoggedOn());
    EXPECT_FALSE(kernel->IsLogonInProgress());
}

TEST_F(Lifecycle, LogonWhileLoggedOnLogsOffFirst)
{
    // The same account: reason 14, and its password is taken again from the owner.
    ToLoggedOn();
    ClearRecords();
    // Differs from the owner's "secret".
    CString password("again");
    kernel->Logon("alice", password);
    auto logoff = LastSent(4);
    ASSERT_NE(logoff, nullptr);
    EXPECT_EQ(logoff->m_ReasonV1.reason, 14);
    EXPECT_EQ(State(), CKernel::eStateLoggingOff);
    // The server's answer to the log-off. The log-on that was waiting then starts by itself, with
    // no second call to Logon.
    FromServer(ServerMessage(104));
    EXPECT_EQ(State(), CKernel::eStateConnecting);

    // Another account: reason 15.
    ResetKernel();
    StartKernel();
    ToLoggedOn();
    CString other("pw");
    kernel->Logon("dave", other);
    ASSERT_NE(LastSent(4), nullptr);
    EXPECT_EQ(LastSent(4)->m_ReasonV1.reason, 15);
}

TEST_F(Lifecycle, ALogonWaitsForTheLastSessionToGiveItsSlotBack)
{
    ToLoggedOn();
    FakeCall call(log, 3, 2);
    // The slot entry and the count are separate in the double, so both are set to play one running
    // session.
    p2p->slots[3] = &call;
    p2p->m_slotsInUse = 1;
    ClearRecords();
    CString password("secret");
    kernel->Logon("alice", password);
    EXPECT_EQ(State(), CKernel::eStateLoggingOff);
    EXPECT_TRUE(SentTypes().empty()); // the log-off waits for the slot
    // The double's CloseConnection frees nothing, so the test empties the slot first. The kernel
    // then finds the count at 0 when it is told of the end, and sends the log-off it held back.
    p2p->slots[3] = nullptr;
    p2p->m_slotsInUse = 0;
    kernel->EndP2PSessionSlot(3);
    EXPECT_TRUE(Logged(log, "p2p CloseConnection 3"));
    // Exactly one message, the log-off, as nothing was sent since the check above.
    EXPECT_EQ(SentTypes(), std::vector<int32_t>{4});
    FromServer(ServerMessage(104));
    EXPECT_EQ(State(), CKernel::eStateConnecting);
}

TEST_F(Lifecycle, LogoffEndsSessionsAndReturnsToIdle)
{
    ToLoggedOn();
    FakeCall call(log, 2, 1);
    FakeP2PSession session(log, 5);
    FakeClick2Call click(log, 9);
    // Filled in the order 9, 2, 5, so that ends seen as 2, 5, 9 can only follow from the slot
    // numbers. m_slotsInUse stays 0, so the log-off is not held back.
    p2p->slots[9] = &click;
    p2p->slots[2] = &call;
    p2p->slots[5] = &session;
    ClearRecords();
    kernel->Logoff(CKernel::TReason{1, "user asked"});
    const std::vector<std::string> lines = log.Take();
    const std::vector<std::string> ends = {"call2 EndWithReason 22 2000", "session5 End 22",
                                           "click9 HandleEvent 9"};
    // Keeps only the lines about ending; the log also holds other calls made during the log-off.
    std::vector<std::string> seen;
    for (const std::string& line : lines)
        if (line.find("End") != std::string::npos || line.find("HandleEvent") != std::string::npos)
            seen.push_back(line);
    EXPECT_EQ(seen, ends); // slot order, and the click-to-call session is only let go
    EXPECT_EQ(std::string(LastSent(4)->m_ReasonV1.text), "user asked");
    // Reached without an answer from the server, unlike the log-off that makes way for a new
    // log-on.
    EXPECT_EQ(State(), CKernel::eStateNull);
    // With true as the second argument the click-to-call session is ended as well, where the
    // log-off only sent it an event.
    kernel->EndAllSessions(7, true);
    EXPECT_TRUE(Logged(log, "click9 EndWithReason 7"));
    // The three objects live on this test's stack and are gone before TearDown shuts the kernel
    // down, so the engine double must not point at them any longer.
    p2p->slots[9] = p2p->slots[2] = p2p->slots[5] = nullptr;
}

TEST_F(Lifecycle, ListenersHearEveryStateChangeInOrder)
{
    NotifyWindow first, second;
    kernel->RegisterListener(true, first.Handle(), WM_APP + 50);
    kernel->RegisterListener(true, second.Handle(), WM_APP + 51);
    kernel->RegisterListener(true, first.Handle(), WM_APP + 52);        // twice: told twice
    kernel->RegisterListener(false, reinterpret_cast<HWND>(0x1234), 0); // never registered: nothing changes
    ToConnecting();
    auto records = first.Take();
    // One change of state, told once for each of the window's two registrations, in the order they
    // were made.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, UINT(WM_APP + 50));
    EXPECT_EQ(records[1].message, UINT(WM_APP + 52));
    EXPECT_EQ(records[0].wParam, WPARAM(CKernel::eStateConnecting));
    EXPECT_EQ(second.Take().size(), 1u);

    // The window alone selects the entry, as the message number given is 0. The registration for
    // WM_APP + 50 goes and the one for WM_APP + 52 stays, which the next change shows.
    kernel->RegisterListener(false, first.Handle(), 0); // the first entry only
    second.Destroy();                                   // a dead window is skipped
    kernel->RaiseEvent(CKernel::eLogoff);
    records = first.Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, UINT(WM_APP + 52));
    EXPECT_EQ(records[0].wParam, WPARAM(CKernel::eStateNull));

    // Drops the notices of the changes above, so the check below sees only what the repeated event
    // causes.
    window->Take();
    kernel->RaiseEvent(CKernel::eLogoff); // no change of state: nobody is told
    EXPECT_TRUE(first.Take().empty());
    EXPECT_TRUE(window->Take().empty());
}

TEST_F(Lifecycle, LogonOptionsByConnectionSpeed)
{
    struct Case
    {
        int32_t speed;
        std::vector<int32_t> codecs;
    } cases[] = {{1, {10, 3, 9, 1, 42}}, {0, {9, 10, 3, 1, 42}}, {2, {9, 10, 3, 1, 42}}};
    for (const Case& c : cases) {
        kernel->SetConnectionSpeed(c.speed);
        IELogonMediaInfoV1 record;
        // A marker behind the four entries the kernel fills in; it must come through unchanged.
        record.codecs[4] = 42; // the fifth is left as it is
        kernel->FillLogonOptions(record);
        EXPECT_EQ(record.codecCount, 4u);
        EXPECT_EQ(std::vector<int32_t>(record.codecs, record.codecs + 5), c.codecs) << c.speed;
        EXPECT_TRUE(record.flag1 && record.flag2 && record.flag3);
        EXPECT_FALSE(record.flag4);
    }
}

TEST_F(Lifecycle, ScheduleReconnectOnlyWhenIdle)
{
    ToConnecting();
    kernel->ScheduleReconnect();
    // The state is connecting, so the request is ignored. After the log-off event the same call
    // sets the timer.
    EXPECT_FALSE(TimerSet(CKernel::tmrReconnect));
    kernel->RaiseEvent(CKernel::eLogoff);
    kernel->ScheduleReconnect();
    EXPECT_TRUE(TimerSet(CKernel::tmrReconnect));
}

TEST_F(Lifecycle, TransportAndServerNameByOptionsAndAttempts)
{
    // StartKernel gave a fixed server; without it the kernel has to look up a name.
    shell.values.erase("server");
    // Names alternate at every look-up, from a start of the draw's choosing.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ToConnecting();
        web.Complete();
        // Back to the null state, so that the next pass can log on again. The place in the
        // alternation is kept across these attempts.
        kernel->RaiseEvent(CKernel::eLogoff);
    }
    std::vector<std::string> lookups;
    for (const std::string& line : log.Take())
        if (line.rfind("resolver ", 0) == 0)
            lookups.push_back(line);
    ASSERT_EQ(lookups.size(), 3u);
    // draw 1234: index 0 at the start, so the first look-up takes the second name
    EXPECT_EQ(lookups[0], "resolver connectionserver2 10000001 11113 udp");
    // The index goes 1, 0, 1 over the three look-ups, and the names are numbered from 1, hence 2,
    // 1, 2.
    EXPECT_EQ(lookups[1], "resolver connectionserver1 10000001 11113 udp");
    EXPECT_EQ(lookups[2], "resolver connectionserver2 10000001 11113 udp");

    // "https" with "udp": TCP, to port 443 of the TCP names.
    shell.switches["https"] = true;
    // Both switches are given to show that "https" wins over "udp".
    shell.switches["udp"] = true;
    ToConnecting();
    web.Complete();
    // The alternation goes on across the change of transport: the fourth look-up is at index 0
    // again and so takes connectiontcp1.
    bool tcp = false;
    for (const std::string& line : log.Take())
        tcp = tcp || line == "resolver connectiontcp1 10000000 443 tcp";
    EXPECT_TRUE(tcp);
    EXPECT_EQ(p2p->GetTransportMode(), 1);

    // The answer of the resolver goes on with the connection.
    resolver->Answer(0, 0x0200007F, 4433);
    EXPECT_EQ(p2p->lastServer.sin_addr.s_addr, 0x0200007Fu);
    EXPECT_EQ(ntohs(p2p->lastServer.sin_port), 4433);
}

TEST_F(Lifecycle, ProxyCredentialsOnlyWhenTheSwitchIsOn)
{
    ToKeyExchange(); // the account becomes the connection's with the connect message
    kernel->RaiseEvent(CKernel::eLogoff);
    // Removes the ConnectToServer line of the first connection, which would otherwise be searched
    // too.
    ClearRecords();
    ToConnecting();
    web.Complete();
    // The two spaces at the end stand around an empty proxy name and before an empty password. A
    // line with credentials has a letter after the first space and does not match.
    EXPECT_TRUE(Logged(log, "p2p ConnectToServer alice  "));
    kernel->RaiseEvent(CKernel::eLogoff);
    // The double offers the same name and password either way; only this flag changes between the
    // two connections.
    settings.proxyEnabled = true;
    ToConnecting();
    web.Complete();
    EXPECT_TRUE(Logged(log, "p2p ConnectToServer alice proxyuser proxypass"));
}

TEST_F(Lifecycle, AChangedWebConfigurationIsAnnounced)
{
    ToConnecting();
    web.Complete(true);
    // Looks for one notice among several, since the window is also told of the change to
    // connecting.
    const auto records = window->Records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [](const NotifyWindow::Record& r) { return r.message == WM_APP + 12; }));
    EXPECT_TRUE(Logged(log, "p2p ConnectToServer")); // and the connection goes on
}
