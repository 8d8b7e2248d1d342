/*
 * Runs CWebConfig against a real HTTP server in a child process, so that fetching, parsing and the
 * reporting of changes are tested together. A test hands Serve a list of reply steps, starts a
 * fetch with Completions::Record as its callback, and waits for a given number of completions
 * before it reads any value. Serve has to come before Start, because it sets the base URL the
 * fetch uses. Where no completion is due, the count of ended fetches is polled instead.
 */
#include "kernel/WebConfig.h"
#include "kernel/KernelDns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/Internet.h"
#include "testing/HostPeer.h"

using testing_support::HostPeer;

namespace {

// An upper limit for one wait and not an expected duration: a wait returns as soon as its
// condition holds, so the full time passes only in a failing test.
constexpr auto kDeadline = std::chrono::seconds(20);

// The completions a fetch made, in order.
struct Completions
{
    // Guards changed, which the callback appends to while the test may be reading it.
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<bool> changed;

    // Static, so that it can be passed as a plain function pointer. The context has to be the
    // Completions object given to Start beside it.
    static void Record(void* context, bool changed)
    {
        auto* self = static_cast<Completions*>(context);
        std::scoped_lock guard(self->lock);
        self->changed.push_back(changed);
        self->arrived.notify_all();
    }
    // Counts the completions since the fixture was built, not since the last call, so a test
    // passes 1, 2, 3 in turn. The predicate is tested before sleeping, so a completion that came
    // earlier is not missed. False means the deadline passed.
    bool WaitFor(size_t count)
    {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, kDeadline, [&] { return changed.size() >= count; });
    }
    size_t Count()
    {
        std::scoped_lock guard(lock);
        return changed.size();
    }
    // Throws for an index not yet recorded, so a test first waits for index + 1 completions.
    bool At(size_t index)
    {
        std::scoped_lock guard(lock);
        return changed.at(index);
    }
};

// GoogleTest builds a new fixture for each test, so server process, configuration and completion
// list start afresh.
class WebConfigTest : public ::testing::Test
{
protected:
    // The configuration page answering with the steps given (see
    // testing/service/web_config.py); the web configuration pointed at it.
    void Serve(const std::vector<std::string>& steps)
    {
        HostPeer::Options options;
        // No port is fixed here: it is read from the child's output, and m_peer.Port() gives it
        // afterwards.
        options.portFromStdout = true;
        std::vector<std::string> argv{"/usr/bin/python3",
                                      testing_support::SourcePath("testing/service/web_config.py")};
        argv.insert(argv.end(), steps.begin(), steps.end());
        ASSERT_TRUE(m_peer.Start(argv, options)) << m_peer.Log();
        m_config.SetBaseUrl(("http://127.0.0.1:" + std::to_string(m_peer.Port())).c_str());
    }

    // The configuration requests the page received.
    std::vector<std::string> Requests()
    {
        std::vector<std::string> lines;
        CInternetSession session("test");
        try {
            // The flags keep the WinINet cache out of the way. TheNewestFetchWins polls this page,
            // and a cached empty answer would hide a request that arrived since.
            std::unique_ptr<CStdioFile> file(
                session.OpenURL(("http://127.0.0.1:" + std::to_string(m_peer.Port()) + "/requests").c_str(),
                                1, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE));
            CString line;
            while (file->ReadString(line)) {
                if (!line.IsEmpty())
                    lines.push_back(line.GetString());
            }
        } catch (CException* error) {
            // An MFC exception caught by pointer is released with Delete. The lines read so far
            // are still returned, so a failed read looks like an empty or shorter list.
            error->Delete();
        }
        return lines;
    }

    // Polls the counter and does not wait on m_done, because a fetch overtaken by a newer one ends
    // without calling its completion.
    bool WaitForFetchesEnded(uint64_t count)
    {
        const auto until = std::chrono::steady_clock::now() + kDeadline;
        while (m_config.GetFetchesEnded() < count) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            Sleep(10);
        }
        return true;
    }

    HostPeer m_peer;
    CWebConfig m_config;
    Completions m_done;
};

