/*
 * Works out which profile rows count as verified, which caller-ID choice follows from them, and
 * what text that choice stands for. ComputeCallerId returns a number that CallerIdText turns back
 * into text, so both depend on one numbering: 0 to 4 are rows, 5 the VoIP-in number, 6 no caller
 * ID. Nothing is kept between calls, and CheckRowsForOk alone writes to the rows it is given.
 */
#include "dialogs/account/ProfileRules.h"

namespace profile_rules {

TCallerIdView ComputeCallerId(const std::array<TRow, kRows>& rows,
                              const std::array<TStoredRow, kRows>& stored, const std::string& callerId,
                              bool hasVoipIn, bool voipInWithheld, bool customAllowed)
{
    TCallerIdView view;
    for (int i = 0; i < kRows; ++i) {
        const TRow& row = rows[i];
        // Editing the number or the kind breaks the match with the stored row, so the mark goes at
        // once.
        view.verified[i] = stored[i].verified && stored[i].number == row.number &&
                           stored[i].kind == row.kind && row.kind != 0 && !row.number.empty();
        view.canVerify[i] = !view.verified[i] && !row.number.empty() && row.kind != 0;
        // The loop runs on after a match: if rows 1 and 3 both qualify, the choice is 3.
        if (view.verified[i] && row.number == callerId)
            view.choice = i;
    }
    if (!customAllowed)
        view.choice = kChoiceNone;
    else if (view.choice < 0)
        view.choice = !hasVoipIn || voipInWithheld ? kChoiceNone : kChoiceVoipIn;
    return view;
}

std::string CallerIdText(int choice, const std::array<TRow, kRows>& rows, const std::string& voipIn,
                         const std::string& restricted)
{
    if (choice >= 0 && choice < kRows)
        return rows[choice].number;
    if (choice == kChoiceVoipIn)
        return voipIn;
    if (choice == kChoiceNone)
        return restricted;
    return {};
}

int CheckRowsForOk(std::array<TRow, kRows>& rows, const std::function<bool(const std::string&)>& isValid)
{
    for (int i = 0; i < kRows; ++i) {
        if (rows[i].number.empty()) {
            rows[i].kind = 0;
            continue;
        }
        if (!isValid(rows[i].number))
            return i;
    }
    return -1;
}

} // namespace profile_rules
