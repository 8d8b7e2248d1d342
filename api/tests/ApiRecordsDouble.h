#pragma once
// Doubles of the kernel's records that the API's call-backs hand over.
#include "api/ApiRecords.h"

#include <string>

class CContactRecord
{
public:
    int status = 1;
    int type = 1;
    std::string userName;
    std::string firstNumber;
};

class CCall
{
};
