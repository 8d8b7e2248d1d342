/*
 * Writes proxy settings into the current user's registry, runs DetectAutoProxy on them and checks
 * the address and the text it gives. Direct and manual settings come first, then a script served
 * by a local Python web server, then a script that cannot be fetched with a manual proxy set
 * beside it. The steps depend on their order: the last settings stay in force for the end of the
 * test, where a CEventThread runs the same detector on a signal and hands the outcome to a
 * call-back.
 */
#include "foundation/EventThread.h"
#include "net/AutoProxy.h"
#include "testing/HostPeer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char kConnections[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// The Internet settings of the prefix's user: the connection-settings record
// (version, counter, flags, proxy, bypass list, script address).
class ProxySettings
{
public:
    ProxySettings()
    {
        RegCreateKeyExA(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key,
                        nullptr);
    }
    // Removes the value again, so no test proxy stays behind in the user's settings.
    ~ProxySettings()
    {
        RegDeleteValueA(m_key, "DefaultConnectionSettings");
        RegCloseKey(m_key);
    }
    // Builds the whole record in memory and writes it as one binary value. Each call replaces the
    // record before it, so settings never add up.
    void Set(DWORD flags, const std::string& proxy, const std::string& script)
    {
        std::vector<unsigned char> blob;
        // Writes the lowest byte first: 0x46 becomes 46 00 00 00.
        auto dword = [&](DWORD v) {
            for (int i = 0; i < 4; ++i)
                blob.push_back(static_cast<unsigned char>(v >> (8 * i)));
        };
        auto text = [&](const std::string& s) {
            dword(static_cast<DWORD>(s.size()));
            blob.insert(blob.end(), s.begin(), s.end());
        };
        dword(0x46);
        // Raised before use, so the first record carries 1 and each later one a higher number.
        dword(++m_counter);
        dword(flags);
        text(proxy);
        text("");
        text(script);
        blob.resize(blob.size() + 32, 0);
        RegSetValueExA(m_key, "DefaultConnectionSettings", 0, REG_BINARY, blob.data(),
                       static_cast<DWORD>(blob.size()));
    }

private:
    HKEY m_key = nullptr;
    DWORD m_counter = 0;
};

// Bits that are combined: direct with a manual proxy is 3, direct with a script 5, all three 7.
enum : DWORD
{
    eDirect = 1,
    eManualProxy = 2,
    eScript = 4,
};

// The address is stored in network byte order, so its bytes in memory are already the four parts
// from left to right. The longest result has 21 characters and fits the buffer.
std::string Address(const sockaddr_in& a)
{
    char text[32];
    const auto* b = reinterpret_cast<const unsigned char*>(&a.sin_addr);
    std::snprintf(text, sizeof text, "%d.%d.%d.%d:%d", b[0], b[1], b[2], b[3], ntohs(a.sin_port));
    return text;
}

} // namespace

