// echo_answerer.exe: the demo service's echo-test account, answering calls.
//
//   echo_answerer --server ADDRESS --port UDP-PORT [--natserver ADDRESS[:PORT]]
//                 [--user NAME] [--password TEXT] [--record-seconds N] [--detached]
//
// Prints "READY 0" once started, "LOGGED ON <user>" (or "FAILED logon") and a
// line per step of each call (EchoAnswerer.h). It ends on a "quit" line or at
// the end of its input, or with --detached (no input to read) when killed.
#include "testing/echo/EchoAnswerer.h"

#include <winsock2.h>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

namespace {

void Usage()
{
    std::cerr << "usage: echo_answerer --server ADDRESS --port UDP-PORT [--natserver ADDRESS[:PORT]]"
                 " [--user NAME] [--password TEXT] [--record-seconds N] [--detached]\n";
}

} // namespace

int main(int argc, char** argv)
{
    CEchoAnswerer::TOptions options;
    options.link.transport = "udp";
    options.link.pumpTimers = false;
    bool detached = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (name == "--detached") {
            detached = true;
            continue;
        }
        if (value == nullptr) {
            Usage();
            return 2;
        }
        ++i;
        if (name == "--server")
            options.link.server = value;
        else if (name == "--port")
            options.link.port = std::atoi(value);
        else if (name == "--natserver")
            options.link.natServer = value;
        else if (name == "--user")
            options.user = value;
        else if (name == "--password")
            options.password = value;
        else if (name == "--record-seconds")
            options.timing.recordMs = std::atoi(value) * 1000;
        else {
            Usage();
            return 2;
        }
    }
    if (options.link.server.empty() || options.link.port <= 0 || options.link.port > 65535 ||
        options.timing.recordMs <= 0 || options.timing.recordMs > 60000) {
        Usage();
        return 2;
    }

    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    CEchoAnswerer answerer;
    answerer.say = [](const std::string& line) { std::cout << line << std::endl; };
    std::cout << "READY 0" << std::endl;
    if (!answerer.Start(options)) {
        std::cout << "FAILED start" << std::endl;
        WSACleanup();
        return 1;
    }
    // beside a program that is starting the same Wine session the first log-on may take long
    const bool on = answerer.LogOn(detached ? 120000 : 20000);
    std::cout << (on ? "LOGGED ON " + options.user : std::string("FAILED logon")) << std::endl;
    if (on) {
        if (detached) {
            for (;;)
                Sleep(INFINITE);
        }
        std::string line;
        while (std::getline(std::cin, line) && line != "quit") {
        }
    }
    answerer.Stop();
    WSACleanup();
    return on ? 0 : 1;
}
