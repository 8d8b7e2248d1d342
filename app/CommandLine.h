#pragma once
// The program's switches: "-", "/" or "+" and a name ("-nosplash"), or with
// ":" or "=" and a value ("-server:abc", "/callto=\"callto://1 2\""). Names are
// matched without regard to case and as the beginning of a longer switch too
// ("-tolm1" also answers "tolm"); values keep their case and end at the next
// blank, or at the closing double quote when they begin with one.
//
// Text inside double quotes is a value, never a switch: a callto: link from a
// web page arrives quoted in the command line and must not be able to turn on
// other switches of the program.
//
// Switches are read when a feature needs them, from the command line the
// program was started with (set once at start-up, before any thread reads it).
// Portable.
#include <cstdint>

#include "framework/String.h"

// The command line after the program's own name.
void SetProgramCommandLine(const char* text);
const CString& GetProgramCommandLine();

bool HasCommandLineOption(const char* name);
// False, and the value unchanged, when the switch is not given with a value.
bool GetCommandLineOptionValue(const char* name, CString& value);
// As C atoi: a value that is no number gives 0; false only when missing.
bool GetCommandLineOptionInt(const char* name, int& value);
// False when missing or the value does not begin with a decimal digit.
bool GetCommandLineOptionUInt(const char* name, unsigned& value);
bool GetCommandLineOptionDWord(const char* name, uint32_t& value);
// The low 16 bits of the value.
bool GetCommandLineOptionUShort(const char* name, uint16_t& value);

// The same over a given command line.
bool CommandLineHasOption(const CString& line, const char* name);
bool CommandLineOptionValue(const CString& line, const char* name, CString& value);

// The parameters of a new instance that replaces this one: the extra switch,
// the flags and values of this instance that a restart keeps, "-pid:" with
// this process, and "-donotlogon" when asked. Every item starts with a blank.
// Call, SMS, user name, password and status switches are never passed on.
CString BuildRestartParameters(const CString& line, bool showWindow, const char* extraSwitch,
                               uint32_t processId, bool doNotLogon);

#ifdef _WIN32
#include <windows.h>
// Starts the program again with BuildRestartParameters (elevated when asked);
// true when the shell accepted the start.
bool RestartClient(bool showWindow, bool runElevated, const char* extraSwitch, HINSTANCE* instanceResult,
                   bool doNotLogon);
#endif
