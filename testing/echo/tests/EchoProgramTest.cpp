// The echo test as a user meets it: Brivora.exe, logged on as Alice, calls
// "echo123" from its info box with the Call button; echo_answerer.exe answers
// as the demo service's echo account. Alice's microphone is the monitor of
// the session's loop sink, into which a tone is played; her speaker is the
// null sink, whose monitor is recorded. The tone must come back only after
// the answerer's beep and recording time; the answerer hangs up; Alice's
// history holds the call.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "audio/tests/PulseTap.h"
#include "mainwnd/MainWindowRes.h"
#include "p2p/tests/PeerProcess.h"
#include "testing/ServiceDouble.h"
#include "testing/e2e/ClientWindow.h"
#include "testing/gui/GuiHarness.h"

#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

using namespace testing_support;

namespace {

constexpr unsigned kWaitMs = 30000;
constexpr int kRate = 8000;
constexpr double kToneHz = 600.0, kBeepHz = 1000.0;
constexpr int kRecordSeconds = 4;
// what moves by itself in a window with a call: the card's clock and duration
// column, the level meters
const std::vector<RECT> kCallMasks{{215, 165, 300, 350}, {85, 355, 340, 420}};

std::vector<int16_t> Tone(double hz, int seconds)
{
    std::vector<int16_t> x(size_t(kRate) * size_t(seconds));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = int16_t(9000.0 * std::sin(2.0 * std::numbers::pi * hz * double(i) / kRate));
    return x;
}

// Where (ms from the recording's start) a tone first fills a 200 ms window; -1: never.
int FirstHeard(const std::vector<int16_t>& x, double hz, double share = 0.5)
{
    constexpr size_t kWindow = kRate / 5, kStep = kRate / 20;
    for (size_t at = 0; at + kWindow <= x.size(); at += kStep) {
        const std::vector<int16_t> part(x.begin() + long(at), x.begin() + long(at + kWindow));
        double total = 0.0;
        for (int16_t v : part)
            total += double(v) * v;
        // a silent window has no tone, whatever its shape
        if (total < 1e4 * double(kWindow))
            continue;
        const double amplitude = audio_test::Amplitude(part, kRate, hz, 0, 1.0);
        if (amplitude * amplitude / 2.0 > share * total / double(kWindow))
            return int(at * 1000 / kRate);
    }
    return -1;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteProgramText(const std::string& section, const char* name, const char* value)
{
    ::RegSetKeyValueA(HKEY_CURRENT_USER, (e2e::ProgramKey() + "\\" + section).c_str(), name, REG_SZ, value,
                      DWORD(std::strlen(value) + 1));
}

class EchoProgram : public ::testing::Test
{
protected:
    ServiceDoubles m_service;
    CPeerProcess m_answerer;
    e2e::CClient m_alice;

    static std::vector<std::string> HistoryFiles()
    {
        char folder[MAX_PATH] = {};
        ::SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
        const std::string base = std::string(folder) + "\\Brivora\\";
        return {base + "History_alice.dat", base + "alice\\History_alice.dat"};
    }

    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, (e2e::ProgramKey() + "\\Accounts").c_str());
        e2e::WriteProgramInt("Advanced", "OtherAssociate", 0);
        e2e::WriteProgramInt("Advanced", "StartupOnWindows", 0);
        // the session's loop is Alice's microphone, the null sink her speaker
        WriteProgramText("AudioDevices", "Input", pulse_tap::kLoopInput);
        WriteProgramText("AudioDevices", "Output", "BrivoraNullSink");
        WriteProgramText("AudioDevices", "Ring", "BrivoraNullSink");
        for (const std::string& file : HistoryFiles())
            ::DeleteFileA(file.c_str());
        std::string why;
        ASSERT_TRUE(m_service.Start({}, why)) << why;
        ASSERT_TRUE(m_answerer.Start("echo_answerer.exe", "--server " + m_service.address + " --port " +
                                                              std::to_string(m_service.udpPort) +
                                                              " --natserver " + m_service.natAddress +
                                                              " --password echo-answerer --record-seconds " +
                                                              std::to_string(kRecordSeconds)));
        ASSERT_TRUE(
            m_answerer.WaitFor([](const std::string& l) { return l == "LOGGED ON echo123"; }, kWaitMs))
            << Lines();
        ASSERT_TRUE(m_alice.Start(m_service.address, m_service.udpPort, 16, 20, why)) << why;
        ASSERT_TRUE(m_alice.LogOn("alice", "secret", why)) << why;
    }
    void TearDown() override
    {
        if (HasFailure()) {
            printf("answerer:\n%s\n", Lines().c_str());
            for (const std::string& e : JsonList(m_service.server.Command(R"({"cmd": "events"})"), "events"))
                if (e.find("type=2 ") == std::string::npos && e.find("type=102 ") == std::string::npos)
                    printf("server: %s\n", e.c_str());
        }
        m_alice.Kill();
        m_answerer.Ask("quit", {});
        m_service.Stop();
        const std::string devices = e2e::ProgramKey() + "\\AudioDevices";
        for (const char* name : {"Input", "Output", "Ring"})
            ::RegDeleteKeyValueA(HKEY_CURRENT_USER, devices.c_str(), name);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, (e2e::ProgramKey() + "\\Accounts").c_str());
        WSACleanup();
    }
    std::string Lines()
    {
        std::string out;
        for (const std::string& l : m_answerer.Lines())
            out += l + "\n";
        return out;
    }
    // Takes pictures of Alice's window until one matches the committed
    // reference (testing/echo/tests/references/<name>.png) or the time is up.
    bool PictureMatches(const std::string& name, unsigned timeoutMs, std::string& why)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            const std::string capture = m_alice.Capture(name, kCallMasks);
            const testing_gui::CompareResult result = testing_gui::CompareWithReference(
                capture, "testing/echo/tests/references/" + name + ".png", 3.0);
            why = result.message;
            if (result.ran && result.differentPixels == 0)
                return true;
            testing_gui::PumpUntil([] { return false; }, 300);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    bool AnswererSaid(const std::string& start)
    {
        return testing_gui::PumpUntil(
            [&] {
                for (const std::string& l : m_answerer.Lines())
                    if (l.rfind(start, 0) == 0)
                        return true;
                return false;
            },
            kWaitMs);
    }
};

