// A call between the two programs as the users hear it: each Brivora.exe
// on sound devices of its own in the session's PulseAudio (a microphone that
// is the monitor of a sink the test speaks into, a speaker sink the test
// records), spoken sentences (espeak-ng) into each microphone and the other
// program's speaker recorded and compared after delay alignment, then keys
// of Alice's dial pad heard in Bob's speaker by multimon-ng.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "audio/tests/PulseTap.h"
#include "mainwnd/MainWindowRes.h"
#include "testing/e2e/TwoClients.h"
#include "testing/gui/GuiHarness.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::kCallMasks;
using e2e::kSeenMs;

constexpr int kRate = 8000;
constexpr int kFrame = kRate / 100; // 10 ms
// the longest delay from a player's start to the far speaker that alignment
// looks for (a loaded machine starts the player itself seconds late)
constexpr int kMaxLagFrames = 500;
// what is recorded beyond a sentence's length: the delay and the far side's tail
constexpr int kTailSamples = kRate * 11 / 2;
// the dial pad's key buttons
constexpr int kKeyZero = 1003, kKeyStar = 1013, kKeyHash = 1014;

struct TUser
{
    const char* name;
    const char* voice;
    const char* sentence;
};
const TUser kAlice{"alice", "en+f3", "Hello Bob, the seven green boats leave the harbour at noon today."};
const TUser kBob{"bob", "en", "Thank you Alice, I will meet you by the old stone bridge."};

std::string Sink(const std::string& user, const char* what)
{
    return "brivora_" + user + "_" + what;
}
// The device names the program lists (the sinks' descriptions).
std::string Description(const std::string& user, const char* what)
{
    std::string name = user;
    name[0] = char(std::toupper(name[0]));
    return name + (std::strcmp(what, "mic") == 0 ? "Mic" : "Speaker");
}

void WriteProgramText(const char* name, const std::string& value)
{
    ::RegSetKeyValueA(HKEY_CURRENT_USER, (e2e::ProgramKey() + "\\AudioDevices").c_str(), name, REG_SZ,
                      value.c_str(), DWORD(value.size() + 1));
}

// A sentence as espeak-ng says it, at 8000 Hz.
std::vector<int16_t> Speak(const TUser& user, std::string& log)
{
    const std::string wav = pulse_tap::TempFile("speech") + ".wav", raw = wav + ".raw";
    if (!pulse_tap::RunOnHost("espeak-ng -v " + std::string(user.voice) + " -s 150 -w " + wav + " '" +
                                  user.sentence + "' && sox " + wav +
                                  " -r 8000 -b 16 -c 1 -e signed -t raw " + raw + " vol 0.5; rm -f " + wav,
                              log))
        return {};
    std::vector<int16_t> samples = pulse_tap::ReadSamples(raw);
    ::DeleteFileA(testing_support::WindowsPath(raw).c_str());
    return samples;
}

// Level (dB) of each 10 ms frame, floored 35 dB under the loudest: under
// that lie the pauses, whose noise says nothing of the words.
constexpr double kFloorDb = 35.0;
std::vector<double> Envelope(const std::vector<int16_t>& x)
{
    std::vector<double> e;
    for (size_t at = 0; at + kFrame <= x.size(); at += kFrame) {
        double sum = 0.0;
        for (size_t i = at; i < at + kFrame; ++i)
            sum += double(x[i]) * x[i];
        e.push_back(10.0 * std::log10(sum / kFrame + 1.0));
    }
    const double top = e.empty() ? 0.0 : *std::max_element(e.begin(), e.end());
    for (double& v : e)
        v = std::max(v, top - kFloorDb);
    return e;
}

