#include "kernel/MachineId.h"

// No interface table outside Windows: the portable core has no machine.
bool ReadSystemAdapterTable(void*, std::vector<CMachineId::TAdapterRow>&)
{
    return false;
}
