// DNS queries, HTTP DNS and the kernel's resolver against real peers: dnsmasq
// on a loopback address of its own (the system's DNS interface asks port 53
// only) and a small HTTP DNS page.
#include "net/DnsQuery.h"
#include "net/DnsResolver.h"
#include "testing/HostPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Quv::Ng::Dns::CDnsQuery;
using testing_support::HostPeer;

// A re-entrant lock that knows its holder, as the kernel's lock.
class TestLock : public CSyncObject
{
public:
    // Depth and holder are changed only while the section is held, so the depth needs no
    // protection of its own. The time-out is ignored: this lock waits as long as it takes.
    BOOL Lock(DWORD = INFINITE) override
    {
        m_section.lock();
        ++m_depth;
        m_holder = GetCurrentThreadId();
        return TRUE;
    }
    BOOL Unlock() override
    {
        // Only the outermost Unlock clears the holder; after two Locks the first Unlock leaves it
        // in place. This must happen before the section is left, or it could wipe out the id the
        // next owner has just stored.
        if (--m_depth == 0)
            m_holder = 0;
        m_section.unlock();
        return TRUE;
    }
    // Can be asked without holding the lock. Only the calling thread ever stores its own id, so
    // for that thread the answer can't be out of date.
    bool HeldHere() const { return m_holder == GetCurrentThreadId(); }

private:
    CCriticalSection m_section;
    std::atomic<DWORD> m_holder{0};
    int m_depth = 0;
};

std::string RandomLoopback()
{
    static std::mt19937 rng(static_cast<unsigned>(GetTickCount() ^ (GetCurrentProcessId() << 16)));
    return "127.53." + std::to_string(1 + rng() % 254) + "." + std::to_string(1 + rng() % 254);
}

// dnsmasq with the given records on a fresh loopback address.
bool StartNameServer(HostPeer& peer, std::string& address, const std::vector<std::string>& records)
{
    HostPeer::Options options;
    options.portFromStdout = true;
    // Another process may already hold the address drawn, so each of the three attempts draws a
    // new one. On return address holds the last one tried, also after a failure.
    for (int attempt = 0; attempt < 3; ++attempt) {
        address = RandomLoopback();
        std::vector<std::string> argv{
            "/usr/bin/python3", testing_support::SourcePath("testing/peers/dns_peer.py"), address, "--"};
        argv.insert(argv.end(), records.begin(), records.end());
        if (peer.Start(argv, options))
            return true;
    }
    return false;
}

// Each reply is written as "name=>line|line", giving the lines the page sends for that name. An
// exclamation mark and a number stand for an HTTP status instead.
bool StartHttpDns(HostPeer& peer, const std::vector<std::string>& replies)
{
    HostPeer::Options options;
    options.portFromStdout = true;
    std::vector<std::string> argv{"/usr/bin/python3",
                                  testing_support::SourcePath("testing/peers/http_dns.py")};
    argv.insert(argv.end(), replies.begin(), replies.end());
    return peer.Start(argv, options);
}

const std::vector<std::string> kRecords = {
    "--local=/test/",
    "--log-queries",
    "--host-record=a.test,10.1.2.3",
    "--txt-record=t.test,hello world",
    "--cname=c.test,a.test",
    "--ptr-record=4.3.2.1.in-addr.arpa,host.test",
};

// Copies the array into standard strings, which googletest can compare and print in full.
std::vector<std::string> Items(const CStringArray& list)
{
    std::vector<std::string> out;
    for (const CString& s : list)
        out.emplace_back(s.GetString());
    return out;
}

// Starts the name server once for the whole suite, since a process per test would be slow, and
// shares it through static members. Each test gets its own started query object and empty result
// lists.
class DnsQueries : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_peer = new HostPeer;
        ASSERT_TRUE(StartNameServer(*s_peer, s_address, kRecords)) << s_peer->Log();
    }
    static void TearDownTestSuite()
    {
        // The peer is held by pointer so that it ends here, at a known time, rather than with the
        // static objects at exit.
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(query.Start(nullptr)); }

    static HostPeer* s_peer;
    static std::string s_address;
    CDnsQuery query;
    CStringArray addresses, names, texts;
};

