#pragma once
// The few platform facts the portable signal processing asks: on Windows the
// system's, elsewhere the newest Windows's answer.

// NT platform with a major version above 5.
bool AudioIsVistaOrLater();
