#pragma once
// The kernel's DNS settings: where the service answers for the names of its
// own servers, its name server and its HTTP DNS page. Windows only.
#include "net/DnsQuery.h"

class CWebConfig;

// "ns." and "www." in the service's domain, unless the kernel's web
// configuration last named others ("DNSSERVER=", "HTTPDNSPAGE="); null: none
// attached. Any thread.
Quv::Ng::Dns::TServiceDns KernelDnsSettings(CWebConfig* webConfig);
