#pragma once
// The service a window test logs on at: the connection-server double with
// alice's account and the NAT double, with Winsock up while they run, and a
// client's kernel on them; and the account dialogs' links as the program
// makes them.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "dialogs/account/KernelAccountLink.h"
#include "mainwnd/AccountLinks.h"
#include "mainwnd/TalvaneDlg.h"
#include "p2p/tests/EngineKernel.h"
#include "testing/ServiceDouble.h"

#include <string>

namespace mainwnd_test {

class LogonService
{
    // first up, last down: the kernel and the doubles end before it
    struct Winsock
    {
        Winsock()
        {
            WSADATA data;
            WSAStartup(MAKEWORD(2, 2), &data);
        }
        ~Winsock() { WSACleanup(); }
    } m_winsock;

public:
    // Through ASSERT_NO_FATAL_FAILURE.
    void Start()
    {
        std::string why;
        ASSERT_TRUE(doubles.Start({"--account", "alice:secret:Alice"}, why)) << why;
    }
    // The client's kernel on the doubles, over UDP; its events go to the
    // window given, or to the client's own window. Through ASSERT_NO_FATAL_FAILURE.
    void StartKernel(HWND events = nullptr)
    {
        CEngineKernel::TOptions options = CEngineKernel::OptionsFor(doubles);
        options.eventWindow = events;
        int32_t stage = 0, code = 0;
        ASSERT_TRUE(client.Start(options, stage, code)) << stage << " " << code;
    }
    // The window with no account kept, the client's kernel telling it its
    // events. Through ASSERT_NO_FATAL_FAILURE.
    void StartKernelFor(CTalvaneDlg& window)
    {
        window.Settings().userName = "";
        window.ClearStoredPassword();
        StartKernel(window.m_hWnd);
    }
    std::string Log() const { return doubles.server.Log(); }

    testing_support::ServiceDoubles doubles;
    CEngineKernel client;
};

// The kernel's, the application shell's and the window's sides of the
// account dialogs.
struct ProgramAccountLinks
{
    ProgramAccountLinks(CKernel& kernel, CTalvaneDlg& window) : kernelLink(kernel, nullptr), owner(window) {}
    TAccountLinks Links() { return TAccountLinks{&kernelLink, &shell, &owner}; }

    CKernelAccountLink kernelLink;
    CMainAccountShell shell;
    CMainAccountOwner owner;
};

} // namespace mainwnd_test
