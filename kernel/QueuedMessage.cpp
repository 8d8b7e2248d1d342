/*
 * Writes a message as KEY=value lines closed by a line of dashes, reads such a block back, and
 * tells whether two messages are the same text. Reading goes by key and not by order, and a line
 * with an unknown key is passed over. Texts are escaped on the way out and restored on the way in.
 */
#include "kernel/QueuedMessage.h"

#include <cstdlib>

#include "framework/Time.h"
#include "kernel/RecordFile.h"

namespace {

// Earlier times than this are not kept.
constexpr int kFirstYear = 1980;

} // namespace

void CQueuedMessage::WriteRecord(CRecordFile& file)
{
    const CTime time(m_time);
    CString line;
    line.Format("TIME=%d-%d-%d %d:%d:%d\n", time.GetYear(), time.GetMonth(), time.GetDay(), time.GetHour(),
                time.GetMinute(), time.GetSecond());
    file.WriteString(line);
    // The sender comes from the network as the text does: no line break of
    // its own may reach the file, and it reads back as it was.
    file.WriteString("SENDER=");
    file.WriteString(EscapeLineValue(m_sender));
    file.WriteString("\n");
    file.WriteValue("MESSAGE=", m_message);
    file.WriteString(m_read ? "READ=YES\n" : "READ=NO\n");
    if (m_numbered) {
        line.Format("ID=%u\n", unsigned(m_number));
        file.WriteString(line);
        file.WriteValue("SENT=", m_sentAt);
    }
    file.WriteString("----------\n");
}

bool CQueuedMessage::ReadRecord(CRecordFile& file)
{
    CString line;
    CString rest;
    while (file.ReadLine(line)) {
        // The dashes end this record and leave the file at the first line of the next one.
        if (line.CompareNoCase("----------") == 0)
            break;
        if (HasKey(line, "TIME=", &rest)) {
            int v[6];
            if (ScanIntegers(rest, "%d-%d-%d %d:%d:%d", v, 6) == 6) {
                // An early year is raised and the rest kept: 1975-3-4 becomes 1980-3-4. An invalid
                // date leaves m_time alone.
                const CTime time(v[0] < kFirstYear ? kFirstYear : v[0], v[1], v[2], v[3], v[4], v[5]);
                if (time.IsValid())
                    m_time = time.GetTime();
            }
        } else if (HasKey(line, "MESSAGE=", &rest)) {
            m_message = UnescapeLineBreaks(rest);
        } else if (HasKey(line, "READ=", &rest)) {
            m_read = rest.CompareNoCase("YES") == 0;
        } else if (HasKey(line, "SENDER=", &rest)) {
            m_sender = UnescapeLineValue(rest);
        } else if (HasKey(line, "ID=", &rest)) {
            char* end = nullptr;
            const unsigned long number = std::strtoul(rest, &end, 10);
            // The number must run to the end of the line: "12x" or an empty value leaves the
            // message unnumbered, with number 0.
            m_numbered = end != rest.GetString() && *end == '\0' && number <= 0xFFFFFFFFul;
            m_number = m_numbered ? uint32_t(number) : 0;
        } else if (HasKey(line, "SENT=", &rest)) {
            m_sentAt = UnescapeLineBreaks(rest);
        }
    }
    return true;
}

bool CQueuedMessage::IsSameServiceText(const CQueuedMessage& other) const
{
    // Escaping both texts makes a fresh "a\r\nb" equal to its stored copy "a\nb", as both become
    // "a<BR>b".
    return m_numbered && other.m_numbered && m_number == other.m_number && m_sender == other.m_sender &&
           m_sentAt == other.m_sentAt &&
           // the file keeps every line break as one LF
           EscapeLineBreaks(m_message) == EscapeLineBreaks(other.m_message);
}
