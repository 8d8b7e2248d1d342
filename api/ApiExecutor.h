#pragma once
// The executor of the API's commands: every command the server does not answer
// by itself. Commands in, answers out: the server hands each parsed command to
// Execute on the API window thread while the client waits in its send; the
// executor answers through CVoipApi::ReplyToClient (and may queue
// notifications with CVoipApi::QueueText), reaches the application through the
// server's call-backs, and never holds the server's lock while it calls one.

#include "api/ApiLanguage.h"
#include "framework/String.h"

#include <windows.h>

class CVoipApi;

class IApiExecutor
{
public:
    virtual void Execute(CVoipApi& api, HWND client, ULONG_PTR messageNumber, const CString& text,
                         const TApiCommand& command) = 0;

protected:
    ~IApiExecutor() = default;
};
