# The video engine: image coder, rate control and packets (portable), capture
# and display (Windows).
list(APPEND VOICE_SOURCES video/ImageCoder.cpp video/Tfrc.cpp video/VideoPackets.cpp video/VideoSender.cpp)
list(APPEND VOICE_WINDOWS video/VideoEngineWin.cpp)
list(APPEND VOICE_TEST_SOURCES video/tests/ImageCoderTest.cpp video/tests/TfrcTest.cpp video/tests/VideoPacketsTest.cpp)
# Two clients in two processes: the P2P tests' engine host and peer process.
list(APPEND VOICE_TEST_WINDOWS video/tests/VideoEngineTest.cpp video/tests/VideoTwoProcessTest.cpp
  ../p2p/tests/EngineSessionHost.cpp ../p2p/tests/PeerProcess.cpp ../p2p/tests/P2PTestSupport.cpp)
if(WIN32)
  list(APPEND VOICE_LIBS avicap32 msvfw32)
  list(APPEND VOICE_TEST_LIBS testing_gui testing_support p2p)
  # the second client of the two-process test
  add_executable(video_peer video/tests/VideoPeer.cpp ../p2p/tests/EngineSessionHost.cpp
    ../p2p/tests/P2PTestSupport.cpp)
  target_include_directories(video_peer PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(video_peer PRIVATE voice p2p testing_support brivora_warnings)
  target_link_options(video_peer PRIVATE -mconsole)
endif()
