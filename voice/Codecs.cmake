# The codec set: codec kinds, G.711, G.726, IMA ADPCM, Speex, G.729 and iLBC.
list(APPEND VOICE_SOURCES
  CodecKind.cpp Vocoder.cpp G711Codec.cpp G726Codec.cpp ImaAdpcmCodec.cpp SpeexCodec.cpp
  G729Frame.cpp G729Coder.cpp
  IlbcTables.cpp IlbcCommon.cpp IlbcEncode.cpp IlbcDecode.cpp IlbcEnhancer.cpp IlbcCodec.cpp)
list(APPEND VOICE_LIBS dsp deps::speex deps::bcg729)
list(APPEND VOICE_TEST_SOURCES
  tests/VocoderTest.cpp tests/WaveformCodecTest.cpp tests/G729CoderTest.cpp tests/IlbcTest.cpp)

if(NOT WIN32)
  # Host build: Debian's libspeex and bcg729, and the native references and
  # independent decoders the interoperation tests check our frames with.
  if(NOT TARGET deps::speex)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(HOST_SPEEX REQUIRED IMPORTED_TARGET GLOBAL speex)
    pkg_check_modules(HOST_BCG729 REQUIRED IMPORTED_TARGET GLOBAL libbcg729)
    add_library(deps::speex ALIAS PkgConfig::HOST_SPEEX)
    add_library(deps::bcg729 ALIAS PkgConfig::HOST_BCG729)
  endif()
  if(NOT TARGET PkgConfig::SPANDSP)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SPANDSP REQUIRED IMPORTED_TARGET GLOBAL spandsp)
  endif()
  list(APPEND VOICE_TEST_SOURCES tests/InteropTest.cpp)
  list(APPEND VOICE_TEST_LIBS PkgConfig::SPANDSP)
endif()
