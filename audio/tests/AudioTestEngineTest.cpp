/*
 * Runs CAudioTest against a fake engine and a fake clock, so playback, recording, failures and
 * shutdown can be checked without audio devices. Rig passes in a maker for the engine and a tick
 * source. Calls from CAudioTest land in FakeEngine, which writes them to the Journal as text,
 * while result codes come back through OnCode into the same Journal. The tests play the engine's
 * part by calling Event and Frame, and move time on with Advance. Codes can arrive from the timer
 * thread, so Journal access goes through its lock while a test is running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioTest.h"
#include "audio/WaveFile.h"

namespace {

// What the fake engine was asked, in order, shared with the test.
struct Journal
{
    // Guards all three vectors. Codes and values are pushed together under one hold, so values[i]
    // belongs to codes[i].
    std::mutex lock;
    std::vector<std::string> calls;
    std::vector<int> codes;
    std::vector<float> values;
    void Call(const std::string& c)
    {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(c);
    }
    bool Has(const std::string& c)
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::string& x : calls) {
            if (x == c) {
                return true;
            }
        }
        return false;
    }
    // Hands out a copy made under the lock, so the caller can walk it while the timer thread goes
    // on adding codes.
    std::vector<int> Codes()
    {
        std::lock_guard<std::mutex> hold(lock);
        return codes;
    }
    // Takes no lock itself, because Codes() does and a std::mutex can't be locked twice by one
    // thread. For the same reason it must not be called with the lock held.
    int Count(int code)
    {
        int n = 0;
        for (int c : Codes()) {
            n += c == code;
        }
        return n;
    }
};

class FakeEngine : public IAudioTestEngine
{
public:
    explicit FakeEngine(Journal& j, bool failInit) : m_j(j), m_failInit(failInit) {}
    // Leaves a mark when the engine is destroyed, so the journal has to outlive the engine.
    ~FakeEngine() override { m_j.Call("deleted"); }
    bool IsInitialized() const override { return m_initialized; }
    bool Init(CQuvBase*, CEngineLock*, int input, int output, void* user, EventCallback events,
              FrameCallback frames) override
    {
        m_j.Call("Init " + std::to_string(input) + " " + std::to_string(output));
        // The callbacks are kept even when Init is told to fail. Event and Frame call through them
        // unchecked, so Init must have run first.
        m_user = user;
        m_events = events;
        m_frames = frames;
        m_initialized = !m_failInit;
        return m_initialized;
    }
    bool IsStartFailed() const override { return false; }
    bool Start(int kind, void*) override
    {
        m_j.Call("Start " + std::to_string(kind));
        return true;
    }
    void Stop() override { m_j.Call("Stop"); }
    bool ChangeDevice(int input, int output) override
    {
        m_j.Call("ChangeDevice " + std::to_string(input) + " " + std::to_string(output));
        return true;
    }
    void WriteFrame(const uint8_t*, int length, uint16_t sequence) override
    {
        m_j.Call("WriteFrame " + std::to_string(length) + " " + std::to_string(sequence));
    }
    void SetRunning(bool on) override { m_j.Call(on ? "SpeakerSilent" : "SpeakerHeard"); }
    void SetSpeakerMute(bool) override {}
    void SetProcessingFlag(bool) override {}
    void SetVadOption(int, bool) override {}
    int InsertSound(const int16_t*, int count, int rate, bool loop, int mode) override
    {
        m_j.Call("InsertSound " + std::to_string(count) + " " + std::to_string(rate) + " " +
                 std::to_string(int(loop)) + " " + std::to_string(mode));
        return 0;
    }
    void StopSound() override { m_j.Call("StopSound"); }
    bool StartRecordingToFile(const char* name) override
    {
        m_j.Call(std::string("Record ") + name);
        return true;
    }
    void StopRecordingToFile() override { m_j.Call("StopRecord"); }
    // Four different values, so that a reported level shows which of the four outputs it was taken
    // from.
    void GetLevels(float& a, float& b, float& c, float& d) override
    {
        a = 0.1f;
        b = 0.2f;
        c = 0.3f;
        d = 0.4f;
    }

    // The engine's threads.
    void Event(int type) { m_events(m_user, type, 0); }
    // Delivers 160 zero bytes on the calling thread, so whatever the callback does is in the
    // journal when this returns.
    void Frame()
    {
        const uint8_t frame[160] = {};
        m_frames(m_user, frame, 160);
    }

private:
    Journal& m_j;
    bool m_failInit;
    bool m_initialized = false;
    void* m_user = nullptr;
    EventCallback m_events = nullptr;
    FrameCallback m_frames = nullptr;
};

struct Rig
{
    Journal journal;
    // Atomic because the test thread moves it on while the timer thread reads it.
    std::atomic<uint32_t> now{1000};
    // Read at the moment Make builds an engine. The constructor has already built one with false,
    // so a test that sets this must call Initialize again to get a failing engine.
    bool failInit = false;
    // The engine made last, not owned here: it dangles once CAudioTest has destroyed that engine.
    FakeEngine* engine = nullptr;
    // Declared last so that it is destroyed first: its callbacks and the engine's destructor still
    // write to the journal and read the clock above.
    CAudioTest test{&Make, this};

    Rig()
    {
        test.Timers().SetTickSource(&Tick, this);
        test.Initialize(nullptr, nullptr, &OnCode, this);
    }
    static std::unique_ptr<IAudioTestEngine> Make(void* self)
    {
        Rig& r = *static_cast<Rig*>(self);
        auto e = std::make_unique<FakeEngine>(r.journal, r.failInit);
        // The plain pointer has to be taken before the return hands ownership to the caller.
        r.engine = e.get();
        return e;
    }
    static uint32_t Tick(void* self) { return static_cast<Rig*>(self)->now.load(); }
    // Locks the journal directly, to add code and value as one step. A test must therefore not
    // hold that lock while it calls into CAudioTest.
    static void OnCode(void* self, int code, float value)
    {
        Rig& r = *static_cast<Rig*>(self);
        std::lock_guard<std::mutex> hold(r.journal.lock);
        r.journal.codes.push_back(code);
        r.journal.values.push_back(value);
    }
    // Moves the timers' clock on and waits until `code` has been reported `count` times.
    bool Advance(uint32_t ms, int code = -1, int count = 1)
    {
        // Goes in steps of 50 with a short real sleep after each, giving the timer thread a chance
        // to see the times between. The total is rounded up to a whole step: 300 takes 6 steps,
        // 120 would take 3 and move the clock by 150.
        for (uint32_t step = 0; step < ms; step += 50) {
            now += 50;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The timer thread sleeps on real time between its looks at the clock.
        for (int i = 0; i < 2000; ++i) {
            // The default code of -1 returns here at once, so such a call only moves the clock.
            // Otherwise the count covers everything since the rig was built, not just this call.
            if (code < 0 || journal.Count(code) >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

std::string SoundFile()
{
    const std::string path = (std::filesystem::temp_directory_path() / "brivora-audiotest.wav").string();
    // One second of sound: 8000 samples at 8000 a second, 16000 bytes when written. The caller
    // removes the file.
    std::vector<int16_t> samples(8000, 1000);
    TWaveFormatEx format;
    FillWaveFormat(false, 8000, 16, format);
    WriteWaveFile(path.c_str(), &format, samples.data(), samples.size() * 2);
    return path;
}

TEST(AudioTest, PlaybackReportsLevelsThenItsEnd)
{
    Rig rig;
    const std::string file = SoundFile();
    rig.test.StartPlaybackOfFile(3, 4, true, file.c_str());
    EXPECT_STREQ("TestingOutputDevice", rig.test.StateName());
    EXPECT_TRUE(rig.journal.Has("Init 3 4"));
    EXPECT_TRUE(rig.journal.Has("Start 1"));
    EXPECT_TRUE(rig.journal.Has("InsertSound 8000 8000 1 2"));
    ASSERT_TRUE(rig.Advance(300, CAudioTest::kSpeakerLevel, 3));
    {
        // Held only for this block, since the timer thread may still be adding values and Has()
        // below needs the lock itself.
        std::lock_guard<std::mutex> hold(rig.journal.lock);
        EXPECT_FLOAT_EQ(0.4f, rig.journal.values.front()); // the speaker level
    }
    rig.engine->Frame();
    rig.engine->Frame();
    EXPECT_TRUE(rig.journal.Has("WriteFrame 160 1")); // fed back in sequence
    rig.test.StartInputTest(1, 2);                    // ignored while a test runs
    rig.test.StopInputTest();                         // ignored too
    // The result is checked straight away without waiting, so the end has to be handled within
    // this call.
    rig.engine->Event(1);
    EXPECT_EQ(CAudioTest::kPlaybackFinished, rig.journal.Codes().back());
    EXPECT_STREQ("Null", rig.test.StateName());
    EXPECT_TRUE(rig.journal.Has("Stop"));
    EXPECT_EQ(0, rig.journal.Count(CAudioTest::kInputTestAborted));

    // A second playback on the same object, this time stopped by hand, has to end as aborted
    // rather than finished.
    rig.test.StartPlaybackOfFile(3, 4, false, file.c_str());
    rig.test.StopOutputTest();
    EXPECT_EQ(CAudioTest::kPlaybackAborted, rig.journal.Codes().back());
    EXPECT_TRUE(rig.journal.Has("StopSound"));
    std::filesystem::remove(file);
}

TEST(AudioTest, RecordingsEndByTheClockByStopOrAtOnceWithoutAFile)
{
    Rig rig;
    rig.test.StartInputTestToFile(1, 2, 10, "AT_Recording.wav");
    EXPECT_TRUE(rig.journal.Has("Record AT_Recording.wav"));
    ASSERT_TRUE(rig.Advance(10000, CAudioTest::kRecordingToFileFinished));
    // A lower bound, not an exact count, because the timer thread looks at the clock at its own
    // pace: 90 reports in 10000 ms is one in about 111 ms.
    EXPECT_GE(rig.journal.Count(CAudioTest::kMicrophoneLevel), 90);
    EXPECT_TRUE(rig.journal.Has("StopRecord"));
    EXPECT_STREQ("Null", rig.test.StateName());

    Rig stopped;
    stopped.test.StartInputTestToFile(1, 2, 10, "AT_Recording.wav");
    // Stops well short of the 10 seconds asked for, so it is the stop and not the clock that ends
    // the recording.
    ASSERT_TRUE(stopped.Advance(500, CAudioTest::kMicrophoneLevel, 4));
    stopped.test.StopInputTest();
    EXPECT_EQ(CAudioTest::kRecordingToFileAborted, stopped.journal.Codes().back());
    EXPECT_TRUE(stopped.journal.Has("StopRecord"));

    // No file name: reported, and the engine and the level timer it started stop with it.
    Rig nameless;
    nameless.test.StartInputTestToFile(1, 2, 10, "");
    // Compares the whole list, so a second code of any kind would fail too.
    EXPECT_EQ((std::vector<int>{CAudioTest::kNoFileName}), nameless.journal.Codes());
    EXPECT_TRUE(nameless.journal.Has("Stop"));
    nameless.Advance(1000);
    EXPECT_EQ(0, nameless.journal.Count(CAudioTest::kMicrophoneLevel));
}

TEST(AudioTest, FailuresDevicesAndShutdown)
{
    Rig rig;
    rig.test.StartOutputTest(1, 2, false, 0); // no resource, no file
    EXPECT_EQ(CAudioTest::kLoadFailed, rig.journal.Codes().back());

    Rig failing;
    failing.failInit = true;
    failing.test.Initialize(nullptr, nullptr, &Rig::OnCode, &failing); // a fresh engine that cannot start
    failing.test.StartInputTest(1, 2);
    EXPECT_EQ(CAudioTest::kEngineFailed, failing.journal.Codes().back());
    EXPECT_STREQ("Null", failing.test.StateName());

    rig.test.StartInputTest(1, 2);
    rig.test.SetAudioDevices(1, 2);
    EXPECT_FALSE(rig.journal.Has("ChangeDevice 1 5"));
    rig.test.SetAudioDevices(1, 5);
    EXPECT_TRUE(rig.journal.Has("ChangeDevice 1 5"));
    // Shutdown during the input test reports its end before the engine goes.
    EXPECT_TRUE(rig.test.Shutdown());
    std::vector<std::string> calls = rig.journal.calls;
    // The last entry, so the engine is destroyed within Shutdown and is asked for nothing
    // afterwards.
    ASSERT_EQ("deleted", calls.back());
    EXPECT_EQ(CAudioTest::kInputTestAborted, rig.journal.Codes().back());

    CAudioTest never;
    never.StartInputTest(1, 2); // not initialised: nothing to report to, nothing happens
    EXPECT_FALSE(never.Shutdown());
}

TEST(AudioTest, StatesOutliveEveryTestUsingThem)
{
    // On the heap, so that it can be destroyed in the middle of its own input test while the
    // second rig's test is still running.
    auto first = std::make_unique<Rig>();
    Rig second;
    first->test.StartInputTest(1, 2);
    second.test.StartInputTest(1, 2);
    first.reset(); // the wizard leaves a page while another page's test runs
    second.test.StopInputTest();
    EXPECT_EQ(CAudioTest::kInputTestAborted, second.journal.Codes().back());
    EXPECT_STREQ("Null", second.test.StateName());
}

} // namespace
