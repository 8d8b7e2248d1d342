/*
 * Finds switches by searching the command line text afresh on each request; nothing is parsed in
 * advance. Searches run on a lower-cased copy with quoted text blanked out, while values are cut
 * from the original line, so their case survives. The typed getters all build on
 * GetCommandLineOptionValue, and BuildRestartParameters uses the same lookups to put together the
 * line for a new instance.
 */
#include "app/CommandLine.h"

#include <cctype>
#include <cstdlib>

namespace {

CString g_commandLine;

// The line lower-cased for the search, with every quoted text blanked out so
// that a switch-like text inside a value is not found.
CString SearchText(const CString& line)
{
    // The copy must keep the length of the line, because positions found in it are used as indexes
    // into the original. That is why quoted characters become blanks instead of being removed.
    CString text(line);
    text.MakeLower();
    bool quoted = false;
    for (int i = 0; i < text.GetLength(); ++i) {
        char c = text[i];
        if (c == '"')
            quoted = !quoted;
        else if (quoted)
            text.SetAt(i, ' ');
    }
    return text;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

void SetProgramCommandLine(const char* text)
{
    g_commandLine = text ? text : "";
}

const CString& GetProgramCommandLine()
{
    return g_commandLine;
}

bool CommandLineHasOption(const CString& line, const char* name)
{
    CString lowerName(name);
    lowerName.MakeLower();
    const CString search = SearchText(line);
    for (const char* prefix : {"-", "/", "+"}) {
        if (search.Find(CString(prefix) + lowerName) >= 0)
            return true;
    }
    return false;
}

// The forms are tried in table order and the first one found wins, not the leftmost switch:
// "/server=a -server:b" gives "b".
bool CommandLineOptionValue(const CString& line, const char* name, CString& value)
{
    CString lowerName(name);
    lowerName.MakeLower();
    const CString search = SearchText(line);
    static const char* const kForms[][2] = {{"-", ":"}, {"-", "="}, {"/", ":"},
                                            {"/", "="}, {"+", ":"}, {"+", "="}};
    for (const auto& form : kForms) {
        const CString key = CString(form[0]) + lowerName + form[1];
        const int start = search.Find(key);
        if (start < 0)
            continue;
        const int first = start + key.GetLength();
        // With -server:"my host" the value is my host without the quotes; if the closing quote is
        // missing, it is the rest of the line. A lone quote as the last character is taken
        // literally.
        if (first < line.GetLength() && line[first] == '"' && first + 1 < line.GetLength()) {
            const int close = line.Find('"', first + 1);
            value = close < 0 ? line.Mid(first + 1) : line.Mid(first + 1, close - first - 1);
        } else {
            const int blank = line.Find(' ', start);
            value = blank < 0 ? line.Mid(first) : line.Mid(first, blank - first);
        }
        return true;
    }
    return false;
}

bool HasCommandLineOption(const char* name)
{
    return CommandLineHasOption(g_commandLine, name);
}

bool GetCommandLineOptionValue(const char* name, CString& value)
{
    return CommandLineOptionValue(g_commandLine, name, value);
}

bool GetCommandLineOptionInt(const char* name, int& value)
{
    CString text;
    if (!GetCommandLineOptionValue(name, text))
        return false;
    // Reads leading digits and ignores the rest, so "12ab" gives 12.
    value = std::atoi(text);
    return true;
}

bool GetCommandLineOptionUInt(const char* name, unsigned& value)
{
    CString text;
    // The digit test comes first because strtoul accepts a minus sign and would turn "-5" into a
    // huge positive number.
    if (!GetCommandLineOptionValue(name, text) || text.IsEmpty() || !IsDigit(text[0]))
        return false;
    // A number too large for unsigned long comes back as its maximum, 4294967295 where that type
    // has 32 bits.
    value = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    return true;
}

bool GetCommandLineOptionDWord(const char* name, uint32_t& value)
{
    unsigned number = 0;
    if (!GetCommandLineOptionUInt(name, number))
        return false;
    value = number;
    return true;
}

bool GetCommandLineOptionUShort(const char* name, uint16_t& value)
{
    unsigned number = 0;
    if (!GetCommandLineOptionUInt(name, number))
        return false;
    // Larger numbers wrap instead of failing: 65537 gives 1.
    value = static_cast<uint16_t>(number & 0xFFFF);
    return true;
}

// The line "-https /server=abc" with process 42 and no extras gives " -https -Server:abc -pid:42":
// kept switches are rewritten in the "-" and ":" form.
CString BuildRestartParameters(const CString& line, bool showWindow, const char* extraSwitch,
                               uint32_t processId, bool doNotLogon)
{
    CString parameters;
    if (extraSwitch && *extraSwitch) {
        parameters += " -";
        parameters += extraSwitch;
    }
    // Only names in this list and the value list below are carried over, so a new switch that
    // should survive a restart has to be added to one of them.
    static const char* const kFlags[] = {"https",        "multistart", "nosplash",  "editskin",  "skinedit",
                                         "novoipapi",    "skypeapi",   "minimized", "wavetrace", "rd",
                                         "voipapitrace", "forcechat",  "delaystart"};
    for (const char* flag : kFlags) {
        // A restart that is to show its window must not inherit the switch that would minimize it.
        if (CString(flag) == "minimized" && showWindow)
            continue;
        if (CommandLineHasOption(line, flag)) {
            parameters += " -";
            parameters += flag;
        }
    }
    static const char* const kValues[] = {"Server",  "Server0", "Server1", "port",
                                          "gateway", "node",    "wan",     "rv"};
    for (const char* name : kValues) {
        CString value;
        if (CommandLineOptionValue(line, name, value))
            parameters.AppendFormat(" -%s:%s", name, value.GetString());
    }
    parameters.AppendFormat(" -pid:%u", processId);
    if (doNotLogon)
        parameters += " -donotlogon";
    return parameters;
}
