#pragma once
// Named log and trace output of an object.
//
// Log lines are always written, trace lines only while tracing is on for the
// object. Behind all objects stand two process-wide channels, log and trace,
// each with an output call-back, a file (".log", ".trc"), a queue of finished
// lines and a writer thread that appends them to the file at idle priority, so
// no caller ever waits for a disk. The first object of the process sets the
// channels up and the last one shuts them down; lines queued before that are
// still written.
//
// Any thread may log and trace; the lines of one object come out whole and in
// the order of the calls. Windows only.
//
// Locks, in the order in which they are taken: the process-wide protector
// (objects coming and going, walks over the parent/child tree), the trace
// switch (one whole SetTrace), an object's own lock (its fields and its
// children; a second object's lock is taken only under the protector), the
// process-wide settings lock (call-backs, file names, queues, line
// formatting), and last a channel queue's own lock. Channel switches are
// atomic and read without a lock.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <set>

#include "framework/String.h"

class CQuvBase;

// Output call-backs: (object, module name, number 1, number 2, [severity,] text).
// A null text stands for an empty line. A replacing call-back passes a line on
// to the file by calling QuvWriteLine or QuvWriteTraceLine itself.
using QuvLogCallback = void (*)(CQuvBase* object, const char* module, int number1, int number2, int severity,
                                const char* text);
using QuvTraceCallback = void (*)(CQuvBase* object, const char* module, int number1, int number2,
                                  const char* text);

enum : int
{
    QUV_SEVERITY_UNSPECIFIED = -1,
    QUV_SEVERITY_INFO = 0,
    QUV_SEVERITY_MINOR = 1,
    QUV_SEVERITY_MAJOR = 2,
    QUV_SEVERITY_CRITICAL = 3,
    QUV_SEVERITY_DEAD = 4,
};

class CQuvBase
{
public:
    explicit CQuvBase(const char* moduleName = nullptr);
    CQuvBase(const char* moduleName, CQuvBase* parent);
    CQuvBase(const CQuvBase&) = delete;
    CQuvBase& operator=(const CQuvBase&) = delete;
    virtual ~CQuvBase();

    virtual CQuvBase* GetParent();

    void Log(const char* format, ...);
    void LogSeverity(int severity, const char* format, ...);
    void LogNr(int number1, const char* format, ...);
    void LogNr2(int number1, int number2, const char* format, ...);
    void LogEmptyLine();
    void LogV(int number1, int number2, int severity, const char* format, va_list args);

    void Trace(const char* format, ...);
    void TraceNr(int number, const char* format, ...);
    void TraceNr2(int number1, int number2, const char* format, ...);
    void TraceEmptyLine();
    void TraceV(int number1, int number2, const char* format, va_list args);

    bool IsTraceEnabled() const { return m_trace.load() == 1; }
    // Optionally also for every child to any depth and for the parent chain.
    void SetTrace(bool on, bool children = false, bool parents = false);

    void SetModuleName(const char* name);
    void SetParent(CQuvBase* parent);
    void SetLogSources(bool source1, bool source2);
    void SetTraceSources(bool source1, bool source2);
    void SetSourceTexts(const char* text1, const char* text2);
    void SetSeverityOn(bool on);

private:
    friend struct QuvObjectView;

    void Attach(const char* moduleName, CQuvBase* parent);
    void SetTraceLocked(bool on, bool children, bool parents);
    void LogImpl(int number1, int number2, int severity, const char* format, va_list* args);
    void TraceImpl(int number1, int number2, const char* format, va_list* args);

    std::recursive_mutex m_lock; // the fields below but m_trace
    CQuvBase* m_parent = nullptr;
    std::set<CQuvBase*> m_children;
    CString m_moduleName; // empty: none
    std::atomic<int32_t> m_trace{0};
    bool m_logSource1 = false;
    bool m_logSource2 = false;
    bool m_traceSource1 = false;
    bool m_traceSource2 = false;
    CString m_sourceText1; // empty: none
    CString m_sourceText2;
    bool m_severityOn = true;
};

// Output call-backs; null restores the default writer.
void SetQuvOutputCallbacks(QuvLogCallback log, QuvTraceCallback trace);
void SetQuvLogCallback(QuvLogCallback log);
void SetQuvTraceCallback(QuvTraceCallback trace);

// File of a channel. Null: the program's base name with ".log" / ".trc". A name
// without drive or folder goes into the folder of the environment variable
// quvlogpath / QUVTRACEPATH when that is set; a relative name refers to the
// current directory. Takes effect with the writer's next batch.
void SetQuvLogFile(const char* name);
void SetQuvTraceFile(const char* name);
// Copies the name when one is set and it is shorter than the buffer.
bool GetQuvLogFileName(char* buffer, uint32_t size);
bool GetQuvTraceFileName(char* buffer, uint32_t size);

// Lines queued for a channel's file that its writer has not taken yet (0
// while no object exists): a caller can wait until the writer holds a line.
uint32_t GetQuvLogBacklog();
uint32_t GetQuvTraceBacklog();

void SetQuvLogMilliseconds(bool on);
void SetQuvTraceMilliseconds(bool on);
bool GetQuvLogMilliseconds();
bool GetQuvTraceMilliseconds();
// 0: a text of several lines as it is; 1: every line with the full prefix;
// other values: continuation lines indented by blanks as wide as the prefix.
void SetQuvContinuationMode(int mode);

// Channel switches: print to the standard output, queue for the file, show the
// date, show the time of day. All start on.
void SetQuvLogConsole(bool on);
void SetQuvLogToFile(bool on);
void SetQuvLogDate(bool on);
void SetQuvLogTime(bool on);
void SetQuvTraceConsole(bool on);
void SetQuvTraceToFile(bool on);
void SetQuvTraceDate(bool on);
void SetQuvTraceTime(bool on);
bool GetQuvLogConsole();
bool GetQuvLogToFile();
bool GetQuvLogDate();
bool GetQuvLogTime();
bool GetQuvTraceConsole();
bool GetQuvTraceToFile();
bool GetQuvTraceDate();
bool GetQuvTraceTime();
// Log lines of an object with tracing on also go to the trace channel; unless
// they are kept, they then leave the log channel.
void SetQuvLogToTrace(bool on);
void SetQuvKeepMirroredLogLines(bool on);

// The default writers.
void QuvWriteLine(CQuvBase* object, const char* module, int number1, int number2, int severity,
                  const char* text);
void QuvWriteTraceLine(CQuvBase* object, const char* module, int number1, int number2, const char* text);

// "INFO", "MINOR", ... or with shortName false "SEVERITY_INFO", ...
const char* GetSeverityName(int severity, bool shortName = true);
