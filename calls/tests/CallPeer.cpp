// The second client of the end-to-end call tests (calls_test_peer.exe): a
// CCallClient in a process of its own, driven line by line on stdin. It
// prints "READY 0" once started and, as they come, "RINGING <call id>" when a
// call rings here.
//
// Commands: tone <hz> (before start; OK); cpu <MHz> (the processor speed the
// calls from then on weigh their codecs by; OK); start <server> <port> <nat server>
// <transport> (OK or FAILED); logon <user> (OK or FAILED); call <user>
// (CALL <id> or FAILED); answer <id> (OK or FAILED); hold <id> <0|1> (OK);
// hangup <id> (OK); state <id> (STATE <n>, -1 no call); played <id> (PLAYED
// <frames>); tone-share <hz> (SHARE <per mille>); sounds (SOUNDS
// slot:sound,...); ended (ENDED type:cause:location:connected:seconds,...);
// notes <id> (NOTES code,...); slots (SLOTS <n>); quit.
#include "calls/tests/CallClient.h"

#include <winsock2.h>

#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::mutex g_output;

void Say(const std::string& line)
{
    std::lock_guard<std::mutex> hold(g_output);
    std::cout << line << std::endl;
}

template <typename T, typename F> std::string Join(const std::vector<T>& items, F format)
{
    std::string out;
    for (const T& item : items) {
        if (!out.empty())
            out += ',';
        out += format(item);
    }
    return out.empty() ? "-" : out;
}

} // namespace

int main()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    std::cout << "READY 0" << std::endl;
    CCallClient phone;
    double tone = 1100.0;
    std::atomic<bool> watching{true};
    std::thread watcher([&] {
        int told = -1;
        while (watching) {
            const int ringing = phone.Ringing();
            if (ringing != told && ringing != -1) {
                told = ringing;
                Say("RINGING " + std::to_string(ringing));
            }
            Sleep(10);
        }
    });

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        int id = -1;
        if (command == "quit")
            break;
        if (command == "tone") {
            in >> tone;
            Say("OK");
        } else if (command == "cpu") {
            in >> phone.cpuMhz;
            Say("OK");
        } else if (command == "start") {
            CEngineKernel::TOptions options;
            in >> options.server >> options.port >> options.natServer >> options.transport;
            Say(phone.Start(options, tone) ? "OK" : "FAILED");
        } else if (command == "logon") {
            std::string user;
            in >> user;
            Say(phone.LogOn(user) ? "OK" : "FAILED");
        } else if (command == "call") {
            std::string user;
            in >> user;
            id = phone.Call(user);
            Say(id >= 0 ? "CALL " + std::to_string(id) : "FAILED");
        } else if (command == "answer") {
            in >> id;
            Say(phone.Answer(id) ? "OK" : "FAILED");
        } else if (command == "hold") {
            int on = 0;
            in >> id >> on;
            phone.Hold(id, on != 0);
            Say("OK");
        } else if (command == "hangup") {
            in >> id;
            phone.HangUp(id);
            Say("OK");
        } else if (command == "state") {
            in >> id;
            Say("STATE " + std::to_string(phone.State(id)));
        } else if (command == "played") {
            in >> id;
            Say("PLAYED " + std::to_string(phone.FramesPlayed(id)));
        } else if (command == "tone-share") {
            double hz = 0;
            in >> hz;
            Say("SHARE " + std::to_string(int(phone.ToneShare(hz) * 1000.0)));
        } else if (command == "sounds") {
            Say("SOUNDS " + Join(phone.Sounds(), [](const std::pair<int, int>& s) {
                    return std::to_string(s.first) + ":" + std::to_string(s.second);
                }));
        } else if (command == "ended") {
            Say("ENDED " + Join(phone.Ended(), [](const CCallClient::TEnded& e) {
                    return std::to_string(e.callType) + ":" + std::to_string(e.endCause) + ":" +
                           std::to_string(e.endLocation) + ":" + (e.connected ? "1" : "0") + ":" +
                           std::to_string(e.durationSeconds);
                }));
        } else if (command == "notes") {
            in >> id;
            Say("NOTES " + Join(phone.Notes(id), [](int code) { return std::to_string(code); }));
        } else if (command == "port") {
            int port = -1;
            phone.client.engine->GetLocalUdpPort(port);
            Say("PORT " + std::to_string(port));
        } else if (command == "slots") {
            Say("SLOTS " + std::to_string(phone.UsedSlots()));
        } else if (command == "traces") {
            for (const std::string& t : phone.Traces())
                Say("TRACE " + t);
            for (const std::string& t : phone.client.shell.allTraces)
                Say("KTRACE " + t);
            Say("OK");
        } else {
            Say("FAILED");
        }
    }
    watching = false;
    watcher.join();
    phone.Stop();
    WSACleanup();
    return 0;
}