HostPeer* DnsQueries::s_peer = nullptr;
std::string DnsQueries::s_address;

TEST_F(DnsQueries, AnswersARecordsTextsAliasesAndReverseNamesOverUdpAndTcp)
{
    // Everything is asked over both transports, and each must give the same answers.
    for (int transport : {CDnsQuery::eUdp, CDnsQuery::eTcp}) {
        SCOPED_TRACE(transport == CDnsQuery::eUdp ? "UDP" : "TCP");
        const char* server = s_address.c_str();
        ASSERT_TRUE(query.QueryWith("a.test", server, CDnsQuery::eA, transport, &addresses, &names, &texts))
            << CDnsQuery::GetErrorText().GetString();
        EXPECT_EQ(std::vector<std::string>{"10.1.2.3"}, Items(addresses));
        // The same three lists are used for all calls, and in the TCP pass names has already held
        // a.test. Finding it empty shows that a query clears its output lists instead of adding to
        // them.
        EXPECT_TRUE(names.IsEmpty());

        ASSERT_TRUE(query.QueryWith("t.test", server, CDnsQuery::eTxt, transport, &addresses, &names, &texts))
            << CDnsQuery::GetErrorText().GetString();
        EXPECT_EQ(std::vector<std::string>{"hello world"}, Items(texts));

        ASSERT_TRUE(query.QueryWith("c.test", server, CDnsQuery::eA, transport, &addresses, &names, &texts))
            << CDnsQuery::GetErrorText().GetString();
        EXPECT_EQ(std::vector<std::string>{"10.1.2.3"}, Items(addresses));
        // An alias gives both parts of the chain: the address goes to addresses and the name it
        // leads to goes to names.
        EXPECT_EQ(std::vector<std::string>{"a.test"}, Items(names));

        // Reverse: the PTR question goes out; Wine's DNS interface cannot read
        // dnsmasq's PTR answer (9502, bad packet), so the name is checked
        // where the system reads it.
        if (query.QueryWith("1.2.3.4", server, CDnsQuery::eA, transport, &addresses, &names, &texts)) {
            EXPECT_EQ(std::vector<std::string>{"host.test"}, Items(names));
        } else {
            // This is the one failure accepted here; any other code means that the question itself
            // went wrong.
            EXPECT_EQ(static_cast<uint32_t>(DNS_ERROR_BAD_PACKET), CDnsQuery::GetErrorCode())
                << CDnsQuery::GetErrorText().GetString();
            // dnsmasq writes its log line as it answers; wait for it.
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (s_peer->Log().find("query[PTR] 4.3.2.1.in-addr.arpa") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            EXPECT_NE(std::string::npos, s_peer->Log().find("query[PTR] 4.3.2.1.in-addr.arpa"))
                << s_peer->Log();
        }
    }
}

TEST_F(DnsQueries, FailuresCarryTheQueryStatus)
{
    EXPECT_FALSE(query.Query("missing.test", s_address.c_str(), CDnsQuery::eA, &addresses, nullptr, nullptr));
    // The code is the query's status (Wine answers a missing name with 123
    // after its NetBIOS attempt, Windows with 9003).
    const uint32_t code = CDnsQuery::GetErrorCode();
    // The code was saved first because the error functions are static and tell of the latest
    // query, not of a certain object.
    EXPECT_NE(0u, code);
    const std::string text = CDnsQuery::GetErrorText().GetString();
    // The text must carry the same number as the code: with 9003 it begins "[missing.test]QueryDns
    // returned status [9003]".
    EXPECT_EQ(0u, text.find("[missing.test]QueryDns returned status [" + std::to_string(code) + "]")) << text;

    // A name server named by a host that cannot be found.
    EXPECT_FALSE(query.Query("a.test", "ns.nowhere.invalid", CDnsQuery::eA, &addresses, nullptr, nullptr));
    // The comparison stops at the opening bracket, as what follows depends on the system's own
    // error.
    EXPECT_EQ(
        0u, std::string(CDnsQuery::GetErrorText())
                .find("[a.test]The address of remote dns server ns.nowhere.invalid could not be resolved ("));
    // Only records of unwanted kinds.
    EXPECT_FALSE(query.Query("a.test", s_address.c_str(), CDnsQuery::eTxt, nullptr, nullptr, &texts));
}

// Answers the worker hands over, with the lock's holder at the time.
struct Collector : Quv::Ng::Dns::IDnsQuery
{
    explicit Collector(TestLock& l) : lock(l) {}
    // Copies the text and the code at once, because the pointers are only known to be good during
    // the call.
    void OnFailed(uintptr_t id, const char* text, const uint32_t* code) override
    {
        failed.push_back({id, text, *code});
        // Once false it stays false, so a single call-back without the lock is still seen at the
        // end.
        heldEveryTime = heldEveryTime && lock.HeldHere();
        // Raised last, so a test that sees the new count also finds the entry complete.
        ++count;
    }
    void OnAnswered(uintptr_t id, const CStringArray& a, const CStringArray&, const CStringArray& t) override
    {
        answered.push_back({id, Items(a), Items(t)});
        heldEveryTime = heldEveryTime && lock.HeldHere();
        ++count;
    }
    // Looks every 10 ms for up to 1000 rounds, about 10 seconds.
    bool WaitFor(int n)
    {
        for (int i = 0; i < 1000 && count < n; ++i)
            std::this_thread::sleep_for(10ms);
        return count >= n;
    }
    struct Failure
    {
        uintptr_t id;
        std::string text;
        uint32_t code;
    };
    struct Answer
    {
        uintptr_t id;
        std::vector<std::string> addresses, texts;
    };
    // Held by reference, so the lock has to outlive the collector; the test declares it first for
    // that reason.
    TestLock& lock;
    std::vector<Failure> failed;
    std::vector<Answer> answered;
    std::atomic<int> count{0};
    bool heldEveryTime = true;
};

TEST_F(DnsQueries, WorkerAnswersInOrderUnderTheLockWithItsOwnErrors)
{
    // Three queries go to the worker while this thread runs one of its own that fails in another
    // way. The test checks the order of the answers, the lock during each call-back, and that
    // neither thread sees the other's error.
    TestLock lock;
    Collector collector(lock);
    CDnsQuery service;
    // Without Start there is no worker to take the query, so it must be refused rather than left
    // waiting.
    EXPECT_FALSE(service.QueryAsync("a.test", s_address.c_str(), CDnsQuery::eA, &collector, 1))
        << "not started";
    ASSERT_TRUE(service.Start(&lock));
    // The last argument is an id that comes back with the answer. Queries 1 and 3 must succeed and
    // 2 must fail, so a failure in the middle must not stop the worker.
    ASSERT_TRUE(service.QueryAsync("a.test", s_address.c_str(), CDnsQuery::eA, &collector, 1));
    ASSERT_TRUE(service.QueryAsync("missing.test", s_address.c_str(), CDnsQuery::eA, &collector, 2));
    ASSERT_TRUE(service.QueryAsync("t.test", s_address.c_str(), CDnsQuery::eTxt, &collector, 3));
    // A synchronous query of this thread meanwhile fails differently.
    EXPECT_FALSE(service.Query("a.test", "ns.nowhere.invalid", CDnsQuery::eA, &addresses, nullptr, nullptr));
    ASSERT_TRUE(collector.WaitFor(3));
    // Stopped before the vectors are read, as the collector's lists have no lock that this thread
    // holds.
    service.Stop();
    ASSERT_EQ(2u, collector.answered.size());
    EXPECT_EQ(1u, collector.answered[0].id);
    EXPECT_EQ(std::vector<std::string>{"10.1.2.3"}, collector.answered[0].addresses);
    EXPECT_EQ(3u, collector.answered[1].id);
    EXPECT_EQ(std::vector<std::string>{"hello world"}, collector.answered[1].texts);
    ASSERT_EQ(1u, collector.failed.size());
    EXPECT_EQ(2u, collector.failed[0].id);
    // Text and code must come from the worker's own query, even though this thread's failure may
    // fall in between.
    EXPECT_EQ(0u, collector.failed[0].text.find("[missing.test]QueryDns returned status [" +
                                                std::to_string(collector.failed[0].code) + "]"))
        << collector.failed[0].text;
    EXPECT_TRUE(collector.heldEveryTime);
    // This thread still sees its own last error. The worker's failure on missing.test came from
    // another thread and has not replaced it, so the error state is kept per thread.
    EXPECT_NE(std::string::npos, std::string(CDnsQuery::GetErrorText()).find("could not be resolved"));
}

// Serves canned replies from one HTTP page for the whole suite. The port is the peer's own, so
// Page can only be called once the peer has started.
class HttpDns : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_peer = new HostPeer;
        // good.test also sends a line with a key that has no meaning here, which must be passed
        // over. gone.test answers with status 404 and no reply lines.
        ASSERT_TRUE(StartHttpDns(*s_peer, {"good.test=>ADDRESS=1.2.3.4|CNAME=alias.test|ERRORCODE=0|OTHER=x",
                                           "bad.test=>ERRORCODE=5|ERRORMESSAGE=unknown", "gone.test=>!404",
                                           "odd name&x=1=>ADDRESS=5.6.7.8"}))
            << s_peer->Log();
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    std::string Page(const char* scheme = "") const
    {
        return scheme + std::string("127.0.0.1:") + std::to_string(s_peer->Port()) + "/dnsserver.aspx";
    }
    static HostPeer* s_peer;
    CDnsQuery query;
    CStringArray addresses, names, texts;
};

