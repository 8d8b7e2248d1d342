// The picture exchange between two clients, each a kernel on its own P2P
// engine in a process of its own (picture_test_peer.exe), logged on to the
// connection-server double: alice asks bob for his picture over a direct
// link, bob answers with the program's receiver. What he offers is kept only
// when it may be: byte for byte when it is a PNG below the limit, with alice's
// window told; nothing when he refuses, offers too much or sends no picture,
// or when either side is older than the exchange needs.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "p2p/tests/PeerProcess.h"
#include "testing/HostPeer.h"
#include "testing/ServiceDouble.h"

using namespace testing_support;

namespace {

constexpr unsigned kWaitMs = 20000;

bool WaitUntil(const std::function<bool()>& done, unsigned timeoutMs = kWaitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

size_t CountLines(CPeerProcess& peer, const std::string& line)
{
    const std::vector<std::string> lines = peer.Lines();
    return size_t(std::count(lines.begin(), lines.end(), line));
}

class PictureExchange : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        char temp[MAX_PATH + 1] = {};
        GetTempPathA(sizeof temp, temp);
        // Wine reuses process ids: the folder is this test's alone, and gone
        // before the next test starts, so no picture kept by another is seen
        static int tests = 0;
        m_root = std::string(temp) + "picture-exchange-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(GetTickCount64()) + "-" + std::to_string(++tests);
        CreateDirectoryA(m_root.c_str(), nullptr);
        CreateDirectoryA((m_root + "\\alice").c_str(), nullptr);
        CreateDirectoryA((m_root + "\\bob").c_str(), nullptr);
    }
    // The double with its own accounts, or the demo table.
    void StartService(const std::vector<std::string>& arguments = {})
    {
        std::string why;
        ASSERT_TRUE(m_service.Start(arguments, why)) << why;
    }
    void TearDown() override
    {
        if (HasFailure()) {
            for (auto* peer : {&m_alice, &m_bob}) {
                peer->Ask("traces");
                for (const std::string& line : peer->Lines())
                    printf("%s: %s\n", peer == &m_alice ? "alice" : "bob", line.c_str());
            }
            for (const std::string& e : JsonList(m_service.server.Command(R"({"cmd": "events"})"), "events"))
                printf("server: %s\n", e.c_str());
        }
        m_alice.Ask("quit", {});
        m_bob.Ask("quit", {});
        m_service.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
        WSACleanup();
    }

    // Both started and logged on, one after the other (they share the key
    // store of the Wine session).
    void StartBoth(const char* bobsProgram = "picture_test_peer.exe",
                   const char* alicesProgram = "picture_test_peer.exe")
    {
        if (m_service.address.empty()) {
            ASSERT_NO_FATAL_FAILURE(StartService());
        }
        ASSERT_NO_FATAL_FAILURE(LogOn(m_alice, alicesProgram, "alice"));
        ASSERT_NO_FATAL_FAILURE(LogOn(m_bob, bobsProgram, m_bobsName));
    }
    void LogOn(CPeerProcess& peer, const char* program, const std::string& user)
    {
        const std::string folder = &peer == &m_alice ? "alice" : "bob";
        ASSERT_TRUE(peer.Start(program));
        ASSERT_EQ(peer.Ask("start " + m_service.address + " " + std::to_string(m_service.udpPort) + " " +
                           m_service.natAddress + " udp direct"),
                  "OK");
        ASSERT_EQ(peer.Ask("data " + m_root + "\\" + folder), "OK");
        ASSERT_EQ(peer.Ask("logon " + user), "OK");
        ASSERT_TRUE(WaitUntil([&] { return peer.Ask("state", {"STATE"}) == "STATE 3"; })) << user;
    }
    // Bob's own picture from now on.
    void GiveBob(const std::vector<uint8_t>& bytes)
    {
        WriteAll(m_root + "\\bob\\me.png", bytes);
        ASSERT_EQ(m_bob.Ask("picture " + m_root + "\\bob me"), "OK");
    }
    // Alice asks and waits until her request is over.
    void AliceAsks()
    {
        const size_t ended = CountLines(m_alice, "ENDED " + m_bobsName);
        ASSERT_EQ(m_alice.Ask("ask " + m_bobsName, {"ASKED"}), "ASKED true");
        ASSERT_TRUE(WaitUntil([&] { return CountLines(m_alice, "ENDED " + m_bobsName) == ended + 1; }));
    }
    size_t Answered(const std::string& how)
    {
        size_t n = 0;
        for (const std::string& line : m_bob.Lines())
            if (line.rfind("ANSWERED ", 0) == 0 && line.find(" " + how + " true") != std::string::npos)
                ++n;
        return n;
    }
    std::string Stored() { return m_root + "\\alice\\Display Pictures\\bob.png"; }

    std::string m_root;
    std::string m_bobsName = "bob";
    ServiceDoubles m_service;
    CPeerProcess m_alice, m_bob;
};

