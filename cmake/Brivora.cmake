# Build conventions shared by every subsystem folder.
#
#   brivora_library(<name> [SOURCES portable...] [WINDOWS win32-only...] [LIBS ...] [WINLIBS ...])
#       A static library. The host build (sanitizers, fuzzers) compiles only the
#       portable sources and skips the library when it has none.
#   brivora_tests(<name> SOURCES ... [WINDOWS ...] [LIBS ...] [WINLIBS ...] [TIMEOUT s]
#                 [WINDOW] [DESKTOP_SUITES suite...])
#       One GoogleTest program <name>_tests per subsystem; every test suite found in
#       the sources becomes one ctest entry, so suites run in parallel without
#       asking Wine for a test list. DESKTOP_SUITES (WINDOW: every suite of the
#       program) drive the shared test display with real mouse and keyboard input
#       (focus, foreground): they run one at a time across the whole build.
#   brivora_fuzz(<name> SOURCES ... LIBS ... [MAX_LEN n])   (fuzz/ only, host build with clang)
#       MAX_LEN: the longest input the target needs (libFuzzer's -max_len).

include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/TestCosts.cmake)

option(BRIVORA_FUZZ "build libFuzzer targets (host build with clang)" OFF)
option(BRIVORA_BENCH "build benchmarks (host build)" OFF)
set(BRIVORA_FUZZ_SECONDS 10 CACHE STRING "length of the bounded fuzz run of each target in the test command")

add_library(brivora_warnings INTERFACE)
target_compile_options(brivora_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra>)
if(WIN32)
  # Unicode off: the program speaks the system code page.
  target_compile_definitions(brivora_warnings INTERFACE
    WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601 _CRT_SECURE_NO_WARNINGS)
endif()

function(brivora_library name)
  cmake_parse_arguments(A "" "" "SOURCES;WINDOWS;LIBS;WINLIBS" ${ARGN})
  set(srcs ${A_SOURCES})
  if(WIN32)
    list(APPEND srcs ${A_WINDOWS})
  endif()
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE brivora_warnings)
  if(WIN32 AND A_WINLIBS)
    target_link_libraries(${name} PUBLIC ${A_WINLIBS})
  endif()
endfunction()

# --- tests -------------------------------------------------------------------

if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_gtest EXCLUDE_FROM_ALL SYSTEM)
endif()
enable_testing()

