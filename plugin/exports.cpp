// The one symbol the host looks up in the library: the interfaces it offers.
#include "host/plugin.h"

extern "C" __attribute__((visibility("default")))
const MUUID VeltranaInterfaces[] = {kProtocolInterfaceId, kLastInterfaceId};
