// The second client of the two-process kernel tests: a CKernel on a real
// P2PItf (CEngineKernel) in a process of its own, driven line by line on
// stdin. It prints "READY 0" once started.
//
// Commands: start <server> <port> <nat server> <transport> (OK or FAILED);
// logon <user> (password "secret"; OK); status <n> (the own status, OK);
// logoff (OK); state (STATE <n>); presence <user> (PRESENCE <user> and the
// statuses the kernel reported for that contact, in order, comma-separated,
// or "-"); quit.
#include "p2p/tests/EngineKernel.h"

#include <winsock2.h>

#include <iostream>
#include <sstream>
#include <string>

int main()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    std::cout << "READY 0" << std::endl;
    CEngineKernel client;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "quit")
            break;
        if (command == "start") {
            CEngineKernel::TOptions options;
            in >> options.server >> options.port >> options.natServer >> options.transport;
            int32_t stage = 0, code = 0;
            std::cout << (client.Start(options, stage, code) ? "OK" : "FAILED") << std::endl;
        } else if (command == "logon") {
            std::string user;
            in >> user;
            CString password("secret");
            client.kernel->Logon(user.c_str(), password);
            std::cout << "OK" << std::endl;
        } else if (command == "status") {
            int status = 0;
            in >> status;
            client.kernel->SendMessage16(status);
            std::cout << "OK" << std::endl;
        } else if (command == "logoff") {
            client.kernel->Logoff(CKernel::TReason{1, "user logged off"});
            std::cout << "OK" << std::endl;
        } else if (command == "state") {
            std::cout << "STATE " << client.kernel->GetState() << std::endl;
        } else if (command == "presence") {
            std::string user, seen;
            in >> user;
            for (const kernel_test::NotifyWindow::Record& r : client.window->Records())
                if (r.message == kernel_test::NotifyWindow::kKernelMessage && r.wParam == 7 && r.text == user)
                    seen += (seen.empty() ? "" : ",") + std::to_string(r.newStatus);
            std::cout << "PRESENCE " << user << " " << (seen.empty() ? "-" : seen) << std::endl;
        } else {
            std::cout << "FAILED" << std::endl;
        }
    }
    client.Stop();
    WSACleanup();
    return 0;
}