double Pearson(const std::vector<double>& a, const std::vector<double>& b, size_t count, size_t shift)
{
    double ma = 0, mb = 0;
    for (size_t k = 0; k < count; ++k)
        ma += a[k], mb += b[k + shift];
    ma /= double(count), mb /= double(count);
    double ab = 0, aa = 0, bb = 0;
    for (size_t k = 0; k < count; ++k) {
        const double da = a[k] - ma, db = b[k + shift] - mb;
        ab += da * db, aa += da * da, bb += db * db;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// What arrived of a sentence: the speech's envelope against the far
// speaker's, aligned where they match best, then anew for each half second
// (the far side's jitter buffer stretches and shrinks the speech, so the
// delay wanders by some tens of milliseconds over a sentence).
struct TArrival
{
    int lagMs = -1;
    double match = 0.0; // mean correlation of the aligned half seconds with speech
    double worstMatch = 0.0;
    double levelDb = 0.0;  // far speaker against the sentence, over its speech
    int missingFrames = 0; // speech frames the far speaker left silent
    int longestGapMs = 0;

    std::string Text() const
    {
        std::ostringstream out;
        out << "lag " << lagMs << " ms, envelope match " << match << " (worst half second " << worstMatch
            << "), level " << levelDb << " dB, " << missingFrames << " silent speech frames, longest gap "
            << longestGapMs << " ms";
        return out.str();
    }
};

TArrival Compare(const std::vector<int16_t>& sent, const std::vector<int16_t>& heard)
{
    constexpr size_t kBlock = 50, kWander = 10;
    TArrival a;
    const std::vector<double> x = Envelope(sent), y = Envelope(heard);
    if (x.size() < kBlock || y.size() < x.size() + 2 * kWander)
        return a;
    // the whole sentence first; the search leaves room for the blocks' wander
    size_t lag = kWander;
    double best = -1.0;
    for (size_t shift = kWander; shift <= size_t(kMaxLagFrames) && shift + x.size() + kWander <= y.size();
         ++shift) {
        const double c = Pearson(x, y, x.size(), shift);
        if (c > best)
            best = c, lag = shift;
    }
    a.lagMs = int(lag * 10);
    // speech: frames within 25 dB of the sentence's loudest
    const double top = *std::max_element(x.begin(), x.end());
    std::vector<size_t> at(x.size(), lag); // where each frame of the sentence was heard
    int blocks = 0;
    a.worstMatch = 1.0;
    for (size_t from = 0; from < x.size(); from += kBlock) {
        const size_t count = std::min(kBlock, x.size() - from);
        if (count < kBlock / 2 ||
            *std::max_element(x.begin() + long(from), x.begin() + long(from + count)) < top - 25.0)
            continue;
        const std::vector<double> part(x.begin() + long(from), x.begin() + long(from + count));
        double blockBest = -1.0;
        for (size_t shift = lag - kWander; shift <= lag + kWander; ++shift) {
            const double c = Pearson(part, y, count, from + shift);
            if (c > blockBest) {
                blockBest = c;
                std::fill(at.begin() + long(from), at.begin() + long(from + count), shift);
            }
        }
        a.match += blockBest;
        a.worstMatch = std::min(a.worstMatch, blockBest);
        ++blocks;
    }
    if (blocks == 0)
        return a;
    a.match /= blocks;
    double sentPower = 0, heardPower = 0;
    int speech = 0;
    for (size_t k = 0; k < x.size(); ++k)
        if (x[k] > top - 25.0) {
            sentPower += std::pow(10.0, x[k] / 10.0);
            heardPower += std::pow(10.0, y[k + at[k]] / 10.0);
            ++speech;
        }
    a.levelDb = 10.0 * std::log10((heardPower + 1.0) / (sentPower + 1.0));
    // a frame of speech is missing when the far speaker is at the floor
    // all around it
    const double heardTop = *std::max_element(y.begin(), y.end());
    int run = 0;
    for (size_t k = 0; k < x.size(); ++k) {
        const size_t centre = k + at[k];
        double around = -1e9;
        for (size_t j = centre >= 3 ? centre - 3 : 0; j <= std::min(y.size() - 1, centre + 3); ++j)
            around = std::max(around, y[j]);
        const bool missing = x[k] > top - 25.0 && around < heardTop - kFloorDb + 3.0;
        run = missing ? run + 1 : 0;
        a.missingFrames += missing ? 1 : 0;
        a.longestGapMs = std::max(a.longestGapMs, run * 10);
    }
    return a;
}

// Mean level (dB) of samples.
double Level(const std::vector<int16_t>& x)
{
    double sum = 0.0;
    for (int16_t v : x)
        sum += double(v) * v;
    return 10.0 * std::log10(sum / double(std::max<size_t>(x.size(), 1)) + 1.0);
}

std::vector<int16_t> Slice(const std::vector<int16_t>& x, long long from, long long count)
{
    from = std::clamp<long long>(from, 0, (long long)x.size());
    count = std::clamp<long long>(count, 0, (long long)x.size() - from);
    return std::vector<int16_t>(x.begin() + from, x.begin() + from + count);
}

class SpeechCall : public e2e::TwoClients
{
protected:
    std::vector<std::string> m_modules;

    bool Pactl(const std::string& arguments, std::string& output)
    {
        return pulse_tap::RunOnHost("pactl -s '" + pulse_tap::Server() + "' " + arguments, output);
    }
    // Each user's microphone and speaker: null sinks of their own.
    void BeforeStart() override
    {
        for (const char* user : {"alice", "bob"})
            for (const char* what : {"mic", "speaker"}) {
                std::string index;
                const bool ran =
                    Pactl("load-module module-null-sink sink_name=" + Sink(user, what) +
                              " rate=48000 sink_properties=device.description=" + Description(user, what),
                          index);
                if (!ran || index.empty() || !std::isdigit(static_cast<unsigned char>(index[0]))) {
                    ADD_FAILURE() << "no sink " << Sink(user, what) << ": " << index;
                    continue;
                }
                m_modules.push_back(index.substr(0, index.find_first_of("\r\n")));
            }
    }
    void BeforeClientStart(const std::string& user) override
    {
        const std::string mic = "Monitor of " + Description(user, "mic"),
                          speaker = Description(user, "speaker");
        WriteProgramText("Input", mic);
        WriteProgramText("InputSP", mic);
        WriteProgramText("Output", speaker);
        WriteProgramText("OutputSP", speaker);
        WriteProgramText("Ring", "BrivoraNullSink");
    }
    void TearDown() override
    {
        e2e::TwoClients::TearDown();
        std::string output;
        for (const std::string& module : m_modules)
            Pactl("unload-module " + module, output);
        // the other flows' programs choose their devices themselves
        const std::string devices = e2e::ProgramKey() + "\\AudioDevices";
        for (const char* name : {"Input", "InputSP", "Output", "OutputSP", "Ring"})
            ::RegDeleteKeyValueA(HKEY_CURRENT_USER, devices.c_str(), name);
    }

    bool CallPicture(e2e::CClient& client, const std::string& name, unsigned timeoutMs)
    {
        std::string why;
        testing_gui::ParkPointer();
        const bool shown = client.WaitForPicture(name, kCallMasks, timeoutMs, why);
        if (!shown && timeoutMs >= kSeenMs)
            ADD_FAILURE() << name << ": " << why;
        return shown;
    }

    // Alice calls Bob and he answers with his Call button.
    void Connect()
    {
        Dial(m_alice, "bob");
        ASSERT_TRUE(ServiceSaw("RELAY type=301 from=alice to=bob")) << m_events;
        ASSERT_TRUE(CallPicture(m_bob, "bob_rung", kSeenMs));
        // a click that only brought Bob's window to the front is given again
        bool answered = false;
        for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
            // greyed, an earlier press answered and only the picture was late
            ASSERT_TRUE(m_bob.ClickControl(IDC_MAIN_OFFHOOK) || attempt > 0);
            answered = CallPicture(m_bob, "bob_in_call", attempt < 2 ? 5000 : kSeenMs);
        }
        ASSERT_TRUE(answered) << "Bob's Call button did not answer";
        ASSERT_TRUE(CallPicture(m_alice, "alice_in_call", kSeenMs));
    }

    // One user says the sentence into the microphone; what both speakers
    // played meanwhile (the other's first).
    void Say(const TUser& user, const std::vector<int16_t>& sentence, pulse_tap::CRecorder& other,
             pulse_tap::CRecorder& own, long long& otherFrom, long long& ownFrom)
    {
        otherFrom = other.Count();
        ownFrom = own.Count();
        pulse_tap::CPlayer player;
        ASSERT_TRUE(player.Start(Sink(user.name, "mic"), sentence, kRate));
        // until the far speaker has had the sentence, the delay and the tail
        const long long until = otherFrom + (long long)sentence.size() + kTailSamples;
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return other.Count() >= until; }, 30000))
            << "the far speaker's recording stopped at " << other.Count() << " of " << until;
    }

    // What Alice's number box holds (asked of its edit field: the system
    // keeps no text of another program's field).
    std::string InfoBoxText()
    {
        HWND edit = ::GetWindow(::GetDlgItem(m_alice.Main(), IDC_MAIN_INFOCOMBO), GW_CHILD);
        char text[256] = {};
        DWORD_PTR got = 0;
        if (!edit || !::SendMessageTimeoutA(edit, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                                            SMTO_ABORTIFHUNG, 2000, &got))
            return "(no answer)";
        return text;
    }
    // A key of Alice's dial pad pressed with a real click; the number box
    // shows it once the window took it. A click the window has not shown
    // yet is never given again: the key would go into the call twice.
    bool PressDialKey(int id, char key, std::string& why)
    {
        const std::string before = InfoBoxText();
        for (int attempt = 0; attempt < 3; ++attempt) {
            HWND button = m_alice.PaneControl(id);
            if (!button || !m_alice.Front()) {
                why = "no key button";
                return false;
            }
            if (InfoBoxText() != before)
                break;
            testing_gui::ClickCentre(button);
            if (testing_gui::PumpUntil([&] { return InfoBoxText() != before; }, 5000))
                break;
        }
        why = "the number box went from \"" + before + "\" to \"" + InfoBoxText() + "\"";
        return InfoBoxText() == before + key;
    }
};

