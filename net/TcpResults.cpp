/*
 * Turns the engine's event and result codes into names and readable messages. The codes are direct
 * indexes into two constant tables, so a table's order must follow its enum; each lookup checks
 * the range first and falls back to an unknown text. ErrorText also puts the system error into the
 * message.
 */
#include "net/TcpResults.h"

#include <cstdio>
#include <iterator>

namespace TcpResults {

namespace {

// Indexed by event code.
const char* const kEventNames[] = {
    "Unknown", "eConnected", "eConnectError", "eClosed", "eListenStopped", "eData", "eSendBufferNotification",
};
// These two checks catch a missing or extra entry, but not two names that have changed places.
static_assert(std::size(kEventNames) == kEventCount);
static_assert(eSendBufferNotification == kEventCount - 1);

// The text is a printf format that ErrorText fills with a single int, so a new entry may hold at
// most one %d. An entry with two, or with a null text, needs its own branch there before the
// general formatting.
struct TResult
{
    const char* name;
    const char* text;
};

// Indexed by result code.
const TResult kResults[] = {
    {"NoError", "No Error"},
    {"InitAlreadyInitialized", "Object was already initialzied"},
    {"WSAStartupFailed", "WSAStartup failed with error %d"},
    {"WSAConnectError", "WSAConnect failed with error %d"},
    {"WSASendFailed", "WSASend failed with error %d"},
    {"WSARecvFailed", "WSARecv failed with error %d"},
    {"CompletionPortFailed", "Creation of CompletionPort failed with error %d"},
    {"WorkerThreadFailed", "Creation of WorkerThread failed with error %d"},
    {"NotInitialized", "Object is not initialized"},
    {"OpenSocketFailed", "Creation of socket failed with error %d"},
    {"BindFailed", "Binding of socket failed with error %d"},
    {"ListenFailed", "Listening of socket failed with error %d"},
    {"SocketFailedShutdown", "Socket failed, because in shutdown"},
    {"InvalidHandle", "Invalid handle used"},
    {"InvalidNullHandle", "Invalid NULL handle used"},
    {"NoListenSocketActive", "There is no listen socket active"},
    {"UnknownConnectionType", "Unknown connection type %d"},
    {"GetHostNameFailed", "Get hostname failed with error %d"},
    {"MaxOpenConnectsReached", "Max open outstanding connects is reached %d"},
    {"EventSelectError", "Even select error %d"},
    {"ConnextExFailed", "ConnectEx failed with error %d"},
    {"DisConnectExFailed", "DisConnectEx failed with error %d"},
    {"CloseAlreadyInProgress", "Close is already in progress"},
    {"ShutdownInProgress", "Shutdown is already in progress"},
    {"MaxOpenSendBuffer", "Max open send buffers is reached %d"},
    {"BufferTooSmall", "Buffer too small"},
    {"ReferenceAlreadySet", "Reference already set"},
    {"No more Accepts posted", "No more Accepts posted. Watermark dropped to 0: %d"},
    {"End by watchdog", "Closed by watchdog: %d"},
    {"Closed by local party", "Closed by local party: %d"},
    {"Closed by local or remote party", "Closed by local party or remote party: %d"},
    {"64 bit pointer handle issue", "Unknown Error %d with code %d"},
    {"Tcp write queue overrun or too slow", nullptr},
};
static_assert(std::size(kResults) == kResultCount);
static_assert(TcpWriteQueueOverrun == kResultCount - 1);

} // namespace

// Code 0 and codes out of range share the name "Unknown".
const char* EventName(int event)
{
    return event > 0 && event < kEventCount ? kEventNames[event] : kEventNames[0];
}

const char* ResultName(int result)
{
    return result >= 0 && result < kResultCount ? kResults[result].name : "UnknownError";
}

std::string ErrorText(int result, int systemError)
{
    char text[160];
    // The last result's text is its name; the pointer-handle one has two numbers.
    if (result == TcpWriteQueueOverrun)
        return kResults[result].name;
    // The range test must come before the table is read. Result -1 with error 5 gives "Unknown
    // Error -1 with code 5".
    if (result < 0 || result >= kResultCount || result == PointerHandleIssue) {
        std::snprintf(text, sizeof text, "Unknown Error %d with code %d", result, systemError);
        return text;
    }
    // Result 3 with error 10061 gives "WSAConnect failed with error 10061". A text without %d
    // ignores the extra argument, so the error number is then left out.
    std::snprintf(text, sizeof text, kResults[result].text, systemError);
    return text;
}

} // namespace TcpResults
