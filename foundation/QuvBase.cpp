/*
 * Carries log and trace lines from many objects to the console and to two files. A CQuvBase method
 * formats the text under its object's lock and calls the channel's call-back, by default
 * QuvWriteLine or QuvWriteTraceLine; these add the prefix under the settings lock, print, and
 * queue a copy. One idle-priority thread per channel moves queued lines to the file. The first
 * object sets up queues and threads, and the last one to go shuts them down. Locks are taken in
 * the order protector, trace switch, object, settings; another order can deadlock.
 */
#include "foundation/QuvBase.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include "foundation/SyncQueue.h"
#include "foundation/Threads.h"
#include "framework/Handles.h"

using LineQueue = CSyncQueue<char*>;

namespace {

constexpr uint32_t kQueueCapacity = 1000;
// A channel holding this many unwritten lines is emptied by the next producer.
constexpr uint32_t kThrowAwayLimit = 250000;
constexpr DWORD kRetryMs = 10;  // a file that cannot be opened is tried again after this
constexpr DWORD kGatherMs = 50; // pause between batches, so lines gather
constexpr int kMaxFileName = 259;

const char kLogGuard[] = "!!!!!! Probably wrong number of parameters entered in Log function !!!!!!";
const char kTraceGuard[] = "!!!!!! Probably wrong number of parameters entered in Trace function !!!!!!";

struct Channel
{
    Channel(const char* ext, const char* var) : extension(ext), variable(var) {}

    const char* extension;
    const char* variable; // environment variable naming the folder
    // The switches are atomic, so they can be set and read without the settings lock; a change may
    // take effect in the middle of a line being formed.
    std::atomic<bool> console{true};
    std::atomic<bool> file{true};
    std::atomic<bool> date{true};
    std::atomic<bool> time{true};
    std::atomic<bool> milliseconds{false};
    CString fileName;           // settings lock; empty: none
    LineQueue* queue = nullptr; // settings lock; exists while objects exist
    void* writer = nullptr;     // protector; the writer thread
};

struct LineClock
{
    LONGLONG frequency = 0;
    int32_t offset = 0;       // seconds: system time less the counter's seconds
    long long calibrated = 0; // system time of the last calibration
};

// Process-wide output state. Built on first use and never destroyed, so that
// objects constructed or destroyed during static initialisation or at exit, in
// any order, find it in place; its locks stand in for locks created by the
// first object.
struct Output
{
    std::recursive_mutex protector;   // construction, destruction, tree walks
    std::recursive_mutex settings;    // call-backs, file names, queues, line formatting
    std::recursive_mutex traceSwitch; // a whole SetTrace
    int32_t instances = 0;            // protector
    QuvLogCallback logCallback = nullptr;
    QuvTraceCallback traceCallback = nullptr;
    Channel log{".log", "quvlogpath"};
    Channel trace{".trc", "QUVTRACEPATH"};
    std::atomic<bool> logToTrace{false};
    std::atomic<bool> keepMirrored{false};
    std::atomic<int> continuation{0};
    CUniqueHandle stopEvent; // protector; set when the last object goes
    LineClock clock;
};

Output& Out()
{
    static Output* output = new Output;
    return *output;
}

// Catches calls in which a small number landed in the format parameter. Reading a string at
// address 3 would crash, so the callers print a guard text instead. Null is not caught, because it
// stands for an empty line.
bool IsNumberInPlaceOfFormat(const char* format)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(format);
    return value >= 1 && value <= 4;
}

// Allocated with malloc because whoever takes the line off the queue releases it with free. Null
// when memory is short; QueueLine ignores a null line.
char* CopyLine(const char* text)
{
    const size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(length));
    if (copy)
        std::memcpy(copy, text, length);
    return copy;
}

// --- line clock (settings lock) -------------------------------------------

void CalibrateQuvClock(LineClock& clock)
{
    _tzset();
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    // At least 1, so the divisions below are valid; ReadLineClock takes 0 to mean "not calibrated
    // yet".
    clock.frequency = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
    // With a system time of 1000000 and a counter at 5000 seconds the offset is 995000;
    // ReadLineClock adds it back to the counter's seconds.
    clock.offset = int32_t(std::time(nullptr) - counter.QuadPart / clock.frequency);
    clock.calibrated = std::time(nullptr);
}

