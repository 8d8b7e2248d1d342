# TCP side of the network transport: the connection engine with its framing
# and keep-alive, the proxy engine and the system's proxy detection.
list(APPEND NET_SOURCES TcpFraming.cpp TcpResults.cpp ProxyHandshake.cpp ProxyList.cpp)
list(APPEND NET_TEST_SOURCES tests/TcpFramingTest.cpp tests/ProxyHandshakeTest.cpp)
list(APPEND NET_WINDOWS QuvAsyncSocket.cpp QuvAsyncSocks.cpp AutoProxy.cpp)
list(APPEND NET_TEST_WINDOWS tests/TcpEngineTest.cpp tests/TcpProxyTest.cpp tests/AutoProxyTest.cpp)
