/*
 * Builds a kernel on top of the doubles and walks it from state to state by playing the web
 * configuration, the engine and the server in turn. The log-on paths are stacked: ToLoggedOn runs
 * ToLoggingOn, which runs ToKeyExchange, which runs ToConnecting. Messages the kernel sends wait
 * in the engine double until SentTypes moves them to the fixture's own list, which LastSent
 * searches. ConnectAnswer needs the key from the kernel's connect message, so it has to be built
 * after that message went out.
 */
#include "kernel/tests/KernelFixture.h"

namespace kernel_test {

namespace {

// Reads the live counter at each call, so a step of the test's clock is seen at once. The counter
// is atomic because the kernel may read it from another thread.
uint32_t ReadTicks(void* context)
{
    return static_cast<std::atomic<uint32_t>*>(context)->load();
}

uint32_t ReadDraw(void* context)
{
    return *static_cast<uint32_t*>(context);
}

bool ReadControl(void* context)
{
    return *static_cast<bool*>(context);
}

} // namespace

void KernelFixture::SetUp()
{
    ASSERT_TRUE(server.Init("Brivora kernel test server", 1));
    StartKernel();
}

void KernelFixture::TearDown()
{
    // The kernel's trace tells what happened when a test fails.
    if (HasFailure())
        for (const std::string& line : shell.allTraces)
            printf("trace: %s\n", line.c_str());
    // Comes after the printing, so the trace lines of this shutdown stay out of the output.
    ResetKernel();
}

void KernelFixture::StartKernel()
{
    window = std::make_unique<NotifyWindow>();
    kernel = std::make_unique<CKernel>();
    auto fakeP2P = std::make_unique<FakeP2P>(log);
    auto fakeResolver = std::make_unique<FakeResolver>(log);
    // Taken before the moves below, which leave the unique pointers empty.
    p2p = fakeP2P.get();
    resolver = fakeResolver.get();
    CKernel::TLinks links;
    links.p2p = std::move(fakeP2P);
    links.resolver = std::move(fakeResolver);
    links.shell = &shell;
    links.sessions = &factory;
    links.settings = &settings;
    links.contacts = &contacts;
    links.webConfig = attachWebConfig ? &web : nullptr;
    kernel->Attach(std::move(links));
    // The sources are set before Start, so the start itself already runs on the test's clock and
    // draw.
    kernel->SetTickSource(ReadTicks, &ticks);
    kernel->SetDrawSource(ReadDraw, &draw);
    kernel->SetControlKeySource(ReadControl, &controlKey);
    int32_t stage = 0, code = 0;
    ASSERT_TRUE(kernel->Start(&owner, window->Handle(), WM_APP + 5, WM_APP + 6, kSessionMessage, WM_APP + 18,
                              stage, code));
    // Gives the kernel a fixed server, so no name is looked up. It is set again at each
    // StartKernel; a test that wants look-ups erases it afterwards.
    shell.values["server"] = "127.0.0.1";
    ClearRecords();
}

// The window goes after the kernel, which holds its handle. From here until the next StartKernel,
// p2p and resolver must not be used, as their objects went with the kernel.
void KernelFixture::ResetKernel()
{
    if (kernel)
        kernel->Shutdown(CKernel::TReason{0, "test over"});
    kernel.reset();
    window.reset();
    sent.clear();
}

void KernelFixture::ClearRecords()
{
    log.Take();
    window->Take();
    shell.ClearTraces();
    // Called for its effect: unread messages move to sent, so the next SentTypes starts empty.
    // They are not forgotten, and LastSent can still find them.
    SentTypes();
}

void KernelFixture::Advance(uint32_t ms)
{
    ticks += ms;
    RunTimers();
}

int KernelFixture::RunTimers()
{
    int count = 0;
    // Goes on until OnTimer reports nothing more to run; the count is the number of times it
    // returned true.
    while (kernel->OnTimer())
        ++count;
    return count;
}

std::vector<int32_t> KernelFixture::SentTypes()
{
    std::vector<int32_t> types;
    for (SentMessage& message : p2p->TakeSent()) {
        // The type is read before the move, which leaves message without its pointer.
        types.push_back(message.type());
        sent.push_back(std::move(message));
    }
    return types;
}

std::shared_ptr<CVoipSignalingMessageV2> KernelFixture::LastSent(int32_t type)
{
    // Fetches what was not read yet, so the search from the back sees the newest message first.
    SentTypes();
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
        if (it->type() == type)
            return it->message;
    return nullptr;
}

void KernelFixture::ToConnecting()
{
    // A new string for each log-on, because Logon wipes the one it is given.
    CString password("secret");
    kernel->Logon("alice", password);
    ASSERT_EQ(State(), CKernel::eStateConnecting);
}

void KernelFixture::ToKeyExchange()
{
    ToConnecting();
    web.Complete();
    // Together with the finished web configuration, this result makes the kernel send its connect
    // message, type 203.
    p2p->Nat(3);
    ASSERT_NE(LastSent(203), nullptr);
}

void KernelFixture::ToLoggingOn()
{
    ToKeyExchange();
    FromServer(ConnectAnswer(1));
    ASSERT_EQ(State(), CKernel::eStateLoggingOn);
}

void KernelFixture::ToLoggedOn()
{
    ToLoggingOn();
    FromServer(LogonAnswer(1));
    ASSERT_EQ(State(), CKernel::eStateLoggedOn);
}

void KernelFixture::ToRegistering()
{
    CString password("secret");
    kernel->Register(window->Handle(), WM_APP + 40, "bob", password, "bob@example.com", "Bob", "", "Smith",
                     "123", "456", "Town", TDate{1990, 5, 6}, 1, 528);
    ASSERT_EQ(State(), CKernel::eStateConnecting);
    web.Complete();
    p2p->Nat(3);
    FromServer(ConnectAnswer(1));
    ASSERT_EQ(State(), CKernel::eStateRegistering);
}

void KernelFixture::ToLoggingOff()
{
    ToLoggedOn();
    // Claims a slot in use with no object in it. This holds the log-off back, so the kernel stays
    // in the logging-off state.
    p2p->m_slotsInUse = 1;
    CString password("secret");
    kernel->Logon("alice", password);
    ASSERT_EQ(State(), CKernel::eStateLoggingOff);
}

CVoipSignalingMessageV2 KernelFixture::ServerMessage(int32_t type, int32_t result)
{
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = type;
    message.m_Header.sessionId = kernel->GetSessionId();
    message.m_Header.userName = "alice";
    // With result 0 the message carries no result element at all.
    if (result != 0) {
        message.m_ResultV1.code = result;
        message.SetPresent(EIe::ResultV1);
    }
    return message;
}

CVoipSignalingMessageV2 KernelFixture::ConnectAnswer(int32_t result, int major, int minor, int build)
{
    CVoipSignalingMessageV2 answer = ServerMessage(203, result);
    // Replaces the id that ServerMessage took from the kernel.
    answer.m_Header.sessionId = kSessionId;
    auto connect = LastSent(203);
    if (result == 1 && connect != nullptr) {
        // Only an accepting answer wraps a real session key, made for the public key in the
        // kernel's own message. Otherwise a key of length 1 keeps the element present.
        const IECryptoKeyV1& key = connect->m_CryptoKeyV1;
        uint32_t length = 0;
        EXPECT_TRUE(server.CreateSessionKey(key.data, key.length, answer.m_CryptoKeyV1.data,
                                            IECryptoKeyV1::kMaxLength, length));
        answer.m_CryptoKeyV1.length = length;
    } else {
        answer.m_CryptoKeyV1.length = 1;
    }
    answer.SetPresent(EIe::CryptoKeyV1);
    // A negative major leaves the version element out.
    if (major >= 0) {
        answer.m_ProcessVersionV1 = {1, major, minor, build};
        answer.SetPresent(EIe::ProcessVersionV1);
    }
    return answer;
}

CVoipSignalingMessageV2 KernelFixture::LogonAnswer(int32_t result, int32_t unit, int32_t value)
{
    CVoipSignalingMessageV2 answer = ServerMessage(101, result);
    answer.m_Header.sessionId = kSessionId;
    // Only an accepting answer carries the account's data and the heartbeat interval.
    if (result == 1) {
        answer.m_UserInfoV2.userName = "alice";
        answer.m_UserInfoV2.displayName = "Alice A.";
        answer.m_UserInfoV2.email = "alice@example.com";
        answer.SetPresent(EIe::UserInfoV2);
        answer.m_OruInfoV1 = {0, 144};
        answer.SetPresent(EIe::OruInfoV1);
        answer.m_HeartbeatIntervalV1 = {unit, value};
        answer.SetPresent(EIe::HeartbeatIntervalV1);
    }
    return answer;
}

} // namespace kernel_test
