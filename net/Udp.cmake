# The UDP side of the network transport: the UDP socket engine, the reliable
# message layer (portable), DNS queries and HTTP DNS, the kernel's resolver.
list(APPEND NET_SOURCES SarPagePool.cpp SarReceiver.cpp SarLayer.cpp DnsText.cpp)
if(NOT WIN32)
  list(APPEND NET_SOURCES SarPlatformHost.cpp)
endif()
list(APPEND NET_WINDOWS SarPlatformWin.cpp AsyncUdp.cpp DnsApi.cpp DnsQuery.cpp DnsResolver.cpp)

list(APPEND NET_TEST_SOURCES tests/SarLayerTest.cpp)
list(APPEND NET_TEST_SOURCES tests/DnsTextTest.cpp)
list(APPEND NET_TEST_WINDOWS tests/AsyncUdpTest.cpp tests/DnsTest.cpp)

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
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _net_udp_links)
