# TCP side of the network transport: the connection engine with its framing
# and keep-alive, the proxy engine and the system's proxy detection.
list(APPEND NET_SOURCES TcpFraming.cpp TcpResults.cpp ProxyHandshake.cpp ProxyList.cpp)
list(APPEND NET_TEST_SOURCES tests/TcpFramingTest.cpp tests/ProxyHandshakeTest.cpp)
