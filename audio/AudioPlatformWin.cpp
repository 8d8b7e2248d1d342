/*
 * Passes the question on to the foundation's Windows version check.
 */
#include "audio/AudioPlatform.h"

#include "foundation/WindowsVersion.h"

bool AudioIsVistaOrLater()
{
    return IsVistaOrLater();
}
