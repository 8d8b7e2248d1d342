/*
 * Drives one CAudioTest at a time for the wizard page. Renew has to come first: it replaces
 * m_test, and the start and stop calls do nothing while that pointer is null. Each start looks its
 * devices up by name, with 1 for the input and 2 for the output, and recording and playback find
 * the same file because both go through RecordingPath. Events travel the other way, through
 * EventCallback to the page window.
 */
#include "dialogs/account/AudioWizardTest.h"

#include "audio/AudioDeviceList.h"
#include "dialogs/account/AudioWizardDlg.h"

void CAudioWizardTest::EventCallback(void* page, int code, float level)
{
    PostAudioTestEvent(static_cast<HWND>(page), code, level);
}

bool CAudioWizardTest::Renew()
{
    // The old test is shut down before its successor is built, so two tests never run side by
    // side. After a failed Initialize m_test still points at the new object, so callers must heed
    // the result.
    Stop();
    m_test = std::make_unique<CAudioTest>(m_maker, m_makerContext);
    return m_test->Initialize(nullptr, m_lock, &CAudioWizardTest::EventCallback, m_page);
}

void CAudioWizardTest::Stop()
{
    if (m_test != nullptr) {
        m_test->Shutdown();
        m_test.reset();
    }
}

void CAudioWizardTest::StartRecording(const std::string& input, const std::string& output, int seconds,
                                      const char* file)
{
    if (m_test == nullptr)
        return;
    std::string in = input, out = output;
    m_test->StartInputTestToFile(CAudioDevice::GetDeviceId(1, in), CAudioDevice::GetDeviceId(2, out), seconds,
                                 RecordingPath(file).c_str());
}

void CAudioWizardTest::StopRecording()
{
    if (m_test != nullptr)
        m_test->StopInputTest();
}

void CAudioWizardTest::StartPlayback(const std::string& input, const std::string& output, const char* file)
{
    if (m_test == nullptr)
        return;
    std::string in = input, out = output;
    m_test->StartPlaybackOfFile(CAudioDevice::GetDeviceId(1, in), CAudioDevice::GetDeviceId(2, out), false,
                                RecordingPath(file).c_str());
}

std::string CAudioWizardTest::RecordingPath(const char* file)
{
    const std::string name = file != nullptr ? file : "";
    char folder[MAX_PATH + 1] = {};
    // The returned length leaves out the terminating null and the path ends in a backslash, so the
    // name can simply be appended. Zero means failure, and a length above MAX_PATH means the
    // buffer was too small.
    const DWORD length = ::GetTempPathA(MAX_PATH, folder);
    // a name with a folder of its own, or no temporary folder: as given
    if (name.empty() || name.find_first_of("\\/:") != std::string::npos || length == 0 || length > MAX_PATH)
        return name;
    return std::string(folder, length) + name;
}

void CAudioWizardTest::StopPlayback()
{
    if (m_test != nullptr)
        m_test->StopOutputTest();
}

void CAudioWizardTest::StartMicrophone(const std::string& input, const std::string& output)
{
    if (m_test == nullptr)
        return;
    std::string in = input, out = output;
    const int inputId = CAudioDevice::GetDeviceId(1, in);
    // without a speaker the input device stands in for it, and nothing is heard
    const int outputId = output.empty() ? inputId : CAudioDevice::GetDeviceId(2, out);
    m_test->SetAudioDevices(inputId, outputId);
    m_test->StartInputTest(inputId, outputId);
    // False is passed when a speaker was named, so the mute state is set either way.
    m_test->MuteSpeaker(output.empty());
}

void CAudioWizardTest::StartSound(const std::string& input, const std::string& output)
{
    if (m_test == nullptr)
        return;
    std::string in = input, out = output;
    const int inputId = CAudioDevice::GetDeviceId(1, in), outputId = CAudioDevice::GetDeviceId(2, out);
    m_test->SetAudioDevices(inputId, outputId);
    m_test->StartOutputTest(inputId, outputId, false, kTestSoundResource);
}

void CAudioWizardTest::ChangeDevices(const std::string& input, const std::string& output)
{
    // A non-null m_test isn't enough here, since it is also left behind by a failed Renew.
    if (m_test == nullptr || !m_test->IsInitialized())
        return;
    std::string in = input, out = output;
    m_test->SetAudioDevices(CAudioDevice::GetDeviceId(1, in), CAudioDevice::GetDeviceId(2, out));
}
