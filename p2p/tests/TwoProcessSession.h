#pragma once
// Test support: the fixture of the two-process tests. Alice is a
// CEngineSessionHost in the test's process, Bob a peer program of the test's
// choosing; the test plays the connection server between them (Pump).
#include "p2p/tests/EngineSessionHost.h"
#include "p2p/tests/PeerProcess.h"
#include "testing/ServiceDouble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TwoProcessSession : public ::testing::Test
{
protected:
    TwoProcessSession()
        : alice(
              "alice",
              [this](const std::vector<uint8_t>& m) {
                  std::lock_guard<std::mutex> hold(m_mutex);
                  m_toBob.push_back(m);
                  ++m_aliceRelayed;
              },
              [this](const std::string& line) {
                  std::lock_guard<std::mutex> hold(m_mutex);
                  m_aliceLines.push_back(line);
              })
    {
    }
    ~TwoProcessSession() override { alice.Stop(); }

    // Plays the server until done() holds or the deadline passes: Alice's
    // relayed messages go to Bob, Bob's to Alice.
    bool Pump(const std::function<bool()>& done, unsigned timeoutMs = 30000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<std::vector<uint8_t>> out;
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                out.swap(m_toBob);
            }
            for (const auto& m : out)
                if (bob.Ask("relay " + testing_support::Hex(m.data(), m.size())) != "OK")
                    return false;
            const std::vector<std::string> lines = bob.Lines();
            for (; m_bobSeen < lines.size(); ++m_bobSeen)
                if (lines[m_bobSeen].rfind("RELAY ", 0) == 0) {
                    ++m_bobRelayed;
                    alice.ReceiveRelayed(testing_support::Unhex(lines[m_bobSeen].substr(6)));
                }
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool BobSaid(const std::string& line)
    {
        const std::vector<std::string> lines = bob.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    size_t BobCount(const std::string& line)
    {
        const std::vector<std::string> lines = bob.Lines();
        return size_t(std::count(lines.begin(), lines.end(), line));
    }
    // Alice's chat session with Bob, offered and accepted: Start it, pump
    // until Bob's window is offered it, and let him accept. `offered` is
    // Bob's call id of it.
    struct TChat
    {
        CP2PSession* session = nullptr;
        CP2PSessionRef ref;
        int32_t callId = -1;
        std::string offered;
    };
    void OpenChat(const char* name, TChat& chat)
    {
        chat.session = new CP2PSession(alice, reinterpret_cast<HWND>(uintptr_t(1)), 0x8007);
        ASSERT_TRUE(chat.session->Start(CP2PSession::kTypeChat, "bob", name, &chat.callId, 2000));
        chat.ref = chat.session->GetRef();
        ASSERT_TRUE(Pump([&] {
            for (const std::string& line : bob.Lines())
                if (line.rfind("NOTICE 1 ", 0) == 0)
                    chat.offered = line.substr(9);
            return !chat.offered.empty();
        }));
        ASSERT_EQ(bob.Ask("accept " + chat.offered), "OK");
    }
    // Pumps until Alice's side has let the session go.
    bool SessionGone(const CP2PSessionRef& ref)
    {
        return Pump([&] {
            alice.Lock();
            const bool gone = ref.Get() == nullptr;
            alice.Unlock();
            return gone;
        });
    }
    int32_t State(CP2PSession* session)
    {
        int32_t state = -1;
        session->IsConnected(&state);
        return state;
    }

    CPeerProcess bob;
    CEngineSessionHost alice;
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_toBob;
    std::vector<std::string> m_aliceLines;
    size_t m_bobSeen = 0;
    size_t m_aliceRelayed = 0;
    size_t m_bobRelayed = 0;
};
