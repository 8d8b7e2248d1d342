/*
 * Decides whether the program behind a client window may use the interface, and asks the user when
 * no decision is known. Check answers at once from the remembered state or queues the program;
 * questions are opened one at a time, each on its own thread. That thread leaves its answer in a
 * shared TQuestion and posts a message, upon which OnAnswerReady stores the decision, returns the
 * windows to attach and opens the next question. The answer window must be set before a question
 * opens, because the question copies it.
 */
#include "api/ApiConsent.h"

#include "foundation/Threads.h"
#include "framework/Handles.h"
#include "framework/WinApp.h"

#include <algorithm>
#include <atomic>

namespace {

// Profile section with one entry per program: the path is the name, 1 means allowed and 0 denied.
constexpr const char* kSection = "ApiPrograms";
// Also the default when reading the profile, so a missing entry is neither allowed nor denied.
constexpr int kNoAnswer = -1;
// Tells a question that is still open from one that ended without a decision.
constexpr int kNotYet = -2;

// Windows paths ignore case, so one program spelled in two ways must lead to one entry.
std::string FoldKey(const CString& path)
{
    CString folded = path;
    folded.MakeLower();
    return folded.str();
}

} // namespace

// What the question thread and this object share; the thread keeps its own
// reference, so it may end after this object.
struct CApiConsent::TQuestion
{
    CString program;
    std::string key;
    Question question = nullptr;
    uintptr_t context = 0;
    // Window and message are copied when the question opens, so the thread needs nothing from
    // CApiConsent.
    HWND window = nullptr;
    UINT message = 0;
    std::atomic<int> answer{kNotYet};
    std::atomic<bool> cancelled{false};
    DWORD threadId = 0;
    // Lets an expiry name its question; a late one for an earlier question does not close the
    // current one.
    uint32_t serial = 0;
};

CApiConsent::CApiConsent() = default;

CApiConsent::~CApiConsent()
{
    Cancel();
}

// Null brings back the message box. A question already open keeps the function it started with.
void CApiConsent::SetQuestion(Question question, uintptr_t context)
{
    m_question = question ? question : &CApiConsent::AskWithMessageBox;
    m_context = context;
}

void CApiConsent::SetAnswerWindow(HWND window, UINT answerMessage)
{
    // Stored before the window, because Expire loads the window first and then uses this number.
    m_answerMessage = answerMessage;
    m_answerWindow.store(window);
}

void CApiConsent::SetQuestionOpened(QuestionOpened opened, void* context)
{
    m_opened = opened;
    m_openedContext = context;
}

// Recognises the desktop and shell windows, other windows of their processes, and programs below
// the Windows folder. Check refuses all of these without asking.
bool CApiConsent::IsSystemWindow(HWND window, const CString& programPath)
{
    if (window == GetDesktopWindow() || (GetShellWindow() && window == GetShellWindow()))
        return true;
    DWORD pid = 0, shellPid = 0, desktopPid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (HWND shell = GetShellWindow())
        GetWindowThreadProcessId(shell, &shellPid);
    GetWindowThreadProcessId(GetDesktopWindow(), &desktopPid);
    // Process id 0 means "not found" on either side, and two unknown ids must not count as equal.
    if (pid != 0 && (pid == shellPid || pid == desktopPid))
        return true;
    char folder[MAX_PATH + 1];
    const UINT length = GetSystemWindowsDirectoryA(folder, MAX_PATH);
    // A result as large as the buffer is the size needed, not a length, and the folder then holds
    // no usable path.
    if (length == 0 || length >= MAX_PATH)
        return false;
    CString prefix(folder, static_cast<int>(length));
    // With the closing backslash, "C:\WindowsOld\a.exe" does not pass for a program below
    // "C:\Windows".
    if (prefix.Right(1) != "\\")
        prefix += "\\";
    return programPath.GetLength() > prefix.GetLength() &&
           programPath.Left(prefix.GetLength()).CompareNoCase(prefix) == 0;
}

