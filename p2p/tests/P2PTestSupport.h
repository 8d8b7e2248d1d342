#pragma once
// Small helpers of the P2P engine's Windows tests.
#include "p2p/P2PItf.h"
#include "testing/HostPeer.h"

#include <winsock2.h>

#include <string>

sockaddr_in SocketAddress(const std::string& dotted, int port);
// The NAT detector of an engine whose test is about something else: the
// NAT-probing server is looked up at natHost (a dotted address), and the
// service's name server and HTTP DNS page answer nothing at once.
void QuietDetection(P2PItf& itf, const std::string& natHost, int natPort = 6901);
// A real HTTP CONNECT proxy on 127.0.0.1, without authentication.
bool StartTinyproxy(testing_support::HostPeer& peer);
