// The records of calls, SMS and click-to-call sessions from an arbitrary
// history file: every input reads without fault, and what was read, written
// and read again is read the same once more. The records are written into
// memory, byte for byte what the history file would get: the file itself is
// the history store's and its target's.
#include "calls/CallRecord.h"
#include "calls/Click2Call.h"
#include "calls/Sms.h"
#include "kernel/RecordFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

template <class Write> std::string Written(Write write)
{
    CRecordFile out;
    out.OpenWriteText();
    write(out);
    if (!out.Commit())
        std::abort();
    return out.Text();
}

void Open(CRecordFile& file, const std::string& text)
{
    file.OpenText(text.data(), text.size());
}

// Read, written, read: the second writing is the fixed point.
template <class T, class Read, class Write> void Settles(const std::string& input, Read read, Write write)
{
    std::string text = input;
    std::string previous;
    for (int round = 0; round < 3; ++round) {
        CRecordFile in;
        Open(in, text);
        T object;
        read(in, object);
        previous = text;
        text = Written([&](CRecordFile& out) { write(out, object); });
        if (round == 2 && text != previous)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One zone without daylight saving: every local time reads back.
    static const bool utc = setenv("TZ", "UTC", 1) == 0;
    if (!utc)
        std::abort();
    const std::string input(reinterpret_cast<const char*>(data), size);
    Settles<TCallFields>(
        input, [](CRecordFile& in, TCallFields& call) { ReadCallRecord(in, call); },
        [](CRecordFile& out, TCallFields& call) { WriteCallRecord(out, call); });
    Settles<CSms>(
        input, [](CRecordFile& in, CSms& sms) { sms.ReadRecord(in); },
        [](CRecordFile& out, CSms& sms) { sms.WriteRecord(out); });
    Settles<CClick2CallSession>(
        input, [](CRecordFile& in, CClick2CallSession& session) { session.ReadRecord(in); },
        [](CRecordFile& out, CClick2CallSession& session) { session.WriteRecord(out); });
    return 0;
}