// Seconds and milliseconds come from one counter reading, so they roll over together. At a
// frequency of 1000000, a counter of 5250000 means 5 seconds plus the offset, and 250 ms.
void ReadLineClock(LineClock& clock, std::tm& local, int& millisecond)
{
    // A new calibration after more than a day takes in the drift between counter and system clock,
    // and changes of the system time.
    if (clock.frequency == 0 || std::time(nullptr) > clock.calibrated + 86400)
        CalibrateQuvClock(clock);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    const time_t seconds = time_t(counter.QuadPart / clock.frequency + clock.offset);
    // If the conversion fails, local keeps what the caller put in it.
    if (const std::tm* t = std::localtime(&seconds))
        local = *t;
    millisecond = int((counter.QuadPart % clock.frequency) * 1000 / clock.frequency);
}

// --- file names ----------------------------------------------------------------

CString ProgramBaseName()
{
    char path[MAX_PATH] = {};
    // The last byte is held back and the array starts zeroed, so a path that was cut off is still
    // terminated.
    GetModuleFileNameA(nullptr, path, sizeof(path) - 1);
    CString name(path);
    // Without a separator both searches give -1, and Mid(0) keeps the whole name.
    const int slash = std::max(name.ReverseFind('\\'), name.ReverseFind('/'));
    name = name.Mid(slash + 1);
    const int dot = name.ReverseFind('.');
    if (dot >= 0)
        name.Truncate(dot);
    return name;
}

// Null selects the default name: a program phone.exe gets "phone" plus the channel's extension.
// The folder from the environment variable is put in front only when the name has neither a drive
// nor a folder of its own.
void SetChannelFile(Channel& channel, const char* name)
{
    std::scoped_lock guard(Out().settings);
    // Naming a file also switches file output on again.
    channel.file = true;
    CString fileName = name ? CString(name) : ProgramBaseName() + channel.extension;
    const bool hasDrive = fileName.GetLength() >= 2 && fileName[1] == ':';
    const bool hasFolder = fileName.FindOneOf("\\/") >= 0;
    char folder[MAX_PATH * 2];
    const DWORD length = GetEnvironmentVariableA(channel.variable, folder, sizeof(folder));
    // The length is 0 when the variable is absent and at least the buffer size when the value does
    // not fit; either way the name stays without a folder.
    if (length > 0 && length < sizeof(folder) && !hasDrive && !hasFolder) {
        CString joined;
        joined.Format(folder[length - 1] == '\\' ? "%s%s" : "%s\\%s", folder, fileName.GetString());
        fileName = joined;
    }
    channel.fileName = fileName;
}

bool GetChannelFile(const Channel& channel, char* buffer, uint32_t size)
{
    std::scoped_lock guard(Out().settings);
    // A name is not cut short: one of 8 characters needs a buffer of at least 9, otherwise the
    // buffer stays untouched and the result is false.
    if (channel.fileName.IsEmpty() || !buffer || uint32_t(channel.fileName.GetLength()) >= size)
        return false;
    std::memcpy(buffer, channel.fileName.GetString(), size_t(channel.fileName.GetLength()) + 1);
    return true;
}

// --- writer thread ---------------------------------------------------------------

struct WriterArgs
{
    Channel* channel;
    LineQueue* queue;
    HANDLE stop;
};

// Takes over the line and frees it. A null entry stands for an empty line, queued by FormatQuvLine
// without an allocation.
void WriteEntry(int file, char* line)
{
    if (line)
        _write(file, line, unsigned(std::strlen(line)));
    else
        _write(file, "\n", 1);
    std::free(line);
}

