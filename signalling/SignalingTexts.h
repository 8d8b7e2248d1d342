#pragma once
// Texts of signalling values for traces and displays. Constants of the
// program, not translated.

#include "framework/String.h"
#include "signalling/IeRecords.h"

#include <cstdint>

// Kinds of the five numbers of a user (0 Unspecified ... 5 Fax, else "Unknown").
CString GetNumberKindName(std::int32_t kind);
// 0 Unspecified, 1 Male, 2 Female, else "Unknown".
CString GetSexName(std::int32_t sex);
// 0 Unspecified, 1 NanoSeconds ... 5 Hours, else "Unknown".
CString GetIntervalUnitName(std::uint32_t unit);
// Presence statuses have no names of their own: always "Unknown".
CString GetUserStatusName(std::int32_t status);
// plain: the value alone ("%d"); otherwise "value unit-name (unit)".
CString FormatIntervalValue(std::int32_t unit, std::int32_t value, bool plain);

// A balance as a money amount: the stored amount negated (a credit is stored
// negative), in whole units and hundredths, "-" in front when the result is
// below zero. Empty when not enabled.
CString FormatBalanceAmount(const IEBalanceV4& balance, bool enabled);
