#pragma once
// The recording sink lives with the signal-processing blocks now.
#include "dsp/WaveRecordSink.h"