set(BRIVORA_TEST_PROPS "")
if(WIN32)
  # One Wine session per ctest run: prefix (made once per build folder), Xvfb,
  # PulseAudio null sink and a persistent wineserver, all stopped at the end.
  find_program(WINESERVER_EXECUTABLE NAMES wineserver64 wineserver
               PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(WINESERVER_EXECUTABLE NAMES wineserver64 wineserver REQUIRED)
  set(BRIVORA_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE @ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run CACHE FILEPATH "" FORCE)
  # The start and stop tests of one session, as the set-up and clean-up of its fixture.
  function(brivora_wine_session name dir fixture)
    add_test(NAME ${name}_start COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/wine-session.sh start ${dir}
             ${WINE_EXECUTABLE} ${WINESERVER_EXECUTABLE})
    add_test(NAME ${name}_stop COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/wine-session.sh stop ${dir}
             ${WINE_EXECUTABLE} ${WINESERVER_EXECUTABLE})
    set_tests_properties(${name}_start PROPERTIES FIXTURES_SETUP ${fixture} TIMEOUT 600 LABELS session)
    set_tests_properties(${name}_stop PROPERTIES FIXTURES_CLEANUP ${fixture} TIMEOUT 60 LABELS session)
  endfunction()
  brivora_wine_session(wine_session ${BRIVORA_WINE_DIR} wine)
  set(BRIVORA_TEST_PROPS FIXTURES_REQUIRED wine)
  # A second session of the same kind, so that the long runs of whole programs
  # (brivora_second_session) take their desktop and sound devices in turn
  # beside the rest instead of after it.
  set(BRIVORA_WINE_DIR_B ${CMAKE_BINARY_DIR}/wine-b)
  brivora_wine_session(wine_session_b ${BRIVORA_WINE_DIR_B} wine_b)
  # and a third for the window suites that drive the program's kernel against
  # the service double, so that the three desktops end about together
  set(BRIVORA_WINE_DIR_C ${CMAKE_BINARY_DIR}/wine-c)
  brivora_wine_session(wine_session_c ${BRIVORA_WINE_DIR_C} wine_c)
  # and a fourth, so that the whole-program runs share two desktops
  set(BRIVORA_WINE_DIR_D ${CMAKE_BINARY_DIR}/wine-d)
  brivora_wine_session(wine_session_d ${BRIVORA_WINE_DIR_D} wine_d)
endif()

# Moves the given Wine tests to another session: its own prefix, display
# and sound server, and locks of its own. Wine's end of the session is only
# ever played in the first one, so they need not run before it.
function(_brivora_move_to_session suffix dir fixture)
  if(NOT WIN32)
    return()
  endif()
  foreach(t IN LISTS ARGN)
    get_test_property(${t} RESOURCE_LOCK locks)
    get_test_property(${t} FIXTURES_REQUIRED fixtures)
    set(new_locks "")
    foreach(l IN LISTS locks)
      if(l)
        list(APPEND new_locks ${l}_${suffix})
      endif()
    endforeach()
    list(REMOVE_ITEM fixtures wine session_alive NOTFOUND)
    list(APPEND fixtures ${fixture})
    set_tests_properties(${t} PROPERTIES FIXTURES_REQUIRED "${fixtures}"
                         ENVIRONMENT "BRIVORA_WINE_SESSION=${dir}")
    if(new_locks)
      set_tests_properties(${t} PROPERTIES RESOURCE_LOCK "${new_locks}")
    endif()
  endforeach()
endfunction()

function(brivora_second_session)
  _brivora_move_to_session(b "${BRIVORA_WINE_DIR_B}" wine_b ${ARGN})
endfunction()

function(brivora_third_session)
  _brivora_move_to_session(c "${BRIVORA_WINE_DIR_C}" wine_c ${ARGN})
endfunction()

function(brivora_fourth_session)
  _brivora_move_to_session(d "${BRIVORA_WINE_DIR_D}" wine_d ${ARGN})
endfunction()

# Suites named in TEST/TEST_F/TEST_P/TYPED_TEST lines of the given sources.
function(_brivora_suites out)
  set(suites "")
  foreach(src IN LISTS ARGN)
    get_filename_component(path ${src} ABSOLUTE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    file(STRINGS ${path} lines REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\(")
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*[A-Z_]+[ \t]*\\([ \t]*([A-Za-z0-9_]+)")
        list(APPEND suites ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(${out} ${suites} PARENT_SCOPE)
endfunction()

function(brivora_tests name)
  cmake_parse_arguments(A "WINDOW" "TIMEOUT" "SOURCES;WINDOWS;LIBS;WINLIBS;DESKTOP_SUITES" ${ARGN})
  set(srcs ${A_SOURCES})
  if(WIN32)
    list(APPEND srcs ${A_WINDOWS})
  endif()
  if(NOT srcs)
    return()
  endif()
  if(NOT A_TIMEOUT)
    # room for a machine busy with other work; a hang still ends
    set(A_TIMEOUT 300)
  endif()
  set(exe ${name}_tests)
  add_executable(${exe} ${srcs} ${CMAKE_SOURCE_DIR}/testing/UnbufferedOutput.cpp)
  if(WIN32)
    target_sources(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/testing/ChildrenEndWithTheTest.cpp)
  endif()
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${exe} PRIVATE ${A_LIBS} GTest::gtest_main GTest::gmock brivora_warnings)
  if(WIN32 AND A_WINLIBS)
    target_link_libraries(${exe} PRIVATE ${A_WINLIBS})
  endif()
  if(WIN32)
    # console program: tests write to stdout
    target_link_options(${exe} PRIVATE -mconsole)
  endif()
  _brivora_suites(suites ${srcs})
  foreach(suite IN LISTS suites)
    add_test(NAME ${name}.${suite}
             COMMAND ${exe} --gtest_brief=1
                     "--gtest_filter=${suite}.*:*/${suite}.*:${suite}/*.*:*/${suite}/*.*")
    set_tests_properties(${name}.${suite} PROPERTIES
      TIMEOUT ${A_TIMEOUT} LABELS ${name} ${BRIVORA_TEST_PROPS}
      # a page fault under Wine can end a program without a failure line or exit code
      FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\];Unhandled page fault;Unhandled exception"
      # a suite compiled out on this platform (#ifdef) runs nothing: show it as skipped
      SKIP_REGULAR_EXPRESSION "\\] 0 tests from 0 test suites ran")
    brivora_test_cost(${name}.${suite})
    # All test programs share one display: a window of another program over
    # ours, or one taking the front from ours, would show in our pictures.
    # Every suite that shows a window takes the desktop in turn.
    if(A_WINDOW OR suite IN_LIST A_DESKTOP_SUITES)
      set_tests_properties(${name}.${suite} PROPERTIES RESOURCE_LOCK desktop_input)
    endif()
  endforeach()
  if(WIN32)
    foreach(suite IN LISTS A_DESKTOP_SUITES)
      if(NOT suite IN_LIST suites)
        message(FATAL_ERROR "${name}: no suite ${suite} to take the desktop")
      endif()
    endforeach()
  endif()
endfunction()

function(brivora_fuzz name)
  cmake_parse_arguments(A "" "MAX_LEN" "SOURCES;LIBS" ${ARGN})
  set(max_len "")
  if(A_MAX_LEN)
    set(max_len "-max_len=${A_MAX_LEN}")
  endif()
  set(exe fuzz_${name})
  add_executable(${exe} ${A_SOURCES})
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${exe} PRIVATE ${A_LIBS} brivora_warnings)
  target_compile_options(${exe} PRIVATE -fsanitize=fuzzer)
  target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
  # New inputs go to the work folder; the committed seeds stay untouched.
  add_test(NAME fuzz.${name}
           COMMAND sh -c "mkdir -p '${work}' && exec \"$0\" -max_total_time=${BRIVORA_FUZZ_SECONDS} ${max_len} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 '${work}' '${corpus}'"
                   $<TARGET_FILE:${exe}>)
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()
