#pragma once
// The own-profile editor's caller-ID rules, free of windows: which number
// rows count as verified, which caller-ID choice follows, the caller-ID text
// a choice stands for, and what OK does to the rows.
// Portable; any thread.
#include <array>
#include <functional>
#include <string>

namespace profile_rules {

constexpr int kRows = 5;
constexpr int kChoiceVoipIn = 5;
constexpr int kChoiceNone = 6; // "No Caller ID"

struct TRow
{
    std::string number;
    int kind = 0; // 0 none, 1 home, 2 office, 3 mobile, 4 voip, 5 fax
};

// The profile as the service last stored it.
struct TStoredRow
{
    std::string number;
    int kind = 0;
    bool verified = false;
};

struct TCallerIdView
{
    int choice = -1;
    std::array<bool, kRows> verified{};  // mark shown, radio enabled
    std::array<bool, kRows> canVerify{}; // "Verify now!" shown and enabled
};

// A row is verified only as the service stored it: the same number and kind,
// marked verified, a kind and a number. The choice is the verified row equal
// to the caller ID, else the VoIP-in row when there is one and it is not
// withheld, else none; with custom caller IDs disallowed always none.
TCallerIdView ComputeCallerId(const std::array<TRow, kRows>& rows,
                              const std::array<TStoredRow, kRows>& stored, const std::string& callerId,
                              bool hasVoipIn, bool voipInWithheld, bool customAllowed);

// The caller ID a choice stands for: a row's number, the VoIP-in number, the
// restricted text, or "" for no choice.
std::string CallerIdText(int choice, const std::array<TRow, kRows>& rows, const std::string& voipIn,
                         const std::string& restricted);

// OK's check of the numbers in order: an empty one passes with its kind set
// to 0; the index of the first the validator refuses, or -1.
int CheckRowsForOk(std::array<TRow, kRows>& rows, const std::function<bool(const std::string&)>& isValid);

} // namespace profile_rules