HostPeer* HttpDns::s_peer = nullptr;

TEST_F(HttpDns, ReadsReplyLinesAndErrors)
{
    // The page may be given without a scheme or with one in either case; all three must reach the
    // same address.
    for (const char* scheme : {"", "http://", "HTTP://"}) {
        ASSERT_TRUE(query.QueryWith("good.test", Page(scheme).c_str(), CDnsQuery::eA, CDnsQuery::eHttp,
                                    &addresses, &names, &texts))
            << CDnsQuery::GetErrorText().GetString();
        // One entry in each round, though the list is reused, shows again that results are
        // replaced and not added.
        EXPECT_EQ(std::vector<std::string>{"1.2.3.4"}, Items(addresses));
        EXPECT_EQ(std::vector<std::string>{"alias.test"}, Items(names));
    }
    EXPECT_FALSE(
        query.QueryWith("bad.test", Page().c_str(), 0, CDnsQuery::eHttp, &addresses, &names, &texts));
    // An error sent by the page itself is passed on as it stands: its number becomes the code and
    // its message the text, without the "[name]" that the engine puts before its own messages.
    EXPECT_EQ(5u, CDnsQuery::GetErrorCode());
    EXPECT_EQ("unknown", CDnsQuery::GetErrorText());

    EXPECT_FALSE(
        query.QueryWith("gone.test", Page().c_str(), 0, CDnsQuery::eHttp, &addresses, &names, &texts));
    // When the page cannot be served, the HTTP status becomes the error code.
    EXPECT_EQ(404u, CDnsQuery::GetErrorCode());
    EXPECT_EQ("[gone.test]QueryInfoStatusCode returned http error code 404", CDnsQuery::GetErrorText());

    EXPECT_FALSE(query.QueryWith("x.test", "", 0, CDnsQuery::eHttp, &addresses, &names, &texts));
    EXPECT_EQ("[x.test]No http dns server specified", CDnsQuery::GetErrorText());

    // A refused connection is a transport failure with WinInet's code.
    EXPECT_FALSE(query.QueryWith("good.test", "127.0.0.1:1/dnsserver.aspx", 0, CDnsQuery::eHttp, &addresses,
                                 &names, &texts));
    // 12029 is ERROR_INTERNET_CANNOT_CONNECT.
    EXPECT_EQ(12029u, CDnsQuery::GetErrorCode());
}

