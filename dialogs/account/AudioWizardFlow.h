#pragma once
// The audio set-up wizard without its windows: which device a list shows,
// the record-and-play-back page's counting, and the order in which the host
// stops and starts its pages' tests. The pages and the host wrap these, so
// the rules are tested as tables on any build. GUI thread only. Portable.
#include <string>
#include <vector>

namespace audio_wizard {

constexpr float kMeterFloor = -70.0f;
constexpr const char* kRecordingFile = "AT_Recording.wav";

// The test engine's codes that end whatever test is running (2..17 except
// the two level reports); anything outside 2..17 is ignored.
bool EndsTest(int code);
bool IsKnownCode(int code);

// The entry a list shows for a stored name: the name itself, else the first
// device with "headset" in any case, else the first device; the stored name
// follows the choice. -1 with the name untouched when there is no device.
int ChooseDevice(const std::vector<std::string>& names, std::string& stored);

// What a testing page needs of its audio test: a fresh test for every start
// (the old one is shut down first), addressed by device names.
class IPageTest
{
public:
    // False when the new test could not be initialised; it is then never started.
    virtual bool Renew() = 0;
    // Where the test's events go (the page window), once it exists.
    virtual void SetEventTarget(void* /*page*/) {}
    virtual void Stop() = 0;
    virtual void StartRecording(const std::string& input, const std::string& output, int seconds,
                                const char* file) = 0;
    virtual void StopRecording() = 0;
    virtual void StartPlayback(const std::string& input, const std::string& output, const char* file) = 0;
    virtual void StopPlayback() = 0;
    // The microphone heard on the output (muted when there is none).
    virtual void StartMicrophone(const std::string& input, const std::string& output) = 0;
    // The built-in test sound on the output.
    virtual void StartSound(const std::string& input, const std::string& output) = 0;
    // A running test moves to these devices.
    virtual void ChangeDevices(const std::string& input, const std::string& output) = 0;

protected:
    ~IPageTest() = default;
};

// The record-and-play-back page: its buttons, meter, progress bar and the
// seconds it shows.
class CVerifyPage
{
public:
    explicit CVerifyPage(IPageTest& test) : m_test(test) {}

    void SetRecordingLength(int seconds) { m_seconds = seconds; }
    void SetDevices(const std::string& microphone, const std::string& speaker)
    {
        m_microphone = microphone;
        m_speaker = speaker;
    }
    void Prepare();
    void ToggleRecording(bool byUser);
    void TogglePlayback(bool byUser);
    void OnEvent(int code, float level);
    // The page is left or closed.
    void Stop();

    // Progress bar position for a count of 100 ms steps.
    int Progress(int tenths) const;
    // The seconds the page shows, or a negative value when it shows none.
    double ShownSeconds() const;

    int m_seconds = 10;
    std::string m_microphone, m_speaker;
    bool m_recording = false, m_playing = false;
    bool m_recordEnabled = true, m_playEnabled = false;
    bool m_initialised = false;
    bool m_statusShown = false;
    int m_recordedTenths = 0, m_playingTenths = 0;
    int m_progress = 0;
    float m_meter = kMeterFloor;
    unsigned m_status = 0;          // string id: 822 recording, 823 playing, 832 stopped
    unsigned m_recordLabel = 833;   // 833 "Record", 832 "Stop"
    unsigned m_playLabel = 834;     // 834 "Play", 832 "Stop"
    bool m_stoppedPlayback = false; // a play-back that ended by itself shows 0.00

private:
    IPageTest& m_test;
};

// The host's view of its five pages.
class IAudioPages
{
public:
    virtual void StopSpeakerPage() = 0;
    virtual void StopMicrophonePage() = 0;
    virtual void StopVerifyPage() = 0;
    virtual void SetSpeakerDevices(const std::string& input, const std::string& output,
                                   const std::string& ring) = 0;
    virtual void SetMicrophoneDevices(const std::string& input, const std::string& output) = 0;
    virtual void SetVerifyDevices(const std::string& microphone, const std::string& speaker) = 0;
    virtual void ActivateSpeakerPage() = 0;
    virtual void ActivateMicrophonePage() = 0;
    virtual void ActivateVerifyPage() = 0;
    virtual void SetFinishHint(unsigned stringId) = 0;
    // The choices the pages hold now.
    virtual std::string ChosenMicrophone() = 0;
    virtual std::string ChosenSpeaker() = 0;
    virtual std::string ChosenRing() = 0;
    virtual void ShowPage(int from, int to, bool backEnabled, unsigned nextTextId) = 0;

protected:
    ~IAudioPages() = default;
};

enum Page
{
    kWelcome,
    kSpeaker,
    kMicrophone,
    kVerify,
    kFinish,
    kPageCount
};

// The header text of each page.
unsigned HeaderStringId(int page);

class CAudioWizardFlow
{
public:
    explicit CAudioWizardFlow(IAudioPages& pages) : m_pages(pages) {}

    void SetDevices(const std::string& input, const std::string& output, const std::string& ring)
    {
        m_input = input;
        m_output = output;
        m_ring = ring;
    }
    void Select(int page);
    // True when the wizard is done (Next on the last page).
    bool Next();
    void Back();
    int Current() const { return m_current; }

    // The names the owner reads back; they change only on the last page.
    std::string m_input, m_output, m_ring;

private:
    IAudioPages& m_pages;
    int m_current = -1;
};

} // namespace audio_wizard