// Waits for a line, opens the file, writes that line and whatever else is queued, closes the file
// and pauses. Opening per batch lets a new file name take effect while the thread runs.
unsigned __stdcall QuvFileWriterThread(void* param)
{
    // The arguments were allocated for this thread, which copies and frees them.
    const WriterArgs args = *static_cast<WriterArgs*>(param);
    delete static_cast<WriterArgs*>(param);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);

    bool stopping = false; // set once a file failed after the stop: the rest is dropped
    char* line = nullptr;
    while (args.queue->Get(line, SYNCQ_INFINITE) == SYNCQ_DONE) {
        for (;;) {
            char name[kMaxFileName + 1] = {};
            {
                // The lock covers just the copying of the name, so threads that log do not wait
                // for the file to open. The zeroed array keeps the copy terminated even at 259
                // characters.
                std::scoped_lock guard(Out().settings);
                std::strncpy(name, args.channel->fileName.GetString(), kMaxFileName);
            }
            // Text mode: every "\n" reaches the file as CR LF.
            const int file =
                stopping ? -1
                         : _sopen(name, _O_WRONLY | _O_APPEND | _O_CREAT | _O_TEXT, _SH_DENYNO, _S_IWRITE);
            if (file < 0) {
                // The wait is both the retry delay and the check for shutdown. Once the stop event
                // is set, a file that cannot be opened costs the remaining lines but does not hold
                // up the end of the program.
                if (stopping || WaitForSingleObject(args.stop, kRetryMs) == WAIT_OBJECT_0) {
                    stopping = true;
                    std::free(line);
                    break;
                }
                continue; // the same line again; the name is read anew
            }
            WriteEntry(file, line);
            // Timeout 0 empties the queue without waiting, so a burst of lines costs one open and
            // one close.
            while (args.queue->Get(line, 0) == SYNCQ_DONE)
                WriteEntry(file, line);
            _close(file);
            // The event stays set after shutdown begins, so this pause then ends at once.
            WaitForSingleObject(args.stop, kGatherMs);
            break;
        }
    }
    // Frees whatever is still in the queue, since deleting the queue does not show who would free
    // the strings.
    while (args.queue->Get(line, 0) == SYNCQ_DONE)
        std::free(line);
    return 0;
}

// --- channel set-up and shut-down (protector held) --------------------------------

// A channel whose queue or writer finds no memory writes no file; its lines
// still reach the console and the call-backs.
void SetUpChannels()
{
    Output& out = Out();
    LineQueue* logQueue = new (std::nothrow) LineQueue;
    LineQueue* traceQueue = new (std::nothrow) LineQueue;
    if (logQueue)
        logQueue->Init(kQueueCapacity);
    if (traceQueue)
        traceQueue->Init(kQueueCapacity);
    {
        // Threads that format lines read these pointers under the same lock.
        std::scoped_lock guard(out.settings);
        out.log.queue = logQueue;
        out.trace.queue = traceQueue;
    }
    // Installs the default names. A name set before the first object exists is replaced here, so
    // file names must be set while an object is alive.
    SetQuvLogFile(nullptr);
    SetQuvTraceFile(nullptr);
    // Manual reset: one SetEvent reaches both writers and stays visible to their later waits.
    out.stopEvent.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    for (Channel* channel : {&out.log, &out.trace}) {
        auto* args = channel->queue ? new (std::nothrow)
                                          WriterArgs{channel, channel->queue, out.stopEvent.Get()}
                                    : nullptr;
        // A started thread owns the arguments; without a thread they are freed below.
        channel->writer = args ? QuvBeginThread(QuvFileWriterThread, args) : nullptr;
        if (!channel->writer)
            delete args;
    }
}

// The order matters: stop the queues, signal the event, wait for the threads, withdraw the
// pointers, then delete. A writer uses its queue until it ends, so deleting sooner would leave it
// with freed memory.
void ShutDownChannels()
{
    Output& out = Out();
    LineQueue* logQueue;
    LineQueue* traceQueue;
    {
        std::scoped_lock guard(out.settings);
        logQueue = out.log.queue;
        traceQueue = out.trace.queue;
    }
    for (LineQueue* queue : {traceQueue, logQueue}) {
        if (queue)
            queue->Stop();
    }
    // Ends the writers' retry and gather waits early.
    SetEvent(out.stopEvent.Get());
    for (Channel* channel : {&out.trace, &out.log})
        QuvWaitThread(&channel->writer, INFINITE);
    out.stopEvent.Reset();
    {
        std::scoped_lock guard(out.settings);
        // A thread forming a line holds this lock until it is done with the queue; later ones find
        // null and drop their file copy.
        out.log.queue = nullptr;
        out.trace.queue = nullptr;
        out.log.fileName.Empty();
        out.trace.fileName.Empty();
    }
    delete traceQueue;
    delete logQueue;
}

} // namespace

