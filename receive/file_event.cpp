// Received photos: the download address travels with the file event.
#include <any>
#include <string>

#include "plugin/quorvel_proto.h"

// The fetch attaches the address as private data; the host calls this when
// it stores the event, and the address moves into the stored record.
void CQuorvelProto::CompleteFileEvent(MEVENT /*event*/, FileRecord& record) {
    auto* address = std::any_cast<std::string>(&record.privateData);
    if (address == nullptr)
        return;
    record.address = std::move(*address);
    record.privateData.reset();
}
