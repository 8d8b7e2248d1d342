#pragma once
// The DC filter lives with the other signal-processing blocks now.
#include "dsp/DcFilter.h"