// What the default writers read of an object.
struct QuvObjectView
{
    bool source1 = false;
    bool source2 = false;
    const char* text1 = nullptr;
    const char* text2 = nullptr;
    bool severityOn = true;

    // The text pointers refer to the object's own strings, so the object's lock must stay held
    // while the view is used; LogImpl and TraceImpl hold it across the call-back. A null object
    // shows no source fields but keeps the severity.
    QuvObjectView(const CQuvBase* object, bool logChannel)
    {
        if (!object)
            return;
        source1 = logChannel ? object->m_logSource1 : object->m_traceSource1;
        source2 = logChannel ? object->m_logSource2 : object->m_traceSource2;
        text1 = object->m_sourceText1.IsEmpty() ? nullptr : object->m_sourceText1.GetString();
        text2 = object->m_sourceText2.IsEmpty() ? nullptr : object->m_sourceText2.GetString();
        severityOn = object->m_severityOn;
    }
};

namespace {

// Takes over the line: it is either queued or freed on each path. The settings lock must be held
// so that the queue cannot be withdrawn meanwhile.
void QueueLine(Channel& channel, char* line)
{
    if (!line)
        return;
    if (!channel.file || !channel.queue) {
        std::free(line);
        return;
    }
    // With 250000 lines waiting the queue is emptied and one note takes their place; the line at
    // hand is dropped too.
    if (channel.queue->GetCount() >= kThrowAwayLimit) {
        // A writer that cannot keep up must not tie up unbounded memory.
        int thrown = 0;
        char* old = nullptr;
        while (channel.queue->Get(old, 0) == SYNCQ_DONE) {
            std::free(old);
            ++thrown;
        }
        CString note;
        note.Format("%d lines thrown away\n", thrown);
        char* copy = CopyLine(note);
        if (channel.queue->Put(copy) != SYNCQ_DONE)
            std::free(copy);
        std::free(line);
        return;
    }
    if (channel.queue->Put(line) != SYNCQ_DONE)
        std::free(line);
}

// One line of one channel; the settings lock is held.
void FormatQuvLine(Channel& channel, bool logChannel, const QuvObjectView& object, int number1, int number2,
                   int severity, const char* module, const char* text)
{
    // Null text is an empty line, written without a prefix. For the file a null entry is queued,
    // unless the channel is at its limit.
    if (!text) {
        if (channel.console)
            std::fputs("\n", stdout);
        if (channel.file && channel.queue && channel.queue->GetCount() < kThrowAwayLimit) {
            char* empty = nullptr;
            channel.queue->Put(empty);
        }
        return;
    }

    Output& out = Out();
    std::tm local{};
    int millisecond = 0;
    ReadLineClock(out.clock, local, millisecond);

    CString prefix;
    if (channel.date)
        prefix.AppendFormat("%.4d-%.2d-%.2d ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    if (channel.time) {
        // Milliseconds need seconds from the same counter reading; without them the system time is
        // used directly.
        if (channel.milliseconds) {
            prefix.AppendFormat("%.2d:%.2d:%.2d.%.3d ", local.tm_hour, local.tm_min, local.tm_sec,
                                millisecond);
        } else {
            const time_t now = std::time(nullptr);
            std::tm wall{};
            if (const std::tm* t = std::localtime(&now))
                wall = *t;
            prefix.AppendFormat("%.2d:%.2d:%.2d ", wall.tm_hour, wall.tm_min, wall.tm_sec);
        }
    }
    if (module)
        prefix.AppendFormat("%-16s ", module);
    // "UNSPECIFIED" has 11 letters, so shorter names are padded to the same width and the columns
    // line up: MINOR gets six blanks.
    if (logChannel && object.severityOn)
        prefix.AppendFormat("[%-11s] ", GetSeverityName(severity, true));
    // Gives "[text:number]" when the object has a source text and "[number]" otherwise; the second
    // source follows the same pattern.
    if (object.source1) {
        if (object.text1)
            prefix.AppendFormat("[%s:%d] ", object.text1, number1);
        else
            prefix.AppendFormat("[%d] ", number1);
    }
    if (object.source2) {
        if (object.text2)
            prefix.AppendFormat("[%s:%d] ", object.text2, number2);
        else
            prefix.AppendFormat("[%d] ", number2);
    }

    CString line = prefix;
    const int mode = out.continuation;
    // Mode 0 leaves line breaks in the text as they are. Mode 1 repeats the prefix on each further
    // line, and other values indent by the prefix's length: "a\nb" after a 9-character prefix puts
    // 9 blanks before "b".
    if (mode == 0) {
        line.AppendFormat("%s\n", text);
    } else {
        const CString lead = mode == 1 ? prefix : CString(' ', prefix.GetLength());
        const char* piece = text;
        bool first = true;
        for (;;) {
            // A text ending in a line break yields one more, empty piece, which appears as a line
            // with just the lead.
            const char* end = std::strchr(piece, '\n');
            const CString part = end ? CString(piece, int(end - piece)) : CString(piece);
            if (first)
                line.AppendFormat("%s\n", part.GetString());
            else
                line.AppendFormat("%s%s\n", lead.GetString(), part.GetString());
            first = false;
            if (!end)
                break;
            piece = end + 1;
        }
    }

    // The settings lock is held across both outputs, so console and file get the lines in the same
    // order.
    if (channel.console)
        std::fputs(line, stdout);
    if (channel.file)
        QueueLine(channel, CopyLine(line));
}

} // namespace

