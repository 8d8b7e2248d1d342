#pragma once
// The proxy the system would use for a web address, found through WinHTTP:
// Web Proxy Auto-Discovery, the automatic configuration script of the user's
// Internet settings, then the manually configured proxy. Windows only.

#include "framework/String.h"

#include <winsock2.h>

// One detection for `url`. The run's messages go into `text` (appended, or
// replacing it where the failure says so). True with the proxy's IPv4 address
// and port when one was found.
bool DetectAutoProxy(const char* url, sockaddr_in& proxy, CString& text);

class CEventThread;

// The detector of the proxy-detection thread (CEventThread::SetDetector): one
// run for the thread's address, reported once through the thread's call-back.
void DetectAutoProxy(CEventThread& thread);