// Alice calls Bob, he answers; she says her sentence, then he says his: each
// arrives at the other's speaker whole, at its level, without gaps, and not
// at the speaker's own. Then Alice presses keys of her dial pad: their tones
// go into the call and multimon-ng hears them in Bob's speaker.
TEST_F(SpeechCall, SpeechBothWaysAndDialPadKeysReachTheOtherSpeaker)
{
    std::string log;
    const std::vector<int16_t> aliceSays = Speak(kAlice, log);
    ASSERT_GT(aliceSays.size(), size_t(kRate)) << log;
    const std::vector<int16_t> bobSays = Speak(kBob, log);
    ASSERT_GT(bobSays.size(), size_t(kRate)) << log;

    ASSERT_NO_FATAL_FAILURE(Connect());
    pulse_tap::CRecorder aliceHears, bobHears;
    ASSERT_TRUE(aliceHears.Start(Sink("alice", "speaker"), kRate)) << aliceHears.Log();
    ASSERT_TRUE(bobHears.Start(Sink("bob", "speaker"), kRate)) << bobHears.Log();

    long long atBob = 0, atAlice = 0, bobFrom = 0, aliceFrom = 0;
    ASSERT_NO_FATAL_FAILURE(Say(kAlice, aliceSays, bobHears, aliceHears, atBob, atAlice));
    ASSERT_NO_FATAL_FAILURE(Say(kBob, bobSays, aliceHears, bobHears, aliceFrom, bobFrom));

    // Alice's dial pad in the call: the keys go in as tones
    ASSERT_TRUE(m_alice.ClickControl(IDC_MAIN_SHOW_DIALPAD));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_alice.PaneControl(kKeyHash) != nullptr; }, kSeenMs))
        << "no dial pad";
    const long long keysFrom = bobHears.Count();
    const std::string keys = "3#70*";
    for (char key : keys) {
        const int id = key == '#' ? kKeyHash : key == '*' ? kKeyStar : kKeyZero + (key - '0');
        std::string why;
        ASSERT_TRUE(PressDialKey(id, key, why)) << key << ": " << why;
    }
    m_alice.Capture("alice_dialpad_in_call");
    const long long keysUntil = bobHears.Count() + 3 * kRate;
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return bobHears.Count() >= keysUntil; }, 30000));
    ASSERT_TRUE(m_alice.ClickControl(IDC_MAIN_ONHOOK));

    const std::vector<int16_t> aliceHeard = aliceHears.Stop(), bobHeard = bobHears.Stop();
    const long long aliceTail = (long long)aliceSays.size() + kTailSamples,
                    bobTail = (long long)bobSays.size() + kTailSamples;
    const TArrival toBob = Compare(aliceSays, Slice(bobHeard, atBob, aliceTail));
    const TArrival toAlice = Compare(bobSays, Slice(aliceHeard, aliceFrom, bobTail));
    printf("Alice to Bob: %s\nBob to Alice: %s\n", toBob.Text().c_str(), toAlice.Text().c_str());
    // each speaker's own sentence stays out of its own speaker
    const double bobLoud = Level(Slice(bobHeard, atBob, aliceTail)),
                 aliceOwn = Level(Slice(aliceHeard, atAlice, aliceTail));
    const double aliceLoud = Level(Slice(aliceHeard, aliceFrom, bobTail)),
                 bobOwn = Level(Slice(bobHeard, bobFrom, bobTail));
    printf("levels: Bob hears %.1f dB (Alice's own %.1f), Alice hears %.1f dB (Bob's own %.1f)\n", bobLoud,
           aliceOwn, aliceLoud, bobOwn);
    for (const auto& [way, arrival] :
         {std::pair{"Alice to Bob", toBob}, std::pair{"Bob to Alice", toAlice}}) {
        SCOPED_TRACE(way);
        // 0.83 to 0.98 as heard (the worst half second 0.3 to 0.96); another
        // sentence gives about 0.4, a half second lost about 0
        EXPECT_GT(arrival.match, 0.7) << arrival.Text();
        EXPECT_GT(arrival.worstMatch, 0.1) << arrival.Text();
        EXPECT_NEAR(arrival.levelDb, 0.0, 6.0) << arrival.Text();
        EXPECT_LE(arrival.longestGapMs, 100) << arrival.Text();
    }
    EXPECT_LT(aliceOwn, bobLoud - 30.0);
    EXPECT_LT(bobOwn, aliceLoud - 30.0);

    const std::string heard =
        pulse_tap::DecodeDtmf(Slice(bobHeard, keysFrom, (long long)bobHeard.size()), log);
    printf("Bob's speaker gave multimon-ng the keys \"%s\"\n", heard.c_str());
    // Every key, in order, nothing else. A loaded machine leaves holes of
    // 10 to 20 ms in the play-out now and then, and a tone cut by one is
    // decoded as its key twice: repeats in a row are merged (the keys
    // pressed have none).
    std::string merged;
    for (char key : heard)
        if (merged.empty() || merged.back() != key)
            merged += key;
    EXPECT_EQ(keys, merged) << log;
    if (heard != keys) {
        const std::vector<int16_t> tones = Slice(bobHeard, keysFrom, (long long)bobHeard.size());
        const std::string path = testing_gui::CaptureFolder() + "\\e2e_bob_heard_keys.raw";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(tones.data(), 2, tones.size(), f);
            std::fclose(f);
        }
        printf("what Bob heard of the keys (8000 Hz, 16 bits): %s\n", path.c_str());
    }
}

} // namespace
