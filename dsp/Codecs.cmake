# Speech-codec primitives: G.711 companding, the G.726 ADPCM blocks and the
# sample conversions and shifts the codecs use.
list(APPEND DSP_SOURCES G711.cpp G726Blocks.cpp Convert.cpp)
list(APPEND DSP_TEST_SOURCES tests/G711Test.cpp tests/G726BlocksTest.cpp tests/ConvertTest.cpp)
if(NOT WIN32)
  # spandsp, the native reference for the companding laws (host build only)
  if(NOT TARGET PkgConfig::SPANDSP)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SPANDSP REQUIRED IMPORTED_TARGET GLOBAL spandsp)
  endif()
  list(APPEND DSP_TEST_SOURCES tests/G711ReferenceTest.cpp tests/G726ReferenceTest.cpp)
  list(APPEND DSP_TEST_LIBS PkgConfig::SPANDSP)
endif()
