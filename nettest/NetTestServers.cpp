#include "nettest/NetTestServers.h"

#include "foundation/ProductInfo.h"

TNetTestServers DefaultNetTestServers()
{
    const CString domain = GetServiceDomain();
    TNetTestServers s;
    s.bandwidthHost.Format("bandwidth.%s", domain.GetString());
    s.nameServer.Format("ns.%s", domain.GetString());
    s.httpDnsPage.Format("www.%s/dnsserver.aspx", domain.GetString());
    s.wanZone.Format("wantest.%s", domain.GetString());
    return s;
}
