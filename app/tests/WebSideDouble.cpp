/*
 * Starts the Python web side through m_peer and later asks it over HTTP which requests it has
 * received; Start has to succeed first, because Address and Requests both build on the port that
 * m_peer holds.
 */
#include "app/tests/WebSideDouble.h"

#include <windows.h>

#include <wininet.h>

#include "framework/Handles.h"

bool CWebSideDouble::Start(const std::vector<std::string>& arguments)
{
    testing_support::HostPeer::Options options;
    options.portFromStdout = true;
    std::vector<std::string> argv{"/usr/bin/python3", "-B",
                                  testing_support::SourcePath("testing/service/web_side.py")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return m_peer.Start(argv, options);
}

std::string CWebSideDouble::Address() const
{
    return "http://127.0.0.1:" + std::to_string(m_peer.Port());
}

std::vector<TWebRequest> CWebSideDouble::Requests()
{
    std::string all;
    const CUniqueInternetHandle session(
        InternetOpenA("test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    const CUniqueInternetHandle url(
        session ? InternetOpenUrlA(session.Get(), (Address() + "/requests").c_str(), nullptr, 0,
                                   INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
                : nullptr);
    char buffer[4096];
    DWORD read = 0;
    // A successful read of zero bytes marks the end of the reply. If either handle failed to open,
    // the loop is skipped and the result is an empty list.
    while (url && InternetReadFile(url.Get(), buffer, sizeof(buffer), &read) && read > 0)
        all.append(buffer, read);

    std::vector<TWebRequest> requests;
    size_t at = 0;
    // A record is a head line, the body and a closing CRLF. For "POST /a 5\r\nhello\r\n" the head
    // ends at 9, the path lies between the spaces at 4 and 7, the body starts at 11 and the next
    // record at 18.
    while (at < all.size()) {
        const size_t end = all.find("\r\n", at);
        if (end == std::string::npos)
            break;
        const std::string head = all.substr(at, end - at);
        const size_t first = head.find(' '), last = head.rfind(' ');
        TWebRequest request;
        request.method = head.substr(0, first);
        request.path = head.substr(first + 1, last - first - 1);
        const size_t length = std::stoul(head.substr(last + 1));
        request.body = all.substr(end + 2, length);
        requests.push_back(request);
        at = end + 2 + length + 2;
    }
    return requests;
}