// --- CQuvBase ----------------------------------------------------------------

CQuvBase::CQuvBase(const char* moduleName)
{
    Attach(moduleName, nullptr);
}

CQuvBase::CQuvBase(const char* moduleName, CQuvBase* parent)
{
    Attach(moduleName, parent);
}

void CQuvBase::Attach(const char* moduleName, CQuvBase* parent)
{
    Output& out = Out();
    std::scoped_lock protector(out.protector);
    // Counted under the protector, so exactly one thread sets the channels up, and they are ready
    // before this constructor returns.
    if (out.instances++ == 0)
        SetUpChannels();
    std::scoped_lock guard(m_lock);
    m_parent = parent;
    if (parent) {
        // Object locks are nested here; the protector keeps two threads from nesting them in
        // opposite orders.
        std::scoped_lock parentGuard(parent->m_lock);
        parent->m_children.insert(this);
    }
    m_moduleName = moduleName;
    m_trace = 0;
}

CQuvBase::~CQuvBase()
{
    Output& out = Out();
    std::scoped_lock protector(out.protector);
    {
        std::scoped_lock guard(m_lock);
        // Children are not destroyed with their parent; they become roots, so that they do not
        // keep a pointer to a dead object.
        for (CQuvBase* child : m_children) {
            std::scoped_lock childGuard(child->m_lock);
            child->m_parent = nullptr;
        }
        m_children.clear();
        if (m_parent) {
            std::scoped_lock parentGuard(m_parent->m_lock);
            m_parent->m_children.erase(this);
            m_parent = nullptr;
        }
    }
    // The protector stays held while the writers finish, so an object built at the same time waits
    // and then starts new channels.
    if (--out.instances == 0)
        ShutDownChannels();
}

CQuvBase* CQuvBase::GetParent()
{
    std::scoped_lock guard(m_lock);
    return m_parent;
}

void CQuvBase::Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // -1 is passed where the caller gave no number; the prefix shows it only if the object's
    // source fields are on.
    LogImpl(-1, -1, QUV_SEVERITY_UNSPECIFIED, format, &args);
    va_end(args);
}