TEST_F(HttpDns, EscapesTheNameInTheRequest)
{
    // Unescaped, "&x=1" would become a second parameter and the page a 404.
    ASSERT_TRUE(
        query.QueryWith("odd name&x=1", Page().c_str(), 0, CDnsQuery::eHttp, &addresses, &names, &texts))
        << CDnsQuery::GetErrorText().GetString();
    EXPECT_EQ(std::vector<std::string>{"5.6.7.8"}, Items(addresses));
}

// --- the kernel's resolver ------------------------------------------------------------

sockaddr_in Address(const char* dotted, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // inet_addr already gives network byte order, so only the port below needs converting.
    a.sin_addr.s_addr = inet_addr(dotted);
    a.sin_port = htons(static_cast<u_short>(port));
    return a;
}

std::string Text(const sockaddr_in& a)
{
    // inet_ntoa returns a buffer that its next call in the same thread overwrites, so the result
    // is copied into a string at once.
    return std::string(inet_ntoa(a.sin_addr)) + ":" + std::to_string(ntohs(a.sin_port));
}

TEST(ResolverAnswers, PortLabelsInBothFormsAndModes)
{
    CDnsResolver resolver;
    TestLock lock;
    // The domain is given here in mixed case, and the host below as "Srv1", while the records are
    // in lower case: the comparison must ignore case.
    ASSERT_TRUE(resolver.Init(&lock, "Example.Net", nullptr, nullptr));
    using R = CDnsResolver::TRecord;
    // Makes a reply with two addresses, led by an alias if one is given. Passing null leaves the
    // alias out.
    auto records = [](const char* cname) {
        std::vector<R> list;
        if (cname != nullptr)
            list.push_back({DNS_TYPE_CNAME, true, 0, cname});
        list.push_back({DNS_TYPE_A, true, inet_addr("10.0.0.1"), ""});
        list.push_back({DNS_TYPE_A, true, inet_addr("10.0.0.2"), ""});
        return list;
    };
    struct Case
    {
        const char* cname;
        uint32_t mode;
        std::vector<std::string> expected;
    };
    // Mode 1 reads ports from "po" labels and mode 2 from "p" labels; modes 0 and 4 ignore the
    // label and use the port passed in. Two ports and two addresses give 2 x 2 = 4 answers,
    // grouped by address. A port that is no number (50x0) or lies above 65535 (99999) is dropped
    // by itself, while the good one beside it stays. An alias of another host gives nothing.
    const Case cases[] = {
        {"srv1.po11113po443.example.net",
         1,
         {"10.0.0.1:11113", "10.0.0.1:443", "10.0.0.2:11113", "10.0.0.2:443"}},
        {"srv1.po11113po443.example.net", 0, {"10.0.0.1:443", "10.0.0.2:443"}},
        {"srv1.po11113po443.example.net", 4, {"10.0.0.1:443", "10.0.0.2:443"}},
        {"srv1.p5060p5061.example.net",
         2,
         {"10.0.0.1:5060", "10.0.0.1:5061", "10.0.0.2:5060", "10.0.0.2:5061"}},
        // A label of the other form gives no port, never port 0.
        {"srv1.p5060p5061.example.net", 1, {}},
        {"srv1.po5060.example.net", 2, {}},
        {"srv1.po50x0po443.example.net", 1, {"10.0.0.1:443", "10.0.0.2:443"}},
        {"srv1.po99999.example.net", 1, {}},
        {"other.po5060.example.net", 1, {}},
        {"srv1.po11113po443.example.net", 3, {}},
        {nullptr, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.cname ? c.cname : "no CNAME") << " mode " << c.mode);
        std::vector<sockaddr_in> answers;
        // The call succeeds even when no answer results. The 443 passed in is no fallback for
        // modes 1 and 2: with po99999 the list stays empty.
        ASSERT_TRUE(resolver.BuildAnswers(records(c.cname), "Srv1", c.mode, 443, answers));
        std::vector<std::string> got;
        for (const auto& a : answers)
            got.push_back(Text(a));
        EXPECT_EQ(c.expected, got);
    }
    std::vector<sockaddr_in> answers;
    // Unlike an alias without usable ports, a reply without any address record makes the call
    // itself fail.
    EXPECT_FALSE(
        resolver.BuildAnswers({{DNS_TYPE_CNAME, true, 0, "srv1.po1.example.net"}}, "srv1", 1, 0, answers))
        << "no address at all";

    // The pick moves past the address in use (same port, same first three bytes).
    const std::vector<sockaddr_in> two = {Address("10.0.0.1", 443), Address("10.0.1.2", 443)};
    // Entry 0 shares port 443 and the bytes 10.0.0 with the address in use, so the pick moves to
    // entry 1. In the next check it starts at 1 and wraps round to 0. In the third the ports
    // differ, 443 against 80, so entry 0 is kept.
    EXPECT_EQ(1u, CDnsResolver::PickAnswer(two, 0, Address("10.0.0.9", 443)));
    EXPECT_EQ(0u, CDnsResolver::PickAnswer(two, 1, Address("10.0.1.9", 443)));
    EXPECT_EQ(0u, CDnsResolver::PickAnswer(two, 0, Address("10.0.0.1", 80)));
    resolver.Stop();
}

