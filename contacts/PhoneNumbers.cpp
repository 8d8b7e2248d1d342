/*
 * Converts phone numbers as people write them into plain international digits and decides whether
 * two of them are the same number. NormalizePhoneNumbers optionally checks both texts, converts
 * each through ConvertPhoneNumber and compares the results. A number with a leading plus is
 * converted directly; the others go through ConvertByPlan, which looks up the country's prefixes
 * and calling code in the constant table kPlans. Conversion works on a copy, and the caller's
 * number changes only when it succeeds. There is no changing shared state, so the calls need no
 * order.
 */
#include "contacts/PhoneNumbers.h"

#include <iterator>

namespace {

// The dialling plans by ISO 3166-1 numeric code: international access prefix,
// national trunk prefix, E.164 calling code, plan kind.
// clang-format off
constexpr TDialingPlanRow kPlans[] = {
    // "00", "0", kind 1
    {4, "00", "0", "93", 1}, {8, "00", "0", "355", 1}, {24, "00", "0", "244", 1}, {32, "00", "0", "54", 1},
    {36, "00", "0", "61", 1}, {40, "00", "0", "43", 1}, {50, "00", "0", "880", 1}, {56, "00", "0", "32", 1},
    {68, "00", "0", "591", 1}, {70, "00", "0", "387", 1}, {76, "00", "0", "55", 1},
    {84, "00", "0", "501", 1}, {96, "00", "0", "673", 1}, {100, "00", "0", "359", 1},
    {116, "00", "0", "855", 1}, {144, "00", "0", "94", 1}, {152, "00", "0", "56", 1},
    {156, "00", "0", "86", 1}, {162, "00", "0", "61", 1}, {166, "00", "0", "61", 1},
    {170, "00", "0", "57", 1}, {191, "00", "0", "385", 1}, {218, "00", "0", "593", 1},
    {231, "00", "0", "251", 1}, {232, "00", "0", "291", 1}, {246, "00", "0", "358", 1},
    {250, "00", "0", "33", 1}, {275, "00", "0", "970", 1}, {276, "00", "0", "49", 1},
    {296, "00", "0", "686", 1}, {324, "00", "0", "224", 1}, {328, "00", "0", "592", 1},
    {332, "00", "0", "509", 1}, {340, "00", "0", "504", 1}, {352, "00", "0", "354", 1},
    {356, "00", "0", "91", 1}, {360, "00", "0", "62", 1}, {364, "00", "0", "98", 1},
    {368, "00", "0", "964", 1}, {372, "00", "0", "353", 1}, {376, "00", "0", "972", 1},
    {384, "00", "0", "225", 1}, {392, "00", "0", "81", 1}, {400, "00", "0", "962", 1},
    {408, "00", "0", "850", 1}, {410, "00", "0", "82", 1}, {414, "00", "0", "965", 1},
    {417, "00", "0", "996", 1}, {418, "00", "0", "856", 1}, {422, "00", "0", "961", 1},
    {426, "00", "0", "266", 1}, {434, "00", "0", "218", 1}, {446, "00", "0", "853", 1},
    {450, "00", "0", "261", 1}, {458, "00", "0", "60", 1}, {462, "00", "0", "960", 1},
    {466, "00", "0", "223", 1}, {474, "00", "0", "596", 1}, {478, "00", "0", "222", 1},
    {492, "00", "0", "377", 1}, {496, "00", "0", "976", 1}, {498, "00", "0", "373", 1},
    {499, "00", "0", "382", 1}, {508, "00", "0", "258", 1}, {512, "00", "0", "968", 1},
    {516, "00", "0", "264", 1}, {520, "00", "0", "674", 1}, {524, "00", "0", "977", 1},
    {528, "00", "0", "31", 1}, {530, "00", "0", "599", 1}, {540, "00", "0", "687", 1},
    {554, "00", "0", "64", 1}, {558, "00", "0", "505", 1}, {562, "00", "0", "227", 1},
    {566, "00", "0", "234", 1}, {586, "00", "0", "92", 1}, {591, "00", "0", "507", 1},
    {600, "00", "0", "595", 1}, {604, "00", "0", "51", 1}, {608, "00", "0", "63", 1},
    {612, "00", "0", "64", 1}, {616, "00", "0", "48", 1}, {634, "00", "0", "974", 1},
    {638, "00", "0", "262", 1}, {642, "00", "0", "40", 1}, {646, "00", "0", "250", 1},
    {666, "00", "0", "508", 1}, {674, "00", "0", "378", 1}, {678, "00", "0", "239", 1},
    {682, "00", "0", "966", 1}, {686, "00", "0", "221", 1}, {688, "00", "0", "381", 1},
    {690, "00", "0", "248", 1}, {694, "00", "0", "232", 1}, {703, "00", "0", "421", 1},
    {704, "00", "0", "84", 1}, {705, "00", "0", "386", 1}, {710, "00", "0", "27", 1},
    {716, "00", "0", "263", 1}, {736, "00", "0", "249", 1}, {752, "00", "0", "46", 1},
    {756, "00", "0", "41", 1}, {760, "00", "0", "963", 1}, {764, "00", "0", "66", 1},
    {788, "00", "0", "216", 1}, {792, "00", "0", "90", 1}, {800, "00", "0", "256", 1},
    {807, "00", "0", "389", 1}, {818, "00", "0", "20", 1}, {826, "00", "0", "44", 1},
    {834, "00", "0", "255", 1}, {858, "00", "0", "598", 1}, {862, "00", "0", "58", 1},
    {887, "00", "0", "967", 1}, {894, "00", "0", "260", 1},
    // "00", "", kind 2
    {48, "00", "", "973", 2}, {64, "00", "", "975", 2}, {72, "00", "", "267", 2}, {86, "00", "", "246", 2},
    {90, "00", "", "677", 2}, {104, "00", "", "95", 2}, {108, "00", "", "257", 2},
    {120, "00", "", "237", 2}, {140, "00", "", "236", 2}, {158, "00", "", "886", 2},
    {174, "00", "", "269", 2}, {175, "00", "", "269", 2}, {178, "00", "", "242", 2},
    {188, "00", "", "506", 2}, {204, "00", "", "229", 2}, {208, "00", "", "45", 2},
    {222, "00", "", "503", 2}, {226, "00", "", "240", 2}, {234, "00", "", "298", 2},
    {238, "00", "", "500", 2}, {239, "00", "", "500", 2}, {242, "00", "", "679", 2},
    {258, "00", "", "689", 2}, {262, "00", "", "253", 2}, {266, "00", "", "241", 2},
    {270, "00", "", "220", 2}, {288, "00", "", "233", 2}, {292, "00", "", "350", 2},
    {304, "00", "", "299", 2}, {312, "00", "", "590", 2}, {336, "00", "", "39", 2},
    {454, "00", "", "265", 2}, {504, "00", "", "212", 2}, {533, "00", "", "297", 2},
    {624, "00", "", "245", 2}, {626, "00", "", "670", 2}, {654, "00", "", "290", 2},
    {706, "00", "", "252", 2}, {732, "00", "", "212", 2}, {740, "00", "", "597", 2},
    {748, "00", "", "268", 2}, {768, "00", "", "228", 2}, {772, "00", "", "690", 2},
    {776, "00", "", "676", 2}, {798, "00", "", "688", 2}, {854, "00", "", "226", 2},
    // "011", "1", kind 1
    {16, "011", "1", "1684", 1}, {28, "011", "1", "1268", 1}, {44, "011", "1", "1242", 1},
    {52, "011", "1", "1246", 1}, {60, "011", "1", "1441", 1}, {92, "011", "1", "1284", 1},
    {124, "011", "1", "1", 1}, {136, "011", "1", "1345", 1}, {212, "011", "1", "1767", 1},
    {214, "011", "1", "1", 1}, {308, "011", "1", "1473", 1}, {316, "011", "1", "1671", 1},
    {388, "011", "1", "1876", 1}, {500, "011", "1", "1664", 1}, {580, "011", "1", "1670", 1},
    {583, "011", "1", "691", 1}, {584, "011", "1", "692", 1}, {630, "011", "1", "1", 1},
    {659, "011", "1", "1869", 1}, {660, "011", "1", "1264", 1}, {662, "011", "1", "1758", 1},
    {670, "011", "1", "1784", 1}, {780, "011", "1", "1868", 1}, {796, "011", "1", "1649", 1},
    {840, "011", "1", "1", 1}, {850, "011", "1", "1340", 1},
    // "00", "", kind 1
    {74, "00", "", "47", 1}, {180, "00", "", "243", 1}, {196, "00", "", "357", 1},
    {203, "00", "", "420", 1}, {233, "00", "", "372", 1}, {300, "00", "", "30", 1},
    {320, "00", "", "502", 1}, {344, "00", "", "852", 1}, {380, "00", "", "39", 1},
    {438, "00", "", "423", 1}, {442, "00", "", "352", 1}, {570, "00", "", "683", 1},
    {574, "00", "", "672", 1}, {578, "00", "", "47", 1}, {620, "00", "", "351", 1},
    {702, "00", "", "65", 1}, {724, "00", "", "34", 1}, {784, "00", "", "971", 1},
    // "810", "8", kind 1
    {112, "810", "8", "375", 1}, {268, "810", "8", "995", 1}, {398, "810", "8", "7", 1},
    {643, "810", "8", "7", 1}, {762, "810", "8", "992", 1}, {795, "810", "8", "993", 1},
    {804, "810", "8", "380", 1}, {860, "810", "8", "998", 1},
    // "00", "8", kind 1
    {31, "00", "8", "994", 1}, {51, "00", "8", "374", 1}, {440, "00", "8", "370", 1},
    // "011", "", kind 2
    {254, "011", "", "594", 2}, {548, "011", "", "678", 2}, {585, "011", "", "680", 2},
    // no calling code
    {260, "00", "0", "", 0}, {334, "00", "0", "", 0}, {581, "00", "0", "", 0}, {744, "00", "0", "", 0}, {833, "00", "0", "", 0},
    // rows of their own
    {10, "00", "0", "672", 4},
    {12, "00", "7", "213", 1},
    {20, "00", "0", "376", 2},
    {132, "0", "", "238", 2},
    {148, "15", "", "235", 2},
    {184, "00", "00", "682", 1},
    {192, "119", "0", "53", 1},
    {348, "00", "06", "36", 1},
    {404, "000", "0", "254", 1},
    {428, "00", "8", "371", 2},
    {430, "00", "22", "231", 1},
    {470, "00", "21", "356", 1},
    {480, "020", "1", "230", 1},
    {484, "00", "01", "52", 1},
    {598, "05", "0", "675", 2},
    {876, "19", "", "681", 2},
    {882, "0", "0", "685", 1},
};
// clang-format on
static_assert(std::size(kPlans) == 241, "one row per country with a dialling plan");

// Countries whose numbers have no trunk prefix and whose national numbers can
// begin with the country's own calling code: such a number is taken as
// international already.
struct TOwnCode
{
    int country;
    const char* callingCode;
};
// ConvertByPlan tests this list first. In country 724 "341234" is therefore left as it is, where
// the trunk prefix branch would put the code in front and make it "34341234".
constexpr TOwnCode kOwnCodeCountries[] = {
    {180, "243"}, {196, "357"}, {203, "420"}, {233, "372"},
    {300, "30"},  {574, "672"}, {620, "351"}, {724, "34"},
};

// The plan row has an empty trunk prefix, yet a leading zero is part of the number here: "061234"
// becomes "39061234".
constexpr int kItaly = 380;

// Used to trim the ends only. Inside a number blank and tab count as separators, while a line
// break makes CheckPhoneNumber refuse it.
const char* const kWhiteSpace = " \t\n\v\f\r";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Null for a country without a row. The result points into the constant table, so it stays valid
// and is not to be freed.
const TDialingPlanRow* FindPlan(int country)
{
    for (const TDialingPlanRow& row : kPlans) {
        if (row.country == country) {
            return &row;
        }
    }
    return nullptr;
}

// An empty prefix matches every text. ConvertByPlan depends on this for plans without a trunk
// prefix.
bool StartsWith(const CString& text, const CString& prefix)
{
    return text.GetLength() >= prefix.GetLength() && text.Left(prefix.GetLength()) == prefix;
}

// Digits, and separators when asked; a "+" only as the first character kept.
CString KeepDigits(const CString& text, bool keepPlus, bool keepSeparators)
{
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        // The plus is kept only while nothing has been kept before it. "(+49) 30" gives "+4930"
        // when separators are dropped, but loses the plus when they are kept, because "(" comes
        // first. Other characters are skipped, not refused; CheckPhoneNumber does the refusing.
        if (IsDigit(c) || (keepSeparators && IsPhoneSeparator(c)) ||
            (keepPlus && c == '+' && out.IsEmpty())) {
            out.AppendChar(c);
        }
    }
    return out;
}

