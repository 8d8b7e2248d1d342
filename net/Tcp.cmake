# TCP side of the network transport: the connection engine with its framing,
# pacing and keep-alive, the proxy engine and the system's proxy detection.
list(APPEND NET_SOURCES TcpFraming.cpp TcpResults.cpp TcpPacing.cpp TcpKeepAlive.cpp ProxyHandshake.cpp
     ProxyList.cpp)
list(APPEND NET_TEST_SOURCES tests/TcpFramingTest.cpp tests/ProxyHandshakeTest.cpp tests/TcpDecisionsTest.cpp)
list(APPEND NET_WINDOWS QuvAsyncSocket.cpp QuvAsyncSocketRecords.cpp QuvAsyncSocketWorkers.cpp
     QuvAsyncSocketConnect.cpp QuvAsyncSocketListen.cpp QuvAsyncSocketSend.cpp QuvAsyncSocketClose.cpp
     QuvAsyncSocks.cpp AutoProxy.cpp)
list(APPEND NET_TEST_WINDOWS tests/TcpEngineTest.cpp tests/TcpEngineErrorsTest.cpp tests/TcpEngineTimeTest.cpp
     tests/TcpProxyTest.cpp tests/AutoProxyTest.cpp)
