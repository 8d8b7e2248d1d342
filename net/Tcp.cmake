# TCP side of the network transport: the connection engine with its framing
# and keep-alive, the proxy engine and the system's proxy detection.
list(APPEND NET_SOURCES TcpFraming.cpp TcpResults.cpp ProxyHandshake.cpp ProxyList.cpp)
list(APPEND NET_TEST_SOURCES tests/TcpFramingTest.cpp tests/ProxyHandshakeTest.cpp)
list(APPEND NET_WINDOWS QuvAsyncSocket.cpp QuvAsyncSocks.cpp AutoProxy.cpp)
list(APPEND NET_TEST_WINDOWS tests/TcpEngineTest.cpp tests/TcpProxyTest.cpp tests/AutoProxyTest.cpp)
if(WIN32)
  # testing/ comes after net/ in the folder order, so its library is not a
  # target yet when net_tests is made: link it by name once this folder is done.
  cmake_language(DEFER CALL target_link_libraries net_tests PRIVATE testing_support)
  cmake_language(DEFER CALL target_compile_definitions net_tests PRIVATE BRIVORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