// After the international prefix: at least one digit more than the calling code.
bool DropInternationalPrefix(CString& w, const CString& international, const CString& code)
{
    // Only the length is tested, since the number may belong to another country. With prefix "00"
    // and code "49", "0049" leaves "49" and fails, while "00491" passes. The text is shortened
    // even on failure, which is harmless as the caller then discards it.
    w.Delete(0, international.GetLength());
    return w.GetLength() > code.GetLength();
}

// Expects a number without a leading plus. On false w may be half changed, so the caller must not
// use it.
bool ConvertByPlan(CString& w, int country)
{
    for (const TOwnCode& own : kOwnCodeCountries) {
        if (own.country == country && StartsWith(w, own.callingCode)) {
            return true;
        }
    }
    CString international, trunk, code;
    switch (GetDialingPlan(country, &international, &trunk, &code)) {
    case kPlanTrunkPrefix:
        // Has to come before the trunk prefix: "00" also begins with "0", and "0049301" would
        // otherwise lose one zero and become "49049301".
        if (StartsWith(w, international)) {
            return DropInternationalPrefix(w, international, code);
        }
        // A national zero where the plan has no trunk prefix is dropped all
        // the same; Italy alone keeps it.
        if (trunk.IsEmpty() && country != kItaly && w.GetLength() >= 2 && w[0] == '0' && w[1] != '0') {
            // With code "351" and no trunk prefix, "0212345" becomes "351212345" instead of
            // "3510212345". A second zero rules this out, as does a single "0" with nothing behind
            // it.
            trunk = "0";
        }
        // With trunk "0" and code "49", "0301234" becomes "49301234". An empty trunk prefix
        // matches too and removes nothing, so the code goes in front of the whole number.
        if (StartsWith(w, trunk)) {
            w.Delete(0, trunk.GetLength());
            // The text was nothing but the trunk prefix, or was empty from the start; a calling
            // code alone is no number.
            if (w.IsEmpty()) {
                return false;
            }
            w = code + w;
            return true;
        }
        // The expected trunk prefix is absent. A number that does not begin with zero is then
        // accepted as it stands, with no calling code added: "301234" stays "301234".
        return NationalToInternational(&w, &code);
    case kPlanClosed:
        if (StartsWith(w, international)) {
            return DropInternationalPrefix(w, international, code);
        }
        // No trunk prefix is looked for in this kind of plan. One leading zero is still replaced
        // by the code: with "45", "012345678" becomes "4512345678".
        return NationalToInternational(&w, &code);
    case kPlanNoRow:
        // Without a calling code only a number that already carries "00" or begins with another
        // digit can be converted. "0301" fails, because there is nothing to put in place of its
        // zero.
        if (StartsWith(w, "00")) {
            w.Delete(0, 2);
            return w.GetLength() >= 2;
        }
        return NationalToInternational(&w, nullptr);
    // A plan kind without a case above converts nothing, so the number keeps its written form.
    default:
        return false;
    }
}

} // namespace