// Runs a name server and an HTTP page side by side with different data for the same hosts. The
// name server answers with 10.9.0.x and the page with 10.8.0.x, so the address found tells which
// source was used.
class Resolver : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dns = new HostPeer;
        s_http = new HostPeer;
        // The service's name server: CNAMEs with port lists, as the service writes them.
        ASSERT_TRUE(
            StartNameServer(*s_dns, s_address,
                            {"--local=/test/", "--cname=srv1.example.test,srv1.po11113po443.example.test",
                             "--host-record=srv1.po11113po443.example.test,10.9.0.1",
                             "--cname=srv2.example.test,srv2.p5060.example.test",
                             "--host-record=srv2.p5060.example.test,10.9.0.2"}))
            << s_dns->Log();
        // The NAME line does the work of the alias here: its label po7000 gives the port that goes
        // with the ADDRESS line.
        ASSERT_TRUE(
            StartHttpDns(*s_http, {"srv1.example.test=>NAME=srv1.po7000.example.test|ADDRESS=10.8.0.1",
                                   "srv3.example.test=>NAME=srv3.po7001.example.test|ADDRESS=not-an-address|"
                                   "ADDRESS=10.8.0.3|ADDRESS=10.8.0.256",
                                   "srv4.example.test=>NAME=srv4.po7002.example.test|ADDRESS=1.2.3"}))
            << s_http->Log();
    }
    static void TearDownTestSuite()
    {
        delete s_dns;
        delete s_http;
    }
    // Points the resolver at the two local peers before the test calls Init. A test may still
    // replace the name server, as those for the fallback do.
    void SetUp() override
    {
        resolver.SetNameServer(s_address.c_str());
        resolver.SetHttpDnsPage(("127.0.0.1:" + std::to_string(s_http->Port()) + "/dnsserver.aspx").c_str());
    }

    static HostPeer* s_dns;
    static HostPeer* s_http;
    static std::string s_address;
    // Declared before the resolver, which gets a pointer to it, and so destroyed after it.
    TestLock lock;
    CDnsResolver resolver;
};