TEST_F(PictureExchange, OnlyAPictureThatMayBeKeptReplacesTheStoredOne)
{
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    const std::vector<uint8_t> png =
        ReadAll(WindowsPath(SourcePath("controls/tests/fixtures/landscape.png")));
    ASSERT_GT(png.size(), 100u);
    // The largest that may travel: the same picture with bytes after its end.
    std::vector<uint8_t> largest = png;
    largest.resize(51199, 0x5A);
    std::vector<uint8_t> tooLarge = png;
    tooLarge.resize(51200, 0x5A);
    const std::vector<uint8_t> notAPicture(3000, 0x41);

    struct TRow
    {
        const char* what;
        const std::vector<uint8_t>* offered;
        bool refuse;
        const std::vector<uint8_t>* keptAfter; // what alice holds for bob afterwards (null: nothing)
    };
    const TRow rows[] = {
        {"refused before anything was kept", &png, true, nullptr},
        {"a picture", &png, false, &png},
        {"at the limit", &tooLarge, false, &png},
        {"not a picture", &notAPicture, false, &png},
        {"refused", &largest, true, &png},
        {"just below the limit", &largest, false, &largest},
    };
    size_t told = 0, accepted = 0, refused = 0;
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(m_bob.Ask(std::string("answer ") + (row.refuse ? "refuse" : "accept")), "OK");
        ASSERT_NO_FATAL_FAILURE(GiveBob(*row.offered));
        ASSERT_NO_FATAL_FAILURE(AliceAsks());
        (row.refuse ? refused : accepted)++;
        EXPECT_TRUE(
            WaitUntil([&] { return Answered("accepted") == accepted && Answered("refused") == refused; }));
        if (!row.refuse && row.offered == row.keptAfter) {
            ++told;
            EXPECT_TRUE(WaitUntil([&] { return CountLines(m_alice, "PICTURE 1 bob") == told; }));
        }
        if (row.keptAfter == nullptr)
            EXPECT_FALSE(Exists(Stored()));
        else
            EXPECT_TRUE(ReadAll(Stored()) == *row.keptAfter);
        EXPECT_FALSE(Exists(Stored() + ".part"));
        EXPECT_EQ(CountLines(m_alice, "PICTURE 1 bob"), told) << "told only of what was kept";
    }
}

// The exchange needs 4.1.462 on both sides: an older bob is not asked for his
// picture, an older alice is not answered.
class PictureExchangeVersions : public PictureExchange, public ::testing::WithParamInterface<bool>
{
};

TEST_P(PictureExchangeVersions, AnOlderClientTakesNoPart)
{
    const bool oldBob = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartBoth(oldBob ? "picture_old_peer.exe" : "picture_test_peer.exe",
                                      oldBob ? "picture_test_peer.exe" : "picture_old_peer.exe"));
    ASSERT_EQ(m_bob.Ask("answer accept"), "OK");
    ASSERT_NO_FATAL_FAILURE(
        GiveBob(ReadAll(WindowsPath(SourcePath("controls/tests/fixtures/landscape.png")))));
    ASSERT_NO_FATAL_FAILURE(AliceAsks());
    EXPECT_FALSE(Exists(Stored()));
    EXPECT_EQ(CountLines(m_alice, "PICTURE 1 bob"), 0u);
    // the older bob answers, and alice ends on his answer; the older alice's
    // request is refused before anyone answers it
    EXPECT_EQ(Answered("accepted"), oldBob ? 1u : 0u);
}
INSTANTIATE_TEST_SUITE_P(Sides, PictureExchangeVersions, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OlderBob" : "OlderAlice"; });

// A contact whose name is a path: his picture is kept in alice's folder under
// a name made safe, and nowhere else.
TEST_F(PictureExchange, AContactNamedLikeAPathStaysInTheFolder)
{
    m_bobsName = "..\\..\\mal*ory";
    const std::string accounts = "/tmp/picture-accounts-" + std::to_string(GetCurrentProcessId()) + ".json";
    std::ofstream(WindowsPath(accounts), std::ios::trunc)
        << R"({"alice": {"password": "secret", "display": "Alice", "contacts": [{"user": "..\\..\\mal*ory"}]},)"
        << R"( "..\\..\\mal*ory": {"password": "secret", "display": "Mallory", "contacts": [{"user": "alice"}]}})";
    ASSERT_NO_FATAL_FAILURE(StartService({"--accounts", accounts}));
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    ASSERT_EQ(m_bob.Ask("answer accept"), "OK");
    const std::vector<uint8_t> png =
        ReadAll(WindowsPath(SourcePath("controls/tests/fixtures/landscape.png")));
    ASSERT_NO_FATAL_FAILURE(GiveBob(png));
    ASSERT_NO_FATAL_FAILURE(AliceAsks());
    EXPECT_TRUE(WaitUntil([&] { return CountLines(m_alice, "PICTURE 1 " + m_bobsName) == 1; }));
    const std::string folder = m_root + "\\alice\\Display Pictures\\";
    EXPECT_TRUE(ReadAll(folder + "..%5C..%5Cmal@ory.png") == png);
    EXPECT_FALSE(Exists(m_root + "\\mal@ory.png"));
    EXPECT_FALSE(Exists(m_root + "\\alice\\mal@ory.png"));
    DeleteFileA(WindowsPath(accounts).c_str());
}

} // namespace
