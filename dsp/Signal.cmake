# Signal-processing building blocks: FFT (kissfft), filters, noise, correlation,
# percentile window, mixing buffers, Goertzel, Levinson-Durbin, timer dispatch.
list(APPEND DSP_SOURCES DspArray.cpp IppFft.cpp IppFir.cpp IppIir.cpp IppIirBiquad.cpp NoiseGen.cpp
  IppFastCorrelation.cpp PercentileWindow.cpp IppBuffer.cpp MMTimer.cpp LevinsonDurbin.cpp Goertzel.cpp
  DcFilter.cpp)
list(APPEND DSP_WINDOWS MMTimerWin.cpp)
list(APPEND DSP_WINLIBS winmm)
if(WIN32)
  list(APPEND DSP_LIBS deps::kissfft)
else()
  find_package(kissfft CONFIG REQUIRED COMPONENTS SHARED GLOBAL)
  list(APPEND DSP_LIBS kissfft::kissfft-float)
endif()
list(APPEND DSP_TEST_SOURCES tests/BuildingBlocksTest.cpp tests/FilterTest.cpp)
