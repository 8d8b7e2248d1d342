/*
 * Derives the tests' default hosts from the service's domain; name server and HTTP DNS page come
 * from the DNS service, or its defaults if it has no settings.
 */
#include "nettest/NetTestServers.h"

#include "foundation/ProductInfo.h"
#include "net/DnsQuery.h"

TNetTestServers DefaultNetTestServers()
{
    using Quv::Ng::Dns::CDnsQuery;
    const CString domain = GetServiceDomain();
    Quv::Ng::Dns::TServiceDns dns;
    if (!CDnsQuery::GetInstance().GetServiceDns(dns))
        dns = Quv::Ng::Dns::DefaultServiceDns(domain);
    TNetTestServers s;
    s.bandwidthHost.Format("bandwidth.%s", domain.GetString());
    s.nameServer = dns.nameServer;
    s.httpDnsPage = dns.httpDnsPage;
    s.wanZone.Format("wantest.%s", domain.GetString());
    return s;
}
