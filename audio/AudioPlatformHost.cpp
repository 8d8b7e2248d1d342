/*
 * Has hosts other than Windows count as Vista or later.
 */
#include "audio/AudioPlatform.h"

bool AudioIsVistaOrLater()
{
    return true;
}
