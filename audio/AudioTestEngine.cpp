/*
 * Lets an audio test drive a voice engine through the IAudioTestEngine interface.
 * MakeVoiceTestEngine returns the adapter as that interface, and its calls are passed on to the
 * one engine it owns, so running state lives in the engine and not here. Init is the exception to
 * plain forwarding, since it adds the session GUID, an empty configuration and some fixed
 * arguments.
 */
#include "audio/AudioTest.h"
#include "voice/VoiceEngine.h"

namespace {

class CVoiceTestEngine final : public IAudioTestEngine
{
public:
    // Only the pointer is kept, and it is first used in Init, so the GUID's bytes must still be
    // there when Init runs.
    explicit CVoiceTestEngine(const uint8_t* sessionGuid) : m_session(sessionGuid) {}

    bool IsInitialized() const override { return m_engine.IsInitialized(); }
    bool Init(CQuvBase* log, CEngineLock* lock, int input, int output, void* user, EventCallback events,
              FrameCallback frames) override
    {
        // No stored configuration: what the test measures is never kept.
        return m_engine.Init(log, lock, m_session, "", 0, 0, input, output, user, events, frames, true);
    }
    // Constant, the engine is not asked: a caller learns about a failed start from the result of
    // Start.
    bool IsStartFailed() const override { return false; }
    bool Start(int kind, void* user) override { return m_engine.Start(kind, user); }
    void Stop() override { m_engine.Stop(); }
    bool ChangeDevice(int input, int output) override { return m_engine.ChangeDevice(input, output); }
    void WriteFrame(const uint8_t* frame, int length, uint16_t sequence) override
    {
        m_engine.WriteFrame(frame, length, sequence);
    }
    void SetRunning(bool on) override { m_engine.SetRunning(on); }
    void SetSpeakerMute(bool on) override { m_engine.SetSpeakerMute(on); }
    void SetProcessingFlag(bool on) override { m_engine.SetProcessingFlag(on); }
    void SetVadOption(int which, bool on) override { m_engine.SetVadOption(which, on); }
    int InsertSound(const int16_t* samples, int count, int rate, bool loop, int mode) override
    {
        // The engine takes the loop choice as a number.
        return m_engine.InsertSound(samples, count, rate, loop ? 1 : 0, mode);
    }
    void StopSound() override { m_engine.StopSound(); }
    bool StartRecordingToFile(const char* name) override { return m_engine.StartRecordingToFile(name); }
    void StopRecordingToFile() override { m_engine.StopRecordingToFile(); }
    void GetLevels(float& a, float& b, float& c, float& d) override { m_engine.GetLevels(a, b, c, d); }

private:
    const uint8_t* m_session;
    CVoiceEngine m_engine;
};

} // namespace

std::unique_ptr<IAudioTestEngine> MakeVoiceTestEngine(const uint8_t* sessionGuid)
{
    return std::make_unique<CVoiceTestEngine>(sessionGuid);
}
