#pragma once
// A double of the kernel's contact record that the API's call-backs hand over,
// with a count of the records alive, so that a test sees every array the API
// was handed destroyed exactly once.
#include "api/ApiRecords.h"

#include <atomic>
#include <string>

class CContactRecord
{
public:
    CContactRecord() { ++alive; }
    CContactRecord(const CContactRecord& other) : CContactRecord() { *this = other; }
    CContactRecord& operator=(const CContactRecord&) = default;
    ~CContactRecord() { --alive; }

    int status = 1;
    int type = 1;
    std::string userName;
    std::string firstNumber;
    TApiContactDetails details;

    static inline std::atomic<int> alive{0};
};