void CQuvBase::LogSeverity(int severity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogImpl(-1, -1, severity, format, &args);
    va_end(args);
}

void CQuvBase::LogNr(int number1, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogImpl(number1, -1, QUV_SEVERITY_UNSPECIFIED, format, &args);
    va_end(args);
}

void CQuvBase::LogNr2(int number1, int number2, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogImpl(number1, number2, QUV_SEVERITY_UNSPECIFIED, format, &args);
    va_end(args);
}

void CQuvBase::LogEmptyLine()
{
    LogImpl(-1, -1, QUV_SEVERITY_UNSPECIFIED, nullptr, nullptr);
}

void CQuvBase::LogV(int number1, int number2, int severity, const char* format, va_list args)
{
    // LogImpl consumes the argument list, so it gets a copy and the caller's list stays usable.
    va_list copy;
    va_copy(copy, args);
    LogImpl(number1, number2, severity, format, &copy);
    va_end(copy);
}

void CQuvBase::LogImpl(int number1, int number2, int severity, const char* format, va_list* args)
{
    Output& out = Out();
    QuvLogCallback callback;
    bool mirror, keepMirrored;
    {
        // The settings are copied and the lock released before the object's lock is taken, which
        // keeps the order object before settings.
        std::scoped_lock guard(out.settings);
        callback = out.logCallback ? out.logCallback : QuvWriteLine;
        mirror = out.logToTrace;
        keepMirrored = out.keepMirrored;
    }
    // A mirrored line goes to the trace instead of the log, provided this object's trace is on; it
    // goes to both if mirrored lines are kept.
    if (m_trace.load() != 0 && mirror) {
        if (args) {
            va_list copy;
            // Formatting uses up a list, and the log may need the arguments again after the trace.
            va_copy(copy, *args);
            TraceImpl(number1, number2, format, &copy);
            va_end(copy);
        } else {
            TraceImpl(number1, number2, format, nullptr);
        }
        if (!keepMirrored)
            return;
    }

    // Held through the call-back so that the module name and the source texts it receives cannot
    // change under it.
    std::scoped_lock guard(m_lock);
    const char* module = m_moduleName.IsEmpty() ? nullptr : m_moduleName.GetString();
    if (format && args && IsNumberInPlaceOfFormat(format)) {
        callback(this, module, -1, -1, QUV_SEVERITY_CRITICAL, kLogGuard);
    } else if (format && args) {
        CString text;
        text.FormatV(format, *args);
        callback(this, module, number1, number2, severity, text);
    } else {
        // A null format ends here and is passed on as null text, an empty line.
        callback(this, module, number1, number2, severity, nullptr);
    }
}

void CQuvBase::Trace(const char* format, ...)
{
    // Tested before the arguments are touched, so a trace call that is switched off costs little.
    // TraceImpl tests again for callers that come straight to it.
    if (!IsTraceEnabled())
        return;
    va_list args;
    va_start(args, format);
    TraceImpl(-1, -1, format, &args);
    va_end(args);
}

void CQuvBase::TraceNr(int number, const char* format, ...)
{
    if (!IsTraceEnabled())
        return;
    va_list args;
    va_start(args, format);
    TraceImpl(number, -1, format, &args);
    va_end(args);
}

void CQuvBase::TraceNr2(int number1, int number2, const char* format, ...)
{
    if (!IsTraceEnabled())
        return;
    va_list args;
    va_start(args, format);
    TraceImpl(number1, number2, format, &args);
    va_end(args);
}

void CQuvBase::TraceEmptyLine()
{
    TraceImpl(-1, -1, nullptr, nullptr);
}

void CQuvBase::TraceV(int number1, int number2, const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    TraceImpl(number1, number2, format, &copy);
    va_end(copy);
}

