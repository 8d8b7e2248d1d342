#pragma once
// The SMS pane's rules without a window: which recipients are good enough to
// send to, how picked contacts join what was typed, how the Send command
// cleans the recipients into numbers and names, when a scheduled time is in
// the past, and the price text of the Send button's tooltip. The separator
// is the user's list separator (one or more characters). Portable.
#include <cstdint>
#include <functional>
#include <vector>

#include "framework/String.h"

// Entries of a text split at the separator; empty entries stay.
std::vector<CString> SplitSmsEntries(const CString& text, const CString& separator);

// Every number normalised (a leading "+" kept) has 4 characters or more
// when it is not empty, and together they are longer than 3.
bool HasValidSmsRecipients(const CString& recipients, const CString& separator);

// The recipients box after the contact picker handed over its entries.
CString MergePickedRecipients(const CString& current, CString picked, const CString& separator);

struct TSmsRecipients
{
    CString numbers;                           // normalised, joined by the separator
    CString names;                             // the name written before each number, joined likewise
    std::vector<CString> numberList, nameList; // aligned by index
};
// "Name <number>" entries and bare numbers; line breaks and commas count as
// separators; one trailing separator is dropped.
TSmsRecipients CleanSmsRecipients(const CString& recipients, const CString& separator);
// The first character of the numbers that is neither a digit, "+" nor part
// of the separator; 0 when there is none.
char FirstInvalidRecipientChar(const CString& numbers, const CString& separator);

// The picked minute counts whole: a time in the current minute is not past.
bool IsScheduledTimeInPast(int year, int month, int day, int hour, int minute, int64_t now);

struct TSmsPriceReply
{
    bool hasCharge = false;
    int64_t amount = 0; // millionths of the currency unit
    bool hasReason = false;
    int32_t reason = 0;
};
using SmsAmountFormatter = std::function<CString(int64_t millionths)>;
// Empty when there is nothing to show (the tooltip then says "Send the message").
CString BuildSmsPriceText(const TSmsPriceReply& reply, const SmsAmountFormatter& formatAmount);