HostPeer* Resolver::s_dns = nullptr;
HostPeer* Resolver::s_http = nullptr;
std::string Resolver::s_address;

TEST_F(Resolver, AsksTheServiceNameServerWhenTheSystemHasNoAnswer)
{
    ASSERT_TRUE(resolver.Init(&lock, "Example.Test", nullptr, nullptr));
    for (bool tcp : {false, true}) {
        sockaddr_in a{};
        ASSERT_TRUE(resolver.GetRandomAddress("Srv1", 1, 5000, a, tcp));
        const std::string got = Text(a);
        // The pick among the answers is random, so either port of the alias is right. The 5000
        // passed in must not appear, because the label's ports take its place.
        EXPECT_TRUE(got == "10.9.0.1:11113" || got == "10.9.0.1:443") << got;
        // The p form asked in mode 2.
        ASSERT_TRUE(resolver.GetRandomAddress("srv2", 2, 5000, a, tcp));
        EXPECT_EQ("10.9.0.2:5060", Text(a));
    }
    // The port list of the other form gives nothing: the host's plain lookup
    // follows, and finds nothing either.
    sockaddr_in a{};
    // The alias srv2.p5060 holds a "p" label, which mode 1 does not read.
    EXPECT_FALSE(resolver.GetRandomAddress("srv2", 1, 5000, a, false));
    // The pick avoids the address in use when there is another.
    for (int i = 0; i < 20; ++i) {
        // The last address argument works both ways: on entry it holds the address in use, on
        // return the one found. It is therefore set again in each round.
        sockaddr_in inUse = Address("10.9.0.1", 443);
        ASSERT_TRUE(resolver.GetRandomAddress("srv1", 1, 0, inUse, false));
        // Both answers share one address, so avoiding port 443 leaves 11113. Twenty rounds make it
        // very unlikely that a random pick which ignored the address in use would pass.
        EXPECT_EQ("10.9.0.1:11113", Text(inUse));
    }
}

