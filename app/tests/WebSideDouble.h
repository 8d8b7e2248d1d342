#pragma once
// The service's web side played by testing/service/web_side.py, and what it
// received.
#include <string>
#include <vector>

#include "testing/HostPeer.h"

struct TWebRequest
{
    std::string method;
    std::string path;
    std::string body;
};

class CWebSideDouble
{
public:
    // False when the double did not come up.
    bool Start(const std::vector<std::string>& arguments = {});
    std::string Address() const; // "http://127.0.0.1:<port>"
    std::vector<TWebRequest> Requests();
    std::string Log() const { return m_peer.Log(); }

private:
    testing_support::HostPeer m_peer;
};
