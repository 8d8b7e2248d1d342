/*
 * Holds the wizard's decisions without touching a window: which device a list shows, how the
 * record-and-play-back page changes state, and how the host moves between pages. In CVerifyPage
 * both toggles and the engine events handled by OnEvent work on the same flags and counters, and
 * an event that ends a test goes back through the toggle with byUser false. A start there runs
 * Stop, then Renew, and calls the engine only if Renew succeeded. CAudioWizardFlow reaches its
 * pages through IAudioPages and keeps the chosen names.
 */
#include "dialogs/account/AudioWizardFlow.h"

#include <algorithm>
#include <cctype>

namespace audio_wizard {

bool IsKnownCode(int code)
{
    return code >= 2 && code <= 17;
}

bool EndsTest(int code)
{
    return IsKnownCode(code) && code != 11 && code != 12;
}

namespace {

bool HasHeadset(const std::string& name)
{
    std::string lower(name);
    // The unsigned char parameter matters: tolower has undefined behaviour for negative values,
    // which non-ASCII bytes in a device name can give.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("headset") != std::string::npos;
}

} // namespace

int ChooseDevice(const std::vector<std::string>& names, std::string& stored)
{
    if (names.empty())
        return -1;
    auto exact = std::find(names.begin(), names.end(), stored);
    if (exact != names.end())
        return static_cast<int>(exact - names.begin());
    auto headset = std::find_if(names.begin(), names.end(), HasHeadset);
    // With names "Line In" and "USB Headset" and an unlisted stored name, this gives 1 and stored
    // becomes "USB Headset". The exact match above is case-sensitive.
    int index = headset != names.end() ? static_cast<int>(headset - names.begin()) : 0;
    stored = names[index];
    return index;
}

int CVerifyPage::Progress(int tenths) const
{
    // A zero length would divide by zero; such a recording has nothing to show.
    return m_seconds > 0 ? tenths * 10 / m_seconds : 0;
}

double CVerifyPage::ShownSeconds() const
{
    if (m_recording)
        return m_recordedTenths / 10.0;
    if (m_playing)
        return m_playingTenths / 10.0;
    if (m_stoppedPlayback)
        return 0.0;
    return -1.0;
}

void CVerifyPage::Prepare()
{
    m_playEnabled = false;
    m_recordEnabled = true;
    m_recordedTenths = m_playingTenths = 0;
    m_recording = m_playing = false;
    m_stoppedPlayback = false;
    m_recordLabel = 833;
    m_playLabel = 834;
    m_test.Stop();
    m_initialised = m_test.Renew();
    m_meter = kMeterFloor;
    m_progress = 0;
}

void CVerifyPage::Stop()
{
    m_test.Stop();
}

void CVerifyPage::ToggleRecording(bool byUser)
{
    if (!m_recording) {
        m_test.Stop();
        m_initialised = m_test.Renew();
        m_status = 822;
        m_statusShown = true;
        m_stoppedPlayback = false;
        m_recording = true;
        m_playEnabled = false;
        m_recordLabel = 832;
        m_meter = kMeterFloor;
        m_progress = 0;
        m_recordedTenths = 0;
        // The flags and labels above change even when Renew failed; only the engine call is
        // skipped.
        if (m_initialised)
            m_test.StartRecording(m_microphone, m_speaker, m_seconds, kRecordingFile);
        return;
    }
    m_status = 832;
    // With byUser false the engine has already reported the end, so it is not told to stop again.
    if (byUser && m_initialised)
        m_test.StopRecording();
    m_recording = false;
    m_recordLabel = 833;
    m_playEnabled = true;
}

void CVerifyPage::TogglePlayback(bool byUser)
{
    if (!m_playing) {
        m_status = 823;
        m_statusShown = true;
        m_stoppedPlayback = false;
        m_test.Stop();
        m_initialised = m_test.Renew();
        m_playing = true;
        m_recordEnabled = false;
        m_playLabel = 832;
        m_meter = kMeterFloor;
        // Play-back counts down from what was recorded: 42 tenths at a length of 10 start the bar
        // at 42 and the display at 4.2 seconds.
        m_progress = Progress(m_recordedTenths);
        m_playingTenths = m_recordedTenths;
        if (m_initialised)
            m_test.StartPlayback(m_microphone, m_speaker, kRecordingFile);
        return;
    }
    m_status = 832;
    if (byUser) {
        if (m_initialised)
            m_test.StopPlayback();
    } else {
        m_stoppedPlayback = true;
    }
    m_playing = false;
    m_playLabel = 834;
    m_recordEnabled = true;
}

void CVerifyPage::OnEvent(int code, float level)
{
    switch (code) {
    case 5:
    case 6:
    case 7:
        // The guard is needed because the toggle would start a new recording if none were running.
        if (m_recording)
            ToggleRecording(false);
        m_meter = kMeterFloor;
        break;
    case 11:
        if (m_recording) {
            m_meter = level;
            // Time is counted in level reports, not read from a clock: ten of them make 1.0
            // second.
            ++m_recordedTenths;
            m_progress = Progress(m_recordedTenths);
        }
        break;
    case 12:
        if (m_playing) {
            m_meter = level;
            // A play-back running past its recording stops counting at zero.
            if (m_playingTenths > 0)
                --m_playingTenths;
            m_progress = Progress(m_playingTenths);
        }
        break;
    case 13:
    case 14:
    case 15:
        m_playingTenths = 0;
        m_meter = kMeterFloor;
        m_progress = 0;
        if (m_playing)
            TogglePlayback(false);
        break;
    default:
        if (IsKnownCode(code))
            m_meter = kMeterFloor;
        break;
    }
}

unsigned HeaderStringId(int page)
{
    return page >= 0 && page < kPageCount ? 838u + page : 838u;
}

void CAudioWizardFlow::Select(int page)
{
    if (page < 0 || page >= kPageCount)
        return;
    // This is -1 on the first selection, so ShowPage must accept a from that is no page.
    int from = m_current;
    m_current = page;
    switch (page) {
    case kWelcome:
        m_pages.StopSpeakerPage();
        break;
    case kSpeaker:
        // The names go in before the page is activated, because activation fills its lists.
        m_pages.SetSpeakerDevices(m_input, m_output, m_ring);
        m_pages.StopMicrophonePage();
        m_pages.ActivateSpeakerPage();
        break;
    case kMicrophone:
        m_pages.StopSpeakerPage();
        m_pages.StopVerifyPage();
        m_pages.SetMicrophoneDevices(m_input, m_output);
        m_pages.ActivateMicrophonePage();
        break;
    case kVerify:
        m_pages.StopMicrophonePage();
        // The pages are asked directly, since m_input and m_output take the user's choices only at
        // kFinish.
        m_pages.SetVerifyDevices(m_pages.ChosenMicrophone(), m_pages.ChosenSpeaker());
        m_pages.ActivateVerifyPage();
        break;
    case kFinish:
        m_pages.SetFinishHint(825);
        m_pages.StopVerifyPage();
        m_output = m_pages.ChosenSpeaker();
        m_ring = m_pages.ChosenRing();
        m_input = m_pages.ChosenMicrophone();
        break;
    }
    m_pages.ShowPage(from, page, page != kWelcome, page == kFinish ? 843u : 844u);
}

bool CAudioWizardFlow::Next()
{
    if (m_current == kFinish)
        return true;
    Select(m_current + 1);
    return false;
}

void CAudioWizardFlow::Back()
{
    // Does nothing on the welcome page, or before a page has been selected.
    if (m_current > kWelcome)
        Select(m_current - 1);
}

} // namespace audio_wizard