// One suite: the settings belong to the whole prefix.
TEST(AutoProxy, ManualSettingsAndScript)
{
    ProxySettings settings;
    // One setting and what it must lead to; address is compared only when found is true. From a
    // list with entries by protocol the https entry is expected even though the URL is http, so a
    // list with only an http entry counts as no proxy.
    struct Case
    {
        DWORD flags;
        const char* proxy;
        bool found;
        const char* address;
        // Compared whole. When reading the proxy fails, its message follows the first one
        // directly, without a space.
        const char* text;
    } cases[] = {
        {eDirect, "", false, "", "No proxies configured"},
        {eDirect | eManualProxy, "127.0.0.1:3128", true, "127.0.0.1:3128",
         "Found manual configured proxy info"},
        {eDirect | eManualProxy, "http=127.0.0.2:80;https=127.0.0.3:8443", true, "127.0.0.3:8443",
         "Found manual configured proxy info"},
        {eDirect | eManualProxy, "localhost:8080", true, "127.0.0.1:8080",
         "Found manual configured proxy info"},
        {eDirect | eManualProxy, "http=127.0.0.2:80", false, "",
         "Found manual configured proxy infoNo proxy for secure connections in the proxy list"},
        {eDirect | eManualProxy, "127.0.0.1", false, "",
         "Found manual configured proxy infoCould not extract proxy (b)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proxy);
        settings.Set(c.flags, c.proxy, "");
        sockaddr_in proxy{};
        CString text;
        EXPECT_EQ(c.found, DetectAutoProxy("http://www.example.com/", proxy, text));
        EXPECT_STREQ(c.text, text);
        if (c.found) {
            EXPECT_EQ(c.address, Address(proxy));
        }
    }

    // An automatic configuration script served by a local web server.
    char folder[64];
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    std::snprintf(folder, sizeof folder, "/tmp/brivora-pac-%lu", GetCurrentProcessId());
    CreateDirectoryA(testing_support::WindowsPath(folder).c_str(), nullptr);
    std::ofstream(testing_support::WindowsPath(std::string(folder) + "/proxy.pac"), std::ios::binary)
        << "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:3129\"; }\n";
    testing_support::HostPeer web;
    testing_support::HostPeer::Options options;
    options.port = testing_support::FreePort();
    options.waitTcp = true;
    ASSERT_TRUE(web.Start({"/usr/bin/python3", "-m", "http.server", std::to_string(options.port), "--bind",
                           "127.0.0.1", "--directory", folder},
                          options))
        << web.Log();
    const std::string script = "http://127.0.0.1:" + std::to_string(options.port) + "/proxy.pac";
    // No manual proxy is set here, so the address with port 3129 can only come from the script.
    settings.Set(eDirect | eScript, "", script);
    sockaddr_in proxy{};
    CString text;
    ASSERT_TRUE(DetectAutoProxy("http://www.example.com/", proxy, text)) << text;
    EXPECT_EQ("127.0.0.1:3129", Address(proxy));
    EXPECT_STREQ("Found proxy info in Url script", text);
    // The download left WinHTTP's connection pool at work inside the library.
    EXPECT_NE(nullptr, GetModuleHandleA("winhttp.dll")) << "still loaded after the run";

    // A script that cannot be had: its error, and the manual proxy still counts.
    settings.Set(eDirect | eScript | eManualProxy, "127.0.0.1:3130", "http://127.0.0.1:1/none.pac");
    // Emptied because the check below wants "Error " at the very start, and text still holds the
    // message of the run before.
    text = "";
    ASSERT_TRUE(DetectAutoProxy("http://www.example.com/", proxy, text)) << text;
    EXPECT_EQ("127.0.0.1:3130", Address(proxy));
    EXPECT_EQ(0, std::string(text).find("Error ")) << text;

    // The proxy-detection thread runs it on each signal and reports once.
    struct Outcome
    {
        // found and address are plain members: the call-back writes them before it sets reported,
        // and the test reads them only after waiting for that event.
        std::atomic<int> calls{0};
        bool found = false;
        std::string address;
        CEvent reported{FALSE, TRUE};
    } outcome;
    CEventThread thread;
    thread.SetDetector(&DetectAutoProxy);
    ASSERT_NE(nullptr, thread.Start(
                           [](void* object, bool found, const sockaddr_in* address, const CString*) {
                               auto* o = static_cast<Outcome*>(object);
                               o->found = found;
                               o->address = Address(*address);
                               ++o->calls;
                               o->reported.SetEvent();
                           },
                           &outcome, "http://www.example.com/"));
    thread.Signal();
    // The limit is generous because the detector first tries the script that cannot be fetched and
    // only then takes the manual proxy.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(outcome.reported, 30000));
    thread.Stop();
    // Read after Stop, so a second report made before the thread was stopped would show here.
    EXPECT_EQ(1, outcome.calls.load());
    EXPECT_TRUE(outcome.found);
    EXPECT_EQ("127.0.0.1:3130", outcome.address);
}
