# The UDP side of the network transport: the UDP socket engine, the reliable
# message layer (portable), DNS queries and HTTP DNS, the kernel's resolver.
list(APPEND NET_SOURCES SarWire.cpp SarPagePool.cpp SarReceiver.cpp SarLayer.cpp SarLayerAcks.cpp DnsText.cpp)
if(NOT WIN32)
  list(APPEND NET_SOURCES SarPlatformHost.cpp)
endif()
list(APPEND NET_WINDOWS SarPlatformWin.cpp AsyncUdp.cpp AsyncUdpIo.cpp DnsApi.cpp DnsQuery.cpp DnsResolver.cpp)

list(APPEND NET_TEST_SOURCES tests/SarLayerTest.cpp)
list(APPEND NET_TEST_SOURCES tests/DnsTextTest.cpp)
list(APPEND NET_TEST_WINDOWS tests/AsyncUdpTest.cpp tests/DnsTest.cpp tests/SarTraceTest.cpp tests/SarOverUdpTest.cpp)