// A suite of its own, so its process has asked no name server before: Wine's
// DNS interface keeps the last server given for later system queries.
using ResolverFallback = Resolver;

TEST_F(ResolverFallback, FallsBackToHttpDnsAndThenToThePlainLookup)
{
    resolver.SetNameServer("127.0.0.1"); // no name server there
    ASSERT_TRUE(resolver.Init(&lock, "example.test", nullptr, nullptr));
    sockaddr_in a{};
    ASSERT_TRUE(resolver.GetRandomAddress("srv1", 1, 5000, a, false));
    EXPECT_EQ("10.8.0.1:7000", Text(a));
    // Nothing anywhere: the plain lookup of the host itself.
    ASSERT_TRUE(resolver.GetRandomAddress("localhost", 0, 8080, a, false));
    // Mode 0 reads no port list, so the port is the 8080 passed in.
    EXPECT_EQ("127.0.0.1:8080", Text(a));
}

// An ADDRESS line whose value is no dotted address is dropped, never taken
// for 255.255.255.255.
TEST_F(ResolverFallback, DropsAddressLinesThatAreNoAddress)
{
    resolver.SetNameServer("127.0.0.1"); // no name server there
    ASSERT_TRUE(resolver.Init(&lock, "example.test", nullptr, nullptr));
    for (int i = 0; i < 20; ++i) {
        sockaddr_in a{};
        ASSERT_TRUE(resolver.GetRandomAddress("srv3", 1, 5000, a, false));
        EXPECT_EQ("10.8.0.3:7001", Text(a));
    }
    sockaddr_in a{};
    EXPECT_FALSE(resolver.GetRandomAddress("srv4", 1, 5000, a, false)) << "no address left: " << Text(a);
}

TEST_F(Resolver, SkipsTheNameServerWhenTheSystemResolverTimesOut)
{
    ASSERT_TRUE(resolver.Init(&lock, "example.test", nullptr, nullptr));
    struct Case
    {
        DNS_STATUS status;
        const char* expected; // the name server answers 10.9.0.1, the page 10.8.0.1
    };
    // After either kind of time-out the name server is passed over and the page answers. A server
    // failure is a real reply, so there the name server is still asked.
    for (const Case& c : {Case{ERROR_TIMEOUT, "10.8.0.1:7000"}, Case{WSAETIMEDOUT, "10.8.0.1:7000"},
                          Case{DNS_ERROR_RCODE_SERVER_FAILURE, "10.9.0.1:11113"}}) {
        CDnsApi::SetSystemStatusForTest(c.status);
        sockaddr_in a = Address("10.9.0.1", 443); // in use: the pick moves on
        const bool found = resolver.GetRandomAddress("srv1", 1, 5000, a, false);
        // Reset before the ASSERT, which leaves the function when it fails; the forced status
        // would then stay in force for later tests in the process.
        CDnsApi::SetSystemStatusForTest(0);
        ASSERT_TRUE(found);
        EXPECT_EQ(c.expected, Text(a)) << c.status;
    }
}

