# The engine's clock, event thread, jitter buffer, loss concealment and time
# stretching.
list(APPEND VOICE_SOURCES
  EngineLog.cpp MilliClock.cpp EngineLock.cpp CallbackEvents.cpp
  PacketWsola.cpp Concealment.cpp PacketHistory.cpp DelayEstimate.cpp LossMeter.cpp JitterPolicy.cpp
  JitterBuffer.cpp)
list(APPEND VOICE_WINDOWS EngineLogWin.cpp MilliClockWin.cpp ThreadPriorityWin.cpp)
if(NOT WIN32)
  list(APPEND VOICE_SOURCES EngineLogHost.cpp MilliClockHost.cpp ThreadPriorityHost.cpp)
else()
  list(APPEND VOICE_LIBS winmm)
endif()
list(APPEND VOICE_LIBS foundation dsp)
list(APPEND VOICE_TEST_SOURCES
  tests/ClockTest.cpp tests/CallbackEventsTest.cpp tests/WsolaTest.cpp tests/JitterPolicyTest.cpp
  tests/JitterSequencerTest.cpp tests/JitterTraceTest.cpp)
# Against speexdsp's jitter buffer, where the library is at hand (host).
if(NOT WIN32)
  find_library(SPEEXDSP_LIBRARY speexdsp)
  if(SPEEXDSP_LIBRARY)
    list(APPEND VOICE_TEST_SOURCES tests/JitterReferenceTest.cpp)
    list(APPEND VOICE_TEST_LIBS ${SPEEXDSP_LIBRARY})
  endif()
endif()
