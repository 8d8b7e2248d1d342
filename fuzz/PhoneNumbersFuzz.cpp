// Phone-number parsing: the first byte picks the country (a dialling-plan row,
// or a code without one) and the flags, the rest is the number text. Checks
// the promises the callers rely on: validation leaves the text alone, a failed
// conversion leaves it alone, a successful one leaves only digits (and
// separators when asked), and a valid number is the same number as itself.

#include "contacts/PhoneNumbers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

bool OnlyDigits(const CString& text, bool separatorsAllowed)
{
    for (int i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        if (!(c >= '0' && c <= '9') && !(separatorsAllowed && IsPhoneSeparator(c))) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::uint8_t pick = data[0];
    const int rows = GetDialingPlanRowCount();
    const int country = (pick & 0x3F) < 60 ? GetDialingPlanRow((pick * 7) % rows).country : 248;
    const bool keepSeparators = (pick & 0x40) != 0;
    const bool emptyIsValid = (pick & 0x80) != 0;
    const CString input(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));

    const bool valid = IsValidPhoneNumber(input, country, emptyIsValid);

    // Validation keeps the separators, so a separator before a prefix hides
    // the prefix alike; without them the verdict may differ.
    CString checked = input;
    const bool checkedValid = CheckPhoneNumber(&checked, country, keepSeparators, emptyIsValid);
    Require(!keepSeparators || checkedValid == valid);
    if (checkedValid) {
        Require(OnlyDigits(checked, keepSeparators));
    }
    if (valid) {
        Require(NormalizePhoneNumbers(input, input, country, false, true));
    }

    CString converted = input;
    if (ConvertPhoneNumber(&converted, country, keepSeparators)) {
        Require(OnlyDigits(converted, keepSeparators));
    } else {
        Require(converted == input);
    }

    CString digits, separated;
    NormalizePhoneNumber(input, &digits, &separated, (pick & 1) != 0);
    Require(digits.GetLength() <= separated.GetLength());

    CString national = input;
    const CString code = GetDialingPlanRow(pick % rows).callingCode;
    NationalToInternational(&national, (pick & 2) != 0 ? &code : nullptr);
    return 0;
}