TEST_F(WebConfigTest, ReplyIsTakenAndChangesAreReported)
{
    // Two steps serve five fetches: the third and later ones count on the last step being
    // repeated.
    Serve({"200,lines=WEBCONFIGINTERVAL=120000|SHOWCREDITS=NO|TELLAFRIENDTEXT=Hi<br>come<BR/>along|"
           "NEWSLETTEREMAIL=news@example.org|UNKNOWNKEY=1",
           "200,lines=WEBCONFIGINTERVAL=120000|SHOWCREDITS=NO|NEWSLETTEREMAIL=news@example.org"});
    m_config.Start("alice", false, &Completions::Record, &m_done);
    ASSERT_TRUE(m_done.WaitFor(1));
    EXPECT_TRUE(m_done.At(0));
    EXPECT_EQ(m_config.GetInterval(), 120000);
    EXPECT_FALSE(m_config.GetFlag("SHOWCREDITS"));
    EXPECT_TRUE(m_config.GetFlag("SHOWBUYBUTTON")) << "a key not in the reply keeps its value";
    CString text;
    EXPECT_TRUE(m_config.GetTellAFriendText(text));
    EXPECT_STREQ(text, "Hi\r\ncome\r\nalong");
    EXPECT_STREQ(m_config.GetNewsletterEmail(), "news@example.org");

    // The second reply lacks the text: a change.
    m_config.Refresh();
    ASSERT_TRUE(m_done.WaitFor(2));
    EXPECT_TRUE(m_done.At(1));
    EXPECT_FALSE(m_config.GetTellAFriendText(text));

    // The same reply again: no change, unless the fetch is forced.
    m_config.Refresh();
    ASSERT_TRUE(m_done.WaitFor(3));
    EXPECT_FALSE(m_done.At(2));
    m_config.Start("alice", true, &Completions::Record, &m_done);
    ASSERT_TRUE(m_done.WaitFor(4));
    EXPECT_TRUE(m_done.At(3));
    m_config.Refresh();
    ASSERT_TRUE(m_done.WaitFor(5));
    EXPECT_FALSE(m_done.At(4)) << "forced once only";
}

// The service's name server and HTTP DNS page are the configuration's where
// it names them, else the usual ones of the service's domain.
TEST_F(WebConfigTest, TheKernelsDnsSettingsFollowTheConfiguration)
{
    EXPECT_STREQ(KernelDnsSettings(nullptr).nameServer, "ns.brivora.net");
    EXPECT_STREQ(KernelDnsSettings(nullptr).httpDnsPage, "www.brivora.net/dnsserver.aspx");
    Serve({"200,lines=DNSSERVER=127.1.2.80"});
    m_config.Start("alice", false, &Completions::Record, &m_done);
    ASSERT_TRUE(m_done.WaitFor(1));
    // The reply named only the name server, so the two settings are seen to fall back separately.
    const Quv::Ng::Dns::TServiceDns dns = KernelDnsSettings(&m_config);
    EXPECT_STREQ(dns.nameServer, "127.1.2.80");
    EXPECT_STREQ(dns.httpDnsPage, "www.brivora.net/dnsserver.aspx");
}

// Unescaped, the "&PUN=admin" in the name would add a second PUN parameter to the query. The dots
// stay as they are, while the slash, the backslash and the byte above 0x7F become %2F, %5C and
// %E4.
TEST_F(WebConfigTest, UserNameAndVersionAreEscapedIntoTheAddress)
{
    Serve({"200,lines=SHOWCREDITS=NO"});
    m_config.Start("bob smith&PUN=admin/..\\\xe4", false, &Completions::Record, &m_done);
    ASSERT_TRUE(m_done.WaitFor(1));
    const std::vector<std::string> requests = Requests();
    // Reading /requests is not listed as a configuration request, so one fetch gives one line.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "/config.aspx?PUN=bob%20smith%26PUN%3Dadmin%2F..%5C%E4&PV=2.7%20build%20238");
}