// Returns an empty path if any step fails, which Check turns into a refusal.
CString CApiConsent::GetWindowProgram(HWND window)
{
    DWORD pid = 0;
    if (!window || !GetWindowThreadProcessId(window, &pid) || pid == 0)
        return CString();
    const CUniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process)
        return CString();
    char path[4 * MAX_PATH];
    // Goes in as the size of the buffer and comes back as the length without the terminating zero.
    DWORD size = sizeof path;
    if (!QueryFullProcessImageNameA(process.Get(), 0, path, &size))
        return CString();
    return CString(path, static_cast<int>(size));
}

// Runs on the question's thread. Any result but Yes or No, such as a box that failed to open or
// was ended by WM_QUIT, counts as no answer.
int CApiConsent::AskWithMessageBox(uintptr_t, const char* programPath)
{
    CString text;
    text.Format("The program\n\n%s\n\nwants to control Brivora through its programming interface: read your "
                "contacts and history, start calls and send SMS.\n\nAllow this program?",
                programPath);
    switch (
        MessageBoxA(nullptr, text, "Brivora", MB_YESNO | MB_ICONQUESTION | MB_TOPMOST | MB_SETFOREGROUND)) {
    case IDYES:
        return 1;
    case IDNO:
        return 0;
    default:
        return kNoAnswer;
    }
}

// Reads the profile only at the first sight of a program; afterwards the state in memory counts.
CApiConsent::TProgram& CApiConsent::Find(const CString& path)
{
    const std::string key = FoldKey(path);
    auto found = m_programs.find(key);
    if (found != m_programs.end())
        return found->second;
    TProgram& program = m_programs[key];
    program.path = path;
    if (CWinApp* app = AfxGetApp()) {
        const int stored = static_cast<int>(app->GetProfileInt(kSection, path, kNoAnswer));
        if (stored == 1)
            program.state = EState::Allowed;
        else if (stored == 0)
            program.state = EState::Denied;
    }
    return program;
}

// Windows of this process, windows without a readable program and system windows are refused
// before any question. Unanswered is refused too, but that state is not saved, so the program is
// asked about again after a restart.
CApiConsent::EVerdict CApiConsent::Check(HWND client, bool discovered, CString& programPath)
{
    programPath.Empty();
    DWORD pid = 0;
    if (!client || !IsWindow(client) || !GetWindowThreadProcessId(client, &pid) ||
        pid == GetCurrentProcessId())
        return EVerdict::Refuse;
    programPath = GetWindowProgram(client);
    if (programPath.IsEmpty() || IsSystemWindow(client, programPath))
        return EVerdict::Refuse;

    TProgram& program = Find(programPath);
    switch (program.state) {
    case EState::Allowed:
        return EVerdict::Serve;
    case EState::Denied:
    case EState::Unanswered:
        return EVerdict::Refuse;
    case EState::Unknown:
        if (m_waiting.size() >= kMaxWaitingPrograms)
            return EVerdict::Refuse; // asked about on a later attach
        // Set before AskNext, which may move the state on to Asking or Unanswered at once.
        program.state = EState::Waiting;
        m_waiting.push_back(FoldKey(programPath));
        AskNext();
        break;
    case EState::Waiting:
    case EState::Asking:
        break;
    }
    // Only discovered windows are noted for attaching later. Duplicates and those above the limit
    // are not noted, yet still get Pending.
    if (discovered && program.windows.size() < kMaxWaitingWindows &&
        std::find(program.windows.begin(), program.windows.end(), client) == program.windows.end())
        program.windows.push_back(client);
    return EVerdict::Pending;
}

// Goes on until one question is open or the queue is empty; a program whose thread cannot start is
// marked unanswered and the next one gets its turn.
void CApiConsent::AskNext()
{
    while (!m_open && !m_waiting.empty()) {
        const std::string key = m_waiting.front();
        m_waiting.pop_front();
        TProgram& program = m_programs[key];
        auto question = std::make_shared<TQuestion>();
        question->program = program.path;
        question->key = key;
        question->question = m_question;
        question->context = m_context;
        question->window = m_answerWindow.load();
        question->message = m_answerMessage;

        // The thread takes over this heap copy and deletes it. If no thread starts, it has to be
        // deleted here.
        auto* reference = new std::shared_ptr<TQuestion>(question);
        void* thread = QuvBeginThread(&CApiConsent::QuestionThread, reference);
        if (!thread) {
            delete reference;
            program.state = EState::Unanswered;
            program.windows.clear();
            continue;
        }
        question->threadId = GetThreadId(thread);
        question->serial = ++m_lastQuestion;
        program.state = EState::Asking;
        m_open = question;
        m_openThread.Reset(thread);
        if (m_opened)
            m_opened(m_openedContext, question->serial);
    }
}

