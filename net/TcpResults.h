#pragma once
// Names and texts of the TCP engine's events and result codes (portable).

#include <string>

namespace TcpResults {

const char* EventName(int event);
const char* ResultName(int result);
// The result's text with the system error filled in.
std::string ErrorText(int result, int systemError);

} // namespace TcpResults
