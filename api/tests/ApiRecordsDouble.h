#pragma once
// Doubles of the kernel's records that the API's call-backs hand over.
#include "api/ApiRecords.h"

class CContactRecord
{
public:
    int status = 1;
};

class CCall
{
};
