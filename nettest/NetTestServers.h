#pragma once
// Where the network tests find the service: the bandwidth-test server, the
// service's name server and HTTP DNS page, the zone of the WAN reflectors'
// TXT records and the reflectors' UDP port. Defaults are made from the
// service's domain, the name server and page from the DNS service's settings
// as they are at the call (the web configuration may name them after the
// start); tests point them at their own peers. Windows only.
#include "framework/String.h"

#include <cstdint>

struct TNetTestServers
{
    CString bandwidthHost; // host name or dotted address
    uint32_t bandwidthPort = 443;
    CString systemNameServer; // empty: the system's DNS (a test seam)
    CString nameServer;       // the service's name server
    CString httpDnsPage;      // "host[:port]/dnsserver.aspx"
    CString wanZone;
    uint16_t reflectorPort = 80;
};

TNetTestServers DefaultNetTestServers();
