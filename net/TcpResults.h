#pragma once
// The TCP engine's events and result codes, with their names and texts
// (portable). CQuvAsyncSocket answers with these codes.
#include <string>

namespace TcpResults {

enum EEvents : int
{
    eConnected = 1,
    eConnectError = 2,
    eClosed = 3,
    eListenStopped = 4,
    eData = 5,
    eSendBufferNotification = 6,
};
// Codes run from 1; 0 is no event.
inline constexpr int kEventCount = 7;

enum EResults : int
{
    NoError = 0,
    InitAlreadyInitialized = 1,
    WSAStartupFailed = 2,
    WSAConnectError = 3,
    WSASendFailed = 4,
    WSARecvFailed = 5,
    CompletionPortFailed = 6,
    WorkerThreadFailed = 7,
    NotInitialized = 8,
    OpenSocketFailed = 9,
    BindFailed = 10,
    ListenFailed = 11,
    SocketFailedShutdown = 12,
    InvalidHandle = 13,
    InvalidNullHandle = 14,
    NoListenSocketActive = 15,
    UnknownConnectionType = 16,
    GetHostNameFailed = 17,
    MaxOpenConnectsReached = 18,
    EventSelectError = 19,
    ConnextExFailed = 20,
    DisConnectExFailed = 21,
    CloseAlreadyInProgress = 22,
    ShutdownInProgress = 23,
    MaxOpenSendBuffer = 24,
    BufferTooSmall = 25,
    ReferenceAlreadySet = 26,
    NoMoreAcceptsPosted = 27,
    EndByWatchdog = 28,
    ClosedByLocalParty = 29,
    ClosedByLocalOrRemoteParty = 30,
    PointerHandleIssue = 31,
    TcpWriteQueueOverrun = 32,
};
inline constexpr int kResultCount = 33;

const char* EventName(int event);
const char* ResultName(int result);
// The result's text with the system error filled in.
std::string ErrorText(int result, int systemError);

} // namespace TcpResults