// Only notes the serial and wakes the window; the question is closed in OnAnswerReady, so its
// state changes in one place.
void CApiConsent::Expire(uint32_t question)
{
    m_expired.store(question);
    if (HWND window = m_answerWindow.load())
        PostMessageA(window, m_answerMessage, 0, 0);
}

unsigned __stdcall CApiConsent::QuestionThread(void* argument)
{
    const std::unique_ptr<std::shared_ptr<TQuestion>> reference(
        static_cast<std::shared_ptr<TQuestion>*>(argument));
    TQuestion& q = **reference;
    // A message queue first, so that a cancelling WM_QUIT finds this thread.
    MSG msg;
    PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    int answer = kNoAnswer;
    // Catches a cancel that came before the message queue existed, when WM_QUIT could not be
    // delivered.
    if (!q.cancelled.load())
        answer = q.question(q.context, q.program);
    // Other values become kNoAnswer, so a question function cannot leave kNotYet behind. The
    // answer is stored before the message is posted, so the receiver finds it.
    q.answer.store(answer == 0 || answer == 1 ? answer : kNoAnswer);
    PostMessageA(q.window, q.message, 0, 0);
    return 0;
}

void CApiConsent::Remember(TProgram& program, bool allowed)
{
    program.state = allowed ? EState::Allowed : EState::Denied;
    if (CWinApp* app = AfxGetApp())
        app->WriteProfileInt(kSection, program.path, allowed ? 1 : 0);
}

// Returns the windows to attach, none unless the program was allowed. Having no open question, or
// one neither answered nor expired, changes nothing.
std::vector<HWND> CApiConsent::OnAnswerReady()
{
    std::vector<HWND> attach;
    // The message carries nothing, so a message posted by anyone else finds
    // no answer here, nor a question whose time is up.
    if (!m_open)
        return attach;
    int answer = m_open->answer.load();
    if (answer == kNotYet) {
        if (m_expired.load() != m_open->serial)
            return attach;
        // Closed unanswered; its thread ends on its own and its late answer
        // goes nowhere.
        m_open->cancelled.store(true);
        PostThreadMessageA(m_open->threadId, WM_QUIT, 0, 0);
        answer = kNoAnswer;
    }
    TProgram& program = m_programs[m_open->key];
    if (answer == 1 || answer == 0)
        Remember(program, answer == 1);
    else
        program.state = EState::Unanswered;
    if (program.state == EState::Allowed) {
        // Only windows that still belong to the program asked about.
        for (HWND window : program.windows)
            if (IsWindow(window) && FoldKey(GetWindowProgram(window)) == m_open->key)
                attach.push_back(window);
    }
    program.windows.clear();
    m_openThread.Reset();
    // Must precede AskNext, which opens nothing while m_open is set.
    m_open.reset();
    AskNext();
    return attach;
}

// Puts open and waiting programs back to Unknown, so a later Check asks about them again;
// decisions already made are kept.
void CApiConsent::Cancel()
{
    if (m_open) {
        m_open->cancelled.store(true);
        PostThreadMessageA(m_open->threadId, WM_QUIT, 0, 0);
        auto found = m_programs.find(m_open->key);
        if (found != m_programs.end()) {
            found->second.state = EState::Unknown;
            found->second.windows.clear();
        }
        m_openThread.Reset(); // not awaited: the thread holds nothing of this object
        m_open.reset();
    }
    for (const std::string& key : m_waiting) {
        TProgram& program = m_programs[key];
        program.state = EState::Unknown;
        program.windows.clear();
    }
    m_waiting.clear();
}
