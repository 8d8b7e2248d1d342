# The engine facade, the voice transport, the local conference mixer and the
# session volume holder.
list(APPEND VOICE_SOURCES EndpointVolume.cpp)
list(APPEND VOICE_TEST_SOURCES tests/EndpointVolumeTest.cpp)
list(APPEND VOICE_SOURCES FrameAdder.cpp FrameSizeCheck.cpp ConferenceResampler.cpp ConferenceSpeaker.cpp
  ConferenceStreams.cpp Conferencer.cpp ReadRateEstimator.cpp)
list(APPEND VOICE_TEST_SOURCES tests/ConferencerTest.cpp tests/ConferenceSpeakerTest.cpp)
list(APPEND VOICE_SOURCES VoipTransport.cpp VoiceEngine.cpp)
list(APPEND VOICE_TEST_SOURCES tests/VoipTransportTest.cpp tests/VoiceEngineTest.cpp
  tests/SpeechPathTest.cpp tests/ConferenceCallTest.cpp)