void CQuvBase::TraceImpl(int number1, int number2, const char* format, va_list* args)
{
    if (!IsTraceEnabled())
        return;
    Output& out = Out();
    QuvTraceCallback callback;
    {
        // Same pattern as in LogImpl: copy the call-back, release the settings lock, then lock the
        // object.
        std::scoped_lock guard(out.settings);
        callback = out.traceCallback ? out.traceCallback : QuvWriteTraceLine;
    }
    std::scoped_lock guard(m_lock);
    const char* module = m_moduleName.IsEmpty() ? nullptr : m_moduleName.GetString();
    if (format && args && IsNumberInPlaceOfFormat(format)) {
        callback(this, module, -1, -1, kTraceGuard);
    } else if (format && args) {
        CString text;
        text.FormatV(format, *args);
        callback(this, module, number1, number2, text);
    } else {
        callback(this, module, number1, number2, nullptr);
    }
}

void CQuvBase::SetTrace(bool on, bool children, bool parents)
{
    // The protector first: a walk over the tree then never meets a member being
    // built or destroyed, and all tree locks are taken in one order.
    Output& out = Out();
    std::scoped_lock protector(out.protector);
    std::scoped_lock switchGuard(out.traceSwitch);
    SetTraceLocked(on, children, parents);
}

// The caller holds the protector. The walk down does not turn up and the walk up does not turn
// down, so it ends and leaves siblings alone: with parents set, parent and grandparent change but
// the parent's other children do not.
void CQuvBase::SetTraceLocked(bool on, bool children, bool parents)
{
    std::scoped_lock guard(m_lock);
    if (children) {
        for (CQuvBase* child : m_children)
            child->SetTraceLocked(on, true, false);
    }
    if (parents && m_parent)
        m_parent->SetTraceLocked(on, false, true);
    m_trace = on ? 1 : 0;
}

void CQuvBase::SetModuleName(const char* name)
{
    std::scoped_lock guard(m_lock);
    m_moduleName = name;
}

// A null parent detaches the object. The protector keeps tree walks out while the object is in
// neither set of children.
void CQuvBase::SetParent(CQuvBase* parent)
{
    std::scoped_lock protector(Out().protector);
    std::scoped_lock guard(m_lock);
    if (m_parent) {
        std::scoped_lock parentGuard(m_parent->m_lock);
        m_parent->m_children.erase(this);
    }
    m_parent = parent;
    if (parent) {
        std::scoped_lock parentGuard(parent->m_lock);
        parent->m_children.insert(this);
    }
}

void CQuvBase::SetLogSources(bool source1, bool source2)
{
    std::scoped_lock guard(m_lock);
    m_logSource1 = source1;
    m_logSource2 = source2;
}

void CQuvBase::SetTraceSources(bool source1, bool source2)
{
    std::scoped_lock guard(m_lock);
    m_traceSource1 = source1;
    m_traceSource2 = source2;
}

void CQuvBase::SetSourceTexts(const char* text1, const char* text2)
{
    std::scoped_lock guard(m_lock);
    m_sourceText1 = text1;
    m_sourceText2 = text2;
}

void CQuvBase::SetSeverityOn(bool on)
{
    std::scoped_lock guard(m_lock);
    m_severityOn = on;
}

// --- process-wide settings -----------------------------------------------------

void SetQuvOutputCallbacks(QuvLogCallback log, QuvTraceCallback trace)
{
    // Null selects the default writers again. LogImpl and TraceImpl call a copy taken earlier, so
    // a replaced function may still run briefly after this returns and must stay callable.
    std::scoped_lock guard(Out().settings);
    Out().logCallback = log;
    Out().traceCallback = trace;
}

void SetQuvLogCallback(QuvLogCallback log)
{
    std::scoped_lock guard(Out().settings);
    Out().logCallback = log;
}

void SetQuvTraceCallback(QuvTraceCallback trace)
{
    std::scoped_lock guard(Out().settings);
    Out().traceCallback = trace;
}

void SetQuvLogFile(const char* name)
{
    SetChannelFile(Out().log, name);
}
void SetQuvTraceFile(const char* name)
{
    SetChannelFile(Out().trace, name);
}
bool GetQuvLogFileName(char* buffer, uint32_t size)
{
    return GetChannelFile(Out().log, buffer, size);
}
bool GetQuvTraceFileName(char* buffer, uint32_t size)
{
    return GetChannelFile(Out().trace, buffer, size);
}