// The plus is left out on purpose: KeepDigits and CheckPhoneNumber accept it by its position, not
// as a separator.
bool IsPhoneSeparator(char c)
{
    switch (c) {
    case ' ':
    case '\t':
    case '(':
    case ')':
    case '-':
    case '.':
    case '/':
    case '\x96':
        return true;
    default:
        return false;
    }
}

// Works on its own copy, and either output may be null. Without the plus, leading pluses go first
// and then leading zeros, so "+0049 30" yields "4930" and "49 30". With it, the zeros stay,
// because ConvertPhoneNumber needs them to recognise a prefix.
void NormalizePhoneNumber(CString number, CString* digitsOut, CString* withSeparatorsOut,
                          bool keepLeadingPlus)
{
    number.Trim(kWhiteSpace);
    if (!keepLeadingPlus) {
        number.TrimLeft('+');
        number.TrimLeft('0');
    }
    if (digitsOut != nullptr) {
        *digitsOut = KeepDigits(number, keepLeadingPlus, false);
    }
    if (withSeparatorsOut != nullptr) {
        *withSeparatorsOut = KeepDigits(number, keepLeadingPlus, true);
    }
}

// Each output may be null. A country without a row still gets "00", "0" and an empty calling code,
// so the caller has to tell it by the returned kind.
int GetDialingPlan(int country, CString* internationalPrefix, CString* trunkPrefix, CString* callingCode)
{
    const TDialingPlanRow* row = FindPlan(country);
    if (internationalPrefix != nullptr) {
        *internationalPrefix = row != nullptr ? row->internationalPrefix : "00";
    }
    if (trunkPrefix != nullptr) {
        *trunkPrefix = row != nullptr ? row->trunkPrefix : "0";
    }
    if (callingCode != nullptr) {
        *callingCode = row != nullptr ? row->callingCode : "";
    }
    return row != nullptr ? row->kind : kPlanNoRow;
}