// Run by testing/peers/with_resolver.py (its own ctest entry), where the
// system's resolver names a server that never answers. Wine reports that
// time-out as 9002, so the chain goes on to the name server.
using ResolverSystemTimeout = Resolver;

TEST_F(ResolverSystemTimeout, StillFindsTheServer)
{
    // Without the special environment the system's resolver would not stay silent, and the time
    // check below would mean nothing.
    if (std::getenv("BRIVORA_SILENT_RESOLVER") == nullptr)
        GTEST_SKIP() << "needs the mount namespace of with_resolver.py";
    ASSERT_TRUE(resolver.Init(&lock, "example.test", nullptr, nullptr));
    sockaddr_in a = Address("10.9.0.1", 443);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(resolver.GetRandomAddress("srv1", 1, 5000, a, false));
    // Shows that the silent server was really asked and waited for. A quick success would mean
    // that the case under test never arose.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms) << "the system resolver did not wait";
    // Port 443 is marked as in use, which leaves 11113 as the only pick, so the result is certain
    // despite the random choice.
    EXPECT_EQ("10.9.0.1:11113", Text(a));
}

// Records the answers that the resolver reports through its call-back, and whether the lock was
// held each time.
struct ResultLog
{
    TestLock* lock;
    std::vector<std::string> answers;
    std::atomic<int> count{0};
    bool held = true;
    static void OnResult(void* user, const CString& host, int status, const sockaddr_in* answer)
    {
        auto* log = static_cast<ResultLog*>(user);
        log->held = log->held && log->lock->HeldHere();
        // Written as host, status and address in one line, so a single comparison covers all
        // three.
        log->answers.push_back(std::string(host) + " " + std::to_string(status) + " " + Text(*answer));
        ++log->count;
    }
};

TEST_F(Resolver, QueuedRequestsAnswerThroughTheCallBackUnlessCancelled)
{
    ResultLog log;
    log.lock = &lock;
    ASSERT_TRUE(resolver.Init(&lock, "example.test", &ResultLog::OnResult, &log));
    sockaddr_in a = Address("0.0.0.0", 0);
    // Answers are reported under this lock. Holding it from the first request to CancelAll means
    // that the worker cannot report that request before it is cancelled.
    lock.Lock();
    // A queued request returns false at once, which is no failure here: its answer comes later
    // through the call-back. The flag is combined with mode 2 in the same argument.
    EXPECT_FALSE(resolver.GetRandomAddress("srv2", CDnsResolver::kFlagQueued | 2, 0, a, false));
    resolver.CancelAll();
    lock.Unlock();
    // The same request again, made after CancelAll, must be answered: cancelling covers only what
    // was queued before it.
    EXPECT_FALSE(resolver.GetRandomAddress("srv2", CDnsResolver::kFlagQueued | 2, 0, a, false));
    // One worker takes the requests in order: once the second is answered,
    // the first has been run and kept quiet.
    for (int i = 0; i < 1000 && log.count < 1; ++i)
        std::this_thread::sleep_for(10ms);
    // Stopped before the log is read, so that the count and the answers are final.
    resolver.Stop();
    ASSERT_EQ(1, log.count.load()) << "the request queued before CancelAll is not reported";
    EXPECT_EQ("srv2 0 10.9.0.2:5060", log.answers[0]);
    EXPECT_TRUE(log.held);
}

} // namespace
