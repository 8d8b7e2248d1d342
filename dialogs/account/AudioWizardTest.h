#pragma once
// The record-and-play-back page's test on the real audio test engine: a fresh
// CAudioTest for every start, its events posted to the page window. Device
// names are turned into numbers at each start, since Windows renumbers
// devices when one comes or goes. GUI thread. Windows only.
#include <windows.h>

#include <memory>
#include <string>

#include "audio/AudioTest.h"
#include "dialogs/account/AudioWizardFlow.h"

class CAudioWizardTest : public audio_wizard::IPageTest
{
public:
    // lock: the kernel's calls lock (null: the test's own); maker as CAudioTest takes it.
    explicit CAudioWizardTest(CEngineLock* lock = nullptr, CAudioTest::EngineMaker maker = nullptr,
                              void* makerContext = nullptr)
        : m_lock(lock), m_maker(maker), m_makerContext(makerContext)
    {
    }
    ~CAudioWizardTest() { Stop(); }
    // The page that receives the events; set before the first start.
    void SetPage(HWND page) { m_page = page; }
    void SetEventTarget(void* page) override { m_page = static_cast<HWND>(page); }

    bool Renew() override;
    void Stop() override;
    void StartRecording(const std::string& input, const std::string& output, int seconds,
                        const char* file) override;
    void StopRecording() override;
    void StartPlayback(const std::string& input, const std::string& output, const char* file) override;
    void StopPlayback() override;
    void StartMicrophone(const std::string& input, const std::string& output) override;
    void StartSound(const std::string& input, const std::string& output) override;
    void ChangeDevices(const std::string& input, const std::string& output) override;

    // Runs on the engine's threads.
    static void EventCallback(void* page, int code, float level);
    // The program's WAVE resource played as the test sound.
    static constexpr unsigned kTestSoundResource = 1035;
    // Where a recording of that name is kept: the user's temporary folder.
    // The current folder is the program's, which an installed program may
    // not write to, and the check would never record there.
    static std::string RecordingPath(const char* file);

private:
    CEngineLock* m_lock;
    CAudioTest::EngineMaker m_maker;
    void* m_makerContext;
    HWND m_page = nullptr;
    std::unique_ptr<CAudioTest> m_test;
};
