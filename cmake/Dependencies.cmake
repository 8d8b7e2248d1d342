# Third-party libraries cross-built by scripts/build-deps.sh into MINGW_DEPS_PREFIX.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(pugixml CONFIG REQUIRED)
find_package(Bcg729 CONFIG REQUIRED)
find_path(SPEEX_INCLUDE_DIR speex/speex.h REQUIRED)
find_library(SPEEX_LIBRARY NAMES libspeex.a speex REQUIRED)
find_library(MINIZIP_LIBRARY NAMES libminizip.a minizip REQUIRED)
add_library(deps::speex STATIC IMPORTED)
set_target_properties(deps::speex PROPERTIES IMPORTED_LOCATION ${SPEEX_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${SPEEX_INCLUDE_DIR})
add_library(deps::minizip STATIC IMPORTED)
set_target_properties(deps::minizip PROPERTIES IMPORTED_LOCATION ${MINIZIP_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${SPEEX_INCLUDE_DIR}/minizip INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
# bcg729's exported target carries neither its include folder nor BCG729_STATIC
# (without it the headers declare dllimport); its headers also lack extern "C".
set_target_properties(bcg729-static PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${SPEEX_INCLUDE_DIR}
  INTERFACE_COMPILE_DEFINITIONS BCG729_STATIC)
add_library(deps::bcg729 ALIAS bcg729-static)
find_path(KISSFFT_INCLUDE_DIR kissfft/kiss_fftr.h REQUIRED)
find_library(KISSFFT_LIBRARY NAMES libkissfft-float.a REQUIRED)
add_library(deps::kissfft STATIC IMPORTED)
set_target_properties(deps::kissfft PROPERTIES IMPORTED_LOCATION ${KISSFFT_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${KISSFFT_INCLUDE_DIR})
