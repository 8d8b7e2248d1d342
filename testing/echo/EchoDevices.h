#pragma once
// The sound devices of one echo-test call: no sound card, only the call's
// tape. The speaker hands what the caller says to the tape and plays it out
// in real time (so the engine's jitter buffer paces itself as on a card); the
// microphone delivers a 20 ms frame of the tape's answer on a thread of its
// own, holding the call's lock for each frame as the capture devices do.
// One factory per call, made before the call and kept until its slot ends.
#include "testing/echo/EchoTape.h"
#include "voice/VoiceDevices.h"

class CEchoDevices final : public IVoiceDeviceFactory
{
public:
    explicit CEchoDevices(const TEchoTiming& timing) : tape(timing) {}

    bool DeviceName(int kind, int id, std::string& name) override;
    std::unique_ptr<IVoiceMicrophone> CreateMicrophone() override;
    std::unique_ptr<IVoiceSpeaker> CreateSpeaker() override;
    void RegisterEngine(int, CQuvBase*) override {}
    void UnregisterEngine(int) override {}

    CEchoTape tape;
};
