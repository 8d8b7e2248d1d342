# The video engine: image coder, rate control and packets (portable), capture
# and display (Windows).
list(APPEND VOICE_SOURCES video/ImageCoder.cpp video/Tfrc.cpp video/VideoPackets.cpp video/VideoSender.cpp)
list(APPEND VOICE_WINDOWS video/VideoEngineWin.cpp)
list(APPEND VOICE_TEST_SOURCES video/tests/ImageCoderTest.cpp video/tests/TfrcTest.cpp video/tests/VideoPacketsTest.cpp)
list(APPEND VOICE_TEST_WINDOWS video/tests/VideoEngineTest.cpp)
if(WIN32)
  list(APPEND VOICE_LIBS avicap32 msvfw32)
  list(APPEND VOICE_TEST_LIBS testing_gui)
endif()
