/*
 * Connects the engine's calls to one CAudioComputation and turns sample counts into the byte
 * counts the WAVE writer takes. The constructor hands the computation its diagnostic sinks before
 * Init can run. Switch numbers are checked and translated here; numbers out of range change
 * nothing.
 */
#include "audio/EngineProcessing.h"

bool CWaveFileSink::Open(const char* fileName, int channels, int rate)
{
    TWaveFormatEx format{};
    // A channel count other than 2 is treated as 1.
    FillWaveFormat(channels == 2, rate, 16, format);
    return m_writer.Open(fileName, &format);
}

bool CWaveFileSink::WriteInterleaved(const int16_t* left, const int16_t* right, int samples)
{
    return m_writer.WriteInterleaved(left, right, size_t(samples) * sizeof(int16_t));
}

bool CWaveFileSink::WriteMono(const int16_t* samples, int count)
{
    return m_writer.Write(samples, size_t(count) * sizeof(int16_t));
}

CEngineProcessing::CEngineProcessing(bool agc) : m_agc(agc)
{
    TAudioRecorders recorders;
    recorders.micSpeaker = &m_diagnostics[CAudioComputation::eMicSpeaker];
    recorders.ecDtd = &m_diagnostics[CAudioComputation::eEcDtd];
    recorders.ecStates = &m_diagnostics[CAudioComputation::eEcStates];
    recorders.ecPerform = &m_diagnostics[CAudioComputation::eEcPerform];
    m_computation.SetRecorders(recorders);
}

bool CEngineProcessing::Init(IAudioTransport* transport, int rate, int frameBytes, const char* microphone,
                             const std::string& deviceKey)
{
    m_computation.SetEchoControl(m_echo);
    // Gain control needs both the constructor's flag and UseGainControl's, which is read only
    // here: a later change waits for the next Init.
    return m_computation.Init(transport, rate, frameBytes, microphone, CString(deviceKey.c_str()),
                              m_agc && m_gainControl);
}

void CEngineProcessing::ChangeDevice(const std::string& deviceKey)
{
    m_computation.ChangeDevice(CString(deviceKey.c_str()));
}

void CEngineProcessing::SetProcessingFlag(bool on)
{
    m_echo = on;
    m_computation.SetEchoControl(on);
}

void CEngineProcessing::SetVadOption(int which, bool on)
{
    // Switches 0 to 2 become options 1 to 3, so option 0 cannot be reached this way.
    if (which >= 0 && which < 3)
        m_computation.SetEchoOption(which + 1, on);
}

bool CEngineProcessing::GetVadOption(int which)
{
    return which >= 0 && which < 3 && m_computation.GetEchoOption(which + 1);
}

bool CEngineProcessing::StartRecordingToFile(const char* fileName)
{
    return m_computation.StartCallRecording(fileName);
}

void CEngineProcessing::SetRecording(int which, bool on, const char* fileName)
{
    // The range test comes first: 4 and 5 both reach the detectors only while eDiagnosticCount is
    // at most 4.
    if (which >= 0 && which < CAudioComputation::eDiagnosticCount)
        m_computation.SetDiagnosticRecording(which, on, fileName);
    else if (which == 4)
        m_computation.SetMicVadRecording(on, fileName);
    else if (which == 5)
        m_computation.SetSpkVadRecording(on, fileName);
}
