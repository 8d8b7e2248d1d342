# The video image coder and rate control (portable).
list(APPEND VOICE_SOURCES video/ImageCoder.cpp video/Tfrc.cpp video/VideoPackets.cpp)
list(APPEND VOICE_TEST_SOURCES video/tests/ImageCoderTest.cpp video/tests/TfrcTest.cpp video/tests/VideoPacketsTest.cpp)
