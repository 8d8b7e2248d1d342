/*
 * Runs the ringing on a worker thread that StopEvent ends. Start first stops a running worker,
 * then clears the event and begins a new thread. Stop signals and joins it.
 */
#include "p2p/PcSpeakerRinger.h"

#include "foundation/Threads.h"

namespace {

constexpr int kTonesPerBurst = 8;
constexpr DWORD kToneMs = 100;
// Two close frequencies alternating give the warble of a telephone bell.
constexpr DWORD kHighHz = 1000;
constexpr DWORD kLowHz = 970;
constexpr DWORD kPauseMs = 1000;

} // namespace

CPcSpeakerRinger::CPcSpeakerRinger(BeepFunction beep)
    : StopEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)), m_beep(beep)
{
}

CPcSpeakerRinger::~CPcSpeakerRinger()
{
    // The worker uses this object's members, so it must have ended before they are destroyed.
    Stop();
}

void CPcSpeakerRinger::Start()
{
    Stop();
    ResetEvent(StopEvent.Get());
    Thread.Reset(QuvBeginThread(&CPcSpeakerRinger::Run, this));
}

void CPcSpeakerRinger::Stop()
{
    if (!Thread)
        return;
    SetEvent(StopEvent.Get());
    WaitForSingleObject(Thread.Get(), INFINITE);
    Thread.Reset();
}

unsigned __stdcall CPcSpeakerRinger::Run(void* self)
{
    static_cast<CPcSpeakerRinger*>(self)->Ring();
    return 0;
}

void CPcSpeakerRinger::Ring()
{
    for (;;) {
        for (int tone = 0; tone < kTonesPerBurst; ++tone) {
            m_beep(tone % 2 == 0 ? kHighHz : kLowHz, kToneMs);
            // After the eighth tone this test is skipped, because the pause below waits on the
            // same event at once.
            if (tone + 1 < kTonesPerBurst && WaitForSingleObject(StopEvent.Get(), 0) == WAIT_OBJECT_0)
                return;
        }
        if (WaitForSingleObject(StopEvent.Get(), kPauseMs) == WAIT_OBJECT_0)
            return;
    }
}
