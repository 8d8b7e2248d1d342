#pragma once
// CApiConsent: which programs may drive the client through the API.
//
// A client is known by its window; the program is the executable of the
// process that owns that window. The first time a program comes, the user is
// asked once whether it may drive the client; the answer is kept per program
// in the application's profile (section "ApiPrograms", value name the program's
// path, 1 allowed, 0 denied) and the question is never asked again. Until an
// answer comes, and after a denial or a question left unanswered, the program
// is not served. Windows of this process itself are never clients, nor are
// windows whose program cannot be named, nor windows of the system (the
// desktop, the shell, any program of the Windows folder): no question is ever
// asked about them, since a user could not tell what allowing them means and
// any program may name such a window as the sender of its messages.
//
// The question runs on a thread of its own, one question at a time, so that
// the API window keeps serving others while the user thinks; the thread holds
// nothing of this object and may outlive it. Questions wait in a queue; one
// left unanswered for kQuestionTimeoutMs is closed and counts as unanswered,
// and the next is asked. The question is a message box; the tests give an
// answering seam of their own.
//
// Windows only. Every member except the question and Expire runs on the API
// window thread.

#include "framework/Handles.h"
#include "framework/String.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CApiConsent
{
public:
    // Asks the user whether the program may drive the client: 1 allowed, 0
    // denied, anything else no answer. Called on the question thread; it may
    // block, and should return when that thread receives WM_QUIT.
    using Question = int (*)(uintptr_t context, const char* programPath);
    // Told on the API window thread when a question is put to the user: the
    // owner arms the question's time limit and calls Expire when it runs out.
    using QuestionOpened = void (*)(void* context, uint32_t question);

    enum class EVerdict
    {
        Serve,
        Refuse,
        Pending, // asked or waiting to be asked
    };

    // Waiting windows kept per program and programs waiting for their question:
    // a flood of clients costs no more than this.
    static constexpr std::size_t kMaxWaitingWindows = 16;
    static constexpr std::size_t kMaxWaitingPrograms = 8;
    // How long the user has for one question.
    static constexpr uint32_t kQuestionTimeoutMs = 120000;

    CApiConsent();
    CApiConsent(const CApiConsent&) = delete;
    CApiConsent& operator=(const CApiConsent&) = delete;
    ~CApiConsent();

    // Before the first Check.
    void SetQuestion(Question question, uintptr_t context);
    // The window to which a question thread posts `answerMessage` when its
    // answer is ready (the message carries nothing: the answer stays here).
    void SetAnswerWindow(HWND window, UINT answerMessage);
    void SetQuestionOpened(QuestionOpened opened, void* context);

    // Whether the client window may be served; `program` receives its program.
    // A discovered window of a program not yet answered is remembered, to be
    // attached once the program is allowed.
    EVerdict Check(HWND client, bool discovered, CString& program);
    // On `answerMessage`: takes the open question's answer when there is one
    // and returns the remembered windows of a program just allowed.
    std::vector<HWND> OnAnswerReady();
    // Any thread: the time of question `question` has run out. The answer
    // window is told; the question is closed there (OnAnswerReady).
    void Expire(uint32_t question);
    // Ends the open question (WM_QUIT to its thread, not awaited) and forgets
    // the programs waiting for theirs. Checks after it ask again.
    void Cancel();

    // The executable of the window's process; empty when it cannot be named.
    static CString GetWindowProgram(HWND window);
    // The desktop and shell windows and every window of a program in the
    // Windows folder.
    static bool IsSystemWindow(HWND window, const CString& programPath);
    static int AskWithMessageBox(uintptr_t context, const char* programPath);

private:
    enum class EState
    {
        Unknown,
        Waiting, // in the queue for its question
        Asking,
        Allowed,
        Denied,
        Unanswered, // not asked again in this run
    };
    struct TProgram
    {
        EState state = EState::Unknown;
        CString path;
        std::vector<HWND> windows; // discovered while no answer was known
    };
    struct TQuestion; // shared with the question thread

    static unsigned __stdcall QuestionThread(void* question);
    TProgram& Find(const CString& path);
    void AskNext();
    void Remember(TProgram& program, bool allowed);

    Question m_question = &CApiConsent::AskWithMessageBox;
    uintptr_t m_context = 0;
    QuestionOpened m_opened = nullptr;
    void* m_openedContext = nullptr;
    uint32_t m_lastQuestion = 0;
    std::atomic<uint32_t> m_expired{0};
    std::atomic<HWND> m_answerWindow{nullptr}; // also read by Expire
    UINT m_answerMessage = 0;
    std::map<std::string, TProgram> m_programs; // key: the path folded to lower case
    std::deque<std::string> m_waiting;
    std::shared_ptr<TQuestion> m_open;
    CUniqueHandle m_openThread;
};
