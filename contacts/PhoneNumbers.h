#pragma once
// Phone numbers: validation, digit extraction and conversion to the
// international form the service stores and compares (country calling code
// followed by the national number, digits only, no "+" or access prefix).
//
// Countries are ISO 3166-1 numeric codes. The functions keep no state and touch
// nothing but their arguments and constant tables: any thread may call them.

#include "framework/String.h"

// Space, tab, "(", ")", "-", ".", "/" and 0x96 (the Windows-1252 en dash).
bool IsPhoneSeparator(char c);

// Trims white space, drops leading "+" then leading "0" characters unless
// keepLeadingPlus is set, then gives the digits (and, in withSeparatorsOut, the
// digits with the separators). With keepLeadingPlus a "+" that comes first in
// the result stays. Either output may be null.
void NormalizePhoneNumber(CString number, CString* digitsOut, CString* withSeparatorsOut,
                          bool keepLeadingPlus);

// Dialling-plan kinds returned by GetDialingPlan.
enum EDialingPlanKind
{
    kPlanNoCallingCode = 0, // no calling code: numbers are never converted
    kPlanTrunkPrefix = 1,   // a leading trunk prefix is replaced by the calling code
    kPlanClosed = 2,        // after the international prefix, national-to-international only
    kPlanNoRow = 3,         // the country has no row: "00", "0", no calling code
    kPlanNeverConvert = 4,  // a calling code, but numbers are never converted
};

// Fills the three outputs (always overwritten; null pointers are skipped) and
// returns the plan kind; a country without a row gives "00", "0", "" and 3.
int GetDialingPlan(int country, CString* internationalPrefix, CString* trunkPrefix, CString* callingCode);

// A number with one leading "0" gets the calling code in place of the zero, a
// leading "00" is dropped, a number without a leading zero is taken as
// international already. callingCode may be null.
bool NationalToInternational(CString* number, const CString* callingCode);

// On success the number becomes its international form; on failure it is left
// exactly as it was.
bool ConvertPhoneNumber(CString* number, int country, bool keepSeparators);

// Trims the number in place, checks its characters and, when it is a valid
// number, converts it in place.
bool CheckPhoneNumber(CString* number, int country, bool keepSeparators, bool emptyIsValid);

// Validation alone; the caller's text is not changed.
bool IsValidPhoneNumber(CString number, int country, bool emptyIsValid);

// Whether two numbers are the same number once both are in international form
// for the country (compared without regard to case).
bool NormalizePhoneNumbers(CString first, CString second, int country, bool requireNumbers, bool validate);

// Test seam: the rows of the dialling-plan table, for checks against
// independent data.
struct TDialingPlanRow
{
    int country;
    const char* internationalPrefix;
    const char* trunkPrefix;
    const char* callingCode;
    int kind;
};
int GetDialingPlanRowCount();
const TDialingPlanRow& GetDialingPlanRow(int index);