namespace {

uint32_t Backlog(const Channel& channel)
{
    std::scoped_lock guard(Out().settings);
    // Without objects, or after a failed allocation, there is no queue and the backlog is 0.
    return channel.queue ? channel.queue->GetCount() : 0;
}

} // namespace

uint32_t GetQuvLogBacklog()
{
    return Backlog(Out().log);
}
uint32_t GetQuvTraceBacklog()
{
    return Backlog(Out().trace);
}

void SetQuvLogMilliseconds(bool on)
{
    Out().log.milliseconds = on;
}
void SetQuvTraceMilliseconds(bool on)
{
    Out().trace.milliseconds = on;
}
bool GetQuvLogMilliseconds()
{
    return Out().log.milliseconds;
}
bool GetQuvTraceMilliseconds()
{
    return Out().trace.milliseconds;
}
void SetQuvContinuationMode(int mode)
{
    // 0 leaves line breaks alone, 1 repeats the prefix, other values indent with blanks.
    Out().continuation = mode;
}

void SetQuvLogConsole(bool on)
{
    Out().log.console = on;
}
void SetQuvLogToFile(bool on)
{
    // Lines already queued are still written after switching off.
    Out().log.file = on;
}
void SetQuvLogDate(bool on)
{
    Out().log.date = on;
}
void SetQuvLogTime(bool on)
{
    Out().log.time = on;
}
void SetQuvTraceConsole(bool on)
{
    Out().trace.console = on;
}
void SetQuvTraceToFile(bool on)
{
    Out().trace.file = on;
}
void SetQuvTraceDate(bool on)
{
    Out().trace.date = on;
}
void SetQuvTraceTime(bool on)
{
    Out().trace.time = on;
}
bool GetQuvLogConsole()
{
    return Out().log.console;
}
bool GetQuvLogToFile()
{
    return Out().log.file;
}
bool GetQuvLogDate()
{
    return Out().log.date;
}
bool GetQuvLogTime()
{
    return Out().log.time;
}
bool GetQuvTraceConsole()
{
    return Out().trace.console;
}
bool GetQuvTraceToFile()
{
    return Out().trace.file;
}
bool GetQuvTraceDate()
{
    return Out().trace.date;
}
bool GetQuvTraceTime()
{
    return Out().trace.time;
}
void SetQuvLogToTrace(bool on)
{
    // Has an effect only for objects whose own trace is on; the others keep logging as before.
    Out().logToTrace = on;
}
void SetQuvKeepMirroredLogLines(bool on)
{
    Out().keepMirrored = on;
}

void QuvWriteLine(CQuvBase* object, const char* module, int number1, int number2, int severity,
                  const char* text)
{
    // This lock guards the line clock, the file name and the queue pointer that FormatQuvLine
    // uses.
    std::scoped_lock guard(Out().settings);
    FormatQuvLine(Out().log, true, QuvObjectView(object, true), number1, number2, severity, module, text);
}

void QuvWriteTraceLine(CQuvBase* object, const char* module, int number1, int number2, const char* text)
{
    std::scoped_lock guard(Out().settings);
    FormatQuvLine(Out().trace, false, QuvObjectView(object, false), number1, number2,
                  QUV_SEVERITY_UNSPECIFIED, module, text);
}

const char* GetSeverityName(int severity, bool shortName)
{
    static const char* const kNames[][2] = {
        {"INFO", "SEVERITY_INFO"},         {"MINOR", "SEVERITY_MINOR"}, {"MAJOR", "SEVERITY_MAJOR"},
        {"CRITICAL", "SEVERITY_CRITICAL"}, {"DEAD", "SEVERITY_DEAD"},
    };
    const int form = shortName ? 0 : 1;
    // The values 0 to 4 index the table directly; -1 means that no severity was given, and other
    // numbers read as unknown.
    if (severity >= 0 && severity <= 4)
        return kNames[severity][form];
    if (severity == -1)
        return shortName ? "UNSPECIFIED" : "SEVERITY_UNSPECIFIED";
    return shortName ? "UNKNOWN" : "SEVERITY_UNKNOWN";
}
