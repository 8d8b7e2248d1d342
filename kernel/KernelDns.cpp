/*
 * Starts from the defaults for the service's domain and lets each non-empty web configuration
 * value replace its own field, so either can be overridden without the other.
 */
#include "kernel/KernelDns.h"

#include "foundation/ProductInfo.h"
#include "kernel/WebConfig.h"

Quv::Ng::Dns::TServiceDns KernelDnsSettings(CWebConfig* webConfig)
{
    Quv::Ng::Dns::TServiceDns dns = Quv::Ng::Dns::DefaultServiceDns(GetServiceDomain());
    if (webConfig == nullptr)
        return dns;
    const TWebConfigValues values = webConfig->GetValues();
    if (!values.dnsServer.IsEmpty())
        dns.nameServer = values.dnsServer;
    if (!values.httpDnsPage.IsEmpty())
        dns.httpDnsPage = values.httpDnsPage;
    return dns;
}
