/*
 * Checks how switches are found in a command line, how their values are cut out and converted to
 * numbers, and how the line for a restarted program is put together. The search and value tests
 * hand their line in directly. The number test works on the program's own stored line instead, so
 * it has to set that line first and empty it again at the end.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

TEST(CommandLine, SwitchSearch)
{
    struct Case
    {
        const char* line;
        const char* name;
        bool present;
    } cases[] = {
        {"-nosplash", "nosplash", true},
        {"/NoSplash -x", "nosplash", true},
        {"+NOSPLASH", "NoSplash", true},
        {"nosplash", "nosplash", false}, // no prefix
        {"-tolm1", "tolm", true},        // the beginning of a longer switch counts
        {"-voipapitrace", "VoipApi", true},
        {"-server:abc", "server", true},
        // Text inside quotes is a value: a link cannot switch other things on.
        {"-callto:\"callto://1 -wavetrace\"", "wavetrace", false},
        {"-callto:\"callto://1 -wavetrace\" -rd", "rd", true},
        {"-callto:\"open -novoipapi", "novoipapi", false}, // unclosed quote runs to the end
        {"", "x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLineHasOption(c.line, c.name), c.present) << c.line << " / " << c.name;
}

TEST(CommandLine, Values)
{
    struct Case
    {
        const char* line;
        const char* name;
        bool found;
        const char* value;
    } cases[] = {
        {"-server:abc -port:1", "server", true, "abc"},
        {"-Server=AbC", "server", true, "AbC"}, // values keep their case
        {"/status=Busy", "status", true, "Busy"},
        {"+port:7", "port", true, "7"},
        {"-callto:\"callto://1 2\" -x", "callto", true, "callto://1 2"},
        {"-callto:\"open to the end", "callto", true, "open to the end"},
        {"-callto:callto://123/ -nosplash", "callto", true, "callto://123/"},
        {"-callto: -x", "callto", true, ""},
        {"-callto:\"\" -x", "callto", true, ""},
        {"-callto:123", "call", false, "unchanged"},                  // the separator is part of the search
        {"-x:\"-server:evil\" -server:good", "server", true, "good"}, // not from inside a value
        {"-server", "server", false, "unchanged"},
        {"-a:1 -A=2", "a", true, "1"}, // "-" with ":" before "-" with "="
        {"/a:1 -a=2", "a", true, "2"},
    };
    for (const Case& c : cases) {
        // The start text shows whether the call wrote anything: a failed search must leave
        // "unchanged" standing, while a found but empty value such as "-callto:" must replace it
        // with "".
        CString value("unchanged");
        EXPECT_EQ(CommandLineOptionValue(c.line, c.name, value), c.found) << c.line;
        EXPECT_STREQ(value, c.value) << c.line;
    }
}

TEST(CommandLine, NumbersFromTheProgramLine)
{
    SetProgramCommandLine("-port:12x -pid: -rv:-3 -big:70000 -word:abc");
    int i = 99;
    unsigned u = 99;
    uint16_t s = 0;
    EXPECT_TRUE(GetCommandLineOptionInt("port", i));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(GetCommandLineOptionInt("word", i)); // no number: 0, but present
    EXPECT_EQ(i, 0);
    EXPECT_TRUE(GetCommandLineOptionInt("pid", i));
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(GetCommandLineOptionInt("missing", i));
    u = 99;
    // The signed reader takes "-pid:" as 0, but the unsigned one refuses it; all three refusals
    // must leave the 99 in u.
    EXPECT_FALSE(GetCommandLineOptionUInt("pid", u)); // empty
    EXPECT_FALSE(GetCommandLineOptionUInt("rv", u));  // a sign is no digit
    EXPECT_FALSE(GetCommandLineOptionUInt("word", u));
    EXPECT_EQ(u, 99u);
    // Too large a number is cut to its low 16 bits rather than refused: 70000 - 65536 = 4464.
    EXPECT_TRUE(GetCommandLineOptionUShort("big", s));
    EXPECT_EQ(s, 70000 & 0xFFFF);
    // The stored line outlives this test, so it is emptied for whatever runs next in the process.
    SetProgramCommandLine("");
}

TEST(CommandLine, RestartParameters)
{
    const CString line = "-minimized -server:abc -callto:123 -Password:x -status:busy -pid:5";
    // The call link, password, status and old pid are dropped, and 42 is written as the new pid.
    // The next call differs only in its flag, which drops "-minimized" too.
    EXPECT_STREQ(BuildRestartParameters(line, false, "", 42, false), " -minimized -Server:abc -pid:42");
    EXPECT_STREQ(BuildRestartParameters(line, true, "", 42, false), " -Server:abc -pid:42");
    // The extra option goes first, and the kept switches follow in an order of their own, not that
    // of the input: "-rd -nosplash -https" comes out as "-https -nosplash -rd".
    EXPECT_STREQ(
        BuildRestartParameters("-rd -nosplash -https -port:9 -rv:4", true, "DoLiveUpdate:2", 7, true),
        " -DoLiveUpdate:2 -https -nosplash -rd -port:9 -rv:4 -pid:7 -donotlogon");
}