TEST_F(WebConfigTest, NoReplyLeavesTheValues)
{
    // A good reply comes first, so that there is a value which the failed fetch could wrongly
    // clear.
    Serve({"200,lines=LOWBALANCEMESSAGECENTS=7", "404"});
    m_config.Start("alice", false, &Completions::Record, &m_done);
    ASSERT_TRUE(m_done.WaitFor(1));
    m_config.Refresh();
    ASSERT_TRUE(m_done.WaitFor(2));
    EXPECT_FALSE(m_done.At(1));
    EXPECT_EQ(m_config.GetLowBalanceMessageCents(), 7);

    // No server at all.
    m_config.SetBaseUrl(("http://127.0.0.1:" + std::to_string(testing_support::FreePort())).c_str());
    m_config.Start("alice", true, &Completions::Record, &m_done);
    ASSERT_TRUE(m_done.WaitFor(3));
    EXPECT_FALSE(m_done.At(2)) << "not even a forced fetch reports a change without a reply";
    EXPECT_EQ(m_config.GetLowBalanceMessageCents(), 7);
}

TEST_F(WebConfigTest, TheNewestFetchWins)
{
    // The delay on the first reply leaves time for the second fetch to start and finish before it.
    Serve({"200,delay=1500,lines=LOWBALANCEMESSAGECENTS=1", "200,lines=LOWBALANCEMESSAGECENTS=2"});
    m_config.Start("alice", false, &Completions::Record, &m_done);
    // The second starts while the first is still waiting for its reply.
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    // A listed request proves that the server has given its first step to the first fetch, so the
    // second Start gets the second step.
    while (Requests().empty() && std::chrono::steady_clock::now() < until)
        Sleep(10);
    m_config.Start("alice", false, &Completions::Record, &m_done);
    // Both fetches must have ended before the completions are counted; waiting for one completion
    // could not show that the older fetch stayed silent.
    ASSERT_TRUE(WaitForFetchesEnded(2));
    EXPECT_EQ(m_done.Count(), 1u) << "the older fetch ends silently";
    EXPECT_EQ(m_config.GetLowBalanceMessageCents(), 2);
}

// With a null callback Start returns after the fetch has ended, so the values can be read at once.
TEST_F(WebConfigTest, WithoutACompletionTheStartWaits)
{
    Serve({"200,lines=VERIFICATIONTIMEOUT=90000|HEARTBEATINTERVAL=25000"});
    m_config.Start("alice", true, nullptr, nullptr);
    EXPECT_EQ(m_config.GetUnsigned("VERIFICATIONTIMEOUT", 0), 90000u);
    EXPECT_EQ(m_config.GetInt("HEARTBEATINTERVAL", 0), 25000);
    EXPECT_EQ(m_config.GetInt("NOSUCHKEY", 5), 5);
    m_config.Refresh(); // no completion: nothing
    EXPECT_EQ(m_config.GetFetchesEnded(), 1u);
}

TEST_F(WebConfigTest, HugeAndMalformedReplies)
{
    Serve({"200,big=2000000", "200,hex=00ff0d0a3d3d0a4c4f5742414c414e43454d45535341474543454e54533d0a"});
    m_config.Start("alice", false, &Completions::Record, &m_done);
    ASSERT_TRUE(m_done.WaitFor(1));
    EXPECT_TRUE(m_done.At(0));
    EXPECT_FALSE(m_config.GetFlag("SHOWCREDITS")) << "the lines within the bound count";
    m_config.Refresh();
    ASSERT_TRUE(m_done.WaitFor(2));
    EXPECT_EQ(m_config.GetLowBalanceMessageCents(), 0) << "an empty number";
}

} // namespace