// Changes the number in place by its leading zeros alone. With code "49", "0301" becomes "49301",
// "0049301" becomes "49301", and "301" stays as it is.
bool NationalToInternational(CString* number, const CString* callingCode)
{
    if (number->GetLength() < 2) {
        return false;
    }
    if (number->GetAt(0) != '0') {
        return true;
    }
    if (number->GetAt(1) == '0') {
        number->Delete(0, 2);
        // The two zeros are gone even when this is false: "001" leaves "1", which is too short.
        // ConvertPhoneNumber discards such a remainder.
        return number->GetLength() >= 2;
    }
    // The number is still unchanged at this point.
    if (callingCode == nullptr) {
        return false;
    }
    *number = *callingCode + number->Mid(1);
    return true;
}

// On false *number keeps its text, separators included. On success it has no plus and no
// international prefix.
bool ConvertPhoneNumber(CString* number, int country, bool keepSeparators)
{
    CString w;
    // Exactly one output is requested, so w receives either the bare digits or the digits with
    // separators. The leading plus is kept to choose the branch below.
    NormalizePhoneNumber(*number, keepSeparators ? nullptr : &w, keepSeparators ? &w : nullptr, true);

    bool ok;
    // Tested before the plain plus, which would match as well and leave the zeros in the result.
    // "+0049301" becomes "49301", while "+049301" is refused.
    if (StartsWith(w, "+0")) {
        // Only "+00" followed by a calling code, which never begins with 0.
        ok = w.GetLength() >= 5 && w[2] == '0' && w[3] != '0';
        if (ok) {
            w.Delete(0, 3);
        }
    } else if (StartsWith(w, "+")) {
        // At least two characters must follow the plus. The calling code itself is not looked up,
        // and the country plays no part.
        ok = w.GetLength() >= 3;
        if (ok) {
            w.Delete(0, 1);
        }
    } else {
        ok = ConvertByPlan(w, country);
    }
    if (ok) {
        *number = w;
    }
    return ok;
}

