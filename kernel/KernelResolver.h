#pragma once
// How the kernel finds a connection server by name: the service's resolver
// (CDnsResolver) behind a small interface, so that a test can see which name
// was asked for and answer when it chooses. The kernel owns one; the default
// is CKernelDnsResolver.
//
// Init receives the kernel lock. The kernel's call-back takes that lock itself,
// so CKernelDnsResolver calls back without it: a failed look-up then waits its
// second before the next attempt without stopping every other kernel thread.
// Stop is called without the lock.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>

#include "framework/String.h"
#include "net/DnsResolver.h"

class CSyncObject;

class IKernelResolver
{
public:
    // (context, name key, 0 found with the address, 1 nothing found, address)
    using ResultFn = void (*)(void* context, const CString& name, int result, const sockaddr_in* address);

    virtual ~IKernelResolver() = default;
    virtual bool Init(CSyncObject* lock, const char* domain, ResultFn callback, void* context) = 0;
    virtual void Stop() = 0;
    // With CDnsResolver::kFlagQueued the answer comes through the call-back,
    // on the resolver's thread.
    virtual void GetRandomAddress(const char* nameKey, uint32_t flags, int port, sockaddr_in& address,
                                  bool tcp) = 0;
};

class CKernelDnsResolver final : public IKernelResolver
{
public:
    bool Init(CSyncObject*, const char* domain, ResultFn callback, void* context) override
    {
        return m_resolver.Init(nullptr, domain, callback, context);
    }
    void Stop() override { m_resolver.Stop(); }
    void GetRandomAddress(const char* nameKey, uint32_t flags, int port, sockaddr_in& address,
                          bool tcp) override
    {
        m_resolver.GetRandomAddress(nameKey, flags, port, address, tcp);
    }

private:
    CDnsResolver m_resolver;
};