TEST_F(EchoProgram, TheEchoTestFromTheInfoBoxPlaysBackWhatTheMicrophoneHeardAndLandsInTheHistory)
{
    pulse_tap::CRecorder recorder;
    ASSERT_TRUE(recorder.Start("brivora_null_sink", kRate)) << recorder.Log();
    const auto recording = std::chrono::steady_clock::now();
    pulse_tap::CPlayer player;
    ASSERT_TRUE(player.Start(pulse_tap::kLoopSink, Tone(kToneHz, 40), kRate));

    HWND combo = ::GetDlgItem(m_alice.Main(), IDC_MAIN_INFOCOMBO);
    ASSERT_NE(nullptr, combo);
    HWND edit = ::GetWindow(combo, GW_CHILD);
    ASSERT_NE(nullptr, edit);
    ASSERT_TRUE(m_alice.Front());
    testing_gui::ClickCentre(edit);
    testing_gui::TypeText("Echo123");
    ASSERT_TRUE(m_alice.ClickControl(IDC_MAIN_OFFHOOK));
    ASSERT_TRUE(AnswererSaid("ANSWERED ")) << "the echo test never reached the answerer";
    const auto answered = std::chrono::steady_clock::now();

    // the card shows the echo call in progress while the answerer records
    testing_gui::PumpUntil([] { return false; }, 1500);
    std::string why;
    EXPECT_TRUE(PictureMatches("echo_call", 6000, why)) << why;
    ASSERT_TRUE(AnswererSaid("PLAYBACK "));
    ASSERT_TRUE(AnswererSaid("HANGUP ")) << Lines();
    ASSERT_TRUE(AnswererSaid("ENDED ")) << Lines();
    const std::vector<int16_t> heard = recorder.Stop();

    const int answeredMs =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(answered - recording).count());
    const int beep = FirstHeard(heard, kBeepHz), tone = FirstHeard(heard, kToneHz);
    ASSERT_GE(tone, 0) << "the microphone's tone never came back; " << heard.size() << " samples";
    ASSERT_GE(beep, 0) << "no beep";
    EXPECT_LT(beep, tone);
    // kept back for the answerer's recording, not looped back at once
    EXPECT_GE(tone, answeredMs + kRecordSeconds * 1000 - 1000) << answeredMs;

    // the ended call is in Alice's history
    std::string history;
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            for (const std::string& file : HistoryFiles()) {
                history = ReadAll(file);
                std::transform(history.begin(), history.end(), history.begin(), ::toupper);
                if (history.find("ECHO123") != std::string::npos)
                    return true;
            }
            return false;
        },
        kWaitMs))
        << history;
}

} // namespace