// Trims and converts the caller's text, which stays trimmed even when the result is false. An
// empty text returns emptyIsValid without any conversion.
bool CheckPhoneNumber(CString* number, int country, bool keepSeparators, bool emptyIsValid)
{
    number->Trim(kWhiteSpace);
    if (number->IsEmpty()) {
        return emptyIsValid;
    }
    int digits = 0;
    for (int i = 0; i < number->GetLength(); ++i) {
        const char c = number->GetAt(i);
        if (IsDigit(c)) {
            // Counted apart from the length, because separators alone, or one digit among them,
            // must not pass as a number. The plus is allowed only at index 0, which is why the
            // trimming comes first.
            ++digits;
        } else if (!IsPhoneSeparator(c) && !(c == '+' && i == 0)) {
            return false;
        }
    }
    return digits >= 2 && ConvertPhoneNumber(number, country, keepSeparators);
}

// Takes the number by value, so the conversion done by the check does not reach the caller.
bool IsValidPhoneNumber(CString number, int country, bool emptyIsValid)
{
    return CheckPhoneNumber(&number, country, true, emptyIsValid);
}

bool NormalizePhoneNumbers(CString first, CString second, int country, bool requireNumbers, bool validate)
{
    // requireNumbers is handed on inverted: when numbers are required, an empty text is not valid.
    // Both texts must pass, so an invalid one is not equal even to itself.
    if (validate && (!IsValidPhoneNumber(first, country, !requireNumbers) ||
                     !IsValidPhoneNumber(second, country, !requireNumbers))) {
        return false;
    }
    // A copy that does not convert keeps the text as passed.
    ConvertPhoneNumber(&first, country, false);
    ConvertPhoneNumber(&second, country, false);
    // Two empty texts would compare as equal below. This matters when validate is false, since the
    // check above has otherwise refused them.
    if (requireNumbers && first.IsEmpty() && second.IsEmpty()) {
        return false;
    }
    // Ignores case because a text that did not convert can still hold letters: without validation
    // "Abc" and "abc" are the same.
    return first.CompareNoCase(second) == 0;
}

int GetDialingPlanRowCount()
{
    return static_cast<int>(std::size(kPlans));
}

// An index out of range yields the first row, so the reference is valid for every int. A loop has
// to stop by GetDialingPlanRowCount, as no result marks the end.
const TDialingPlanRow& GetDialingPlanRow(int index)
{
    return kPlans[index < 0 || index >= GetDialingPlanRowCount() ? 0 : index];
}
