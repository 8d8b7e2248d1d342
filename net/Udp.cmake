# The UDP side of the network transport: the UDP socket engine, the reliable
# message layer (portable), DNS queries and HTTP DNS, the kernel's resolver.
list(APPEND NET_SOURCES SarPagePool.cpp SarReceiver.cpp SarLayer.cpp DnsText.cpp)
if(NOT WIN32)
  list(APPEND NET_SOURCES SarPlatformHost.cpp)
endif()
list(APPEND NET_WINDOWS SarPlatformWin.cpp AsyncUdp.cpp DnsApi.cpp DnsQuery.cpp DnsResolver.cpp)

list(APPEND NET_TEST_SOURCES tests/SarLayerTest.cpp)
list(APPEND NET_TEST_SOURCES tests/DnsTextTest.cpp)
list(APPEND NET_TEST_WINDOWS tests/AsyncUdpTest.cpp tests/DnsTest.cpp tests/SarTraceTest.cpp tests/SarOverUdpTest.cpp)

# HTTP DNS goes through WinInet, and the tests start their peers through the
# shared test support, which is added after this folder: both links are made
# once the whole tree is read.
function(_net_udp_links)
  if(WIN32 AND TARGET net)
    target_link_libraries(net PUBLIC wininet)
  endif()
  if(TARGET net_tests AND TARGET testing_support)
    target_link_libraries(net_tests PRIVATE testing_support)
  endif()
  if(WIN32 AND TARGET net_tests)
    # The system resolver's time-out, in a mount namespace with its own
    # resolv.conf (root only; skipped elsewhere).
    add_test(NAME net.ResolverSystemTimeoutInNamespace
             COMMAND python3 ${CMAKE_SOURCE_DIR}/testing/peers/with_resolver.py --
                     ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:net_tests> --gtest_brief=1
                     --gtest_filter=ResolverSystemTimeout.*)
    set_tests_properties(net.ResolverSystemTimeoutInNamespace PROPERTIES
      TIMEOUT 300 LABELS net SKIP_RETURN_CODE 77 ${BRIVORA_TEST_PROPS}
      FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]|\\[  SKIPPED \\]|0 tests from 0 test")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _net_udp_links)
