// The account's pages. Placeholder until the dialogs are written: no page.
#include "plugin/quorvel_proto.h"

HostWindow CQuorvelProto::CreateAccountPage(HostWindow /*parent*/) {
    return nullptr;
}

int CQuorvelProto::OnOptionsInit(OptionsInitEvent& /*event*/) {
    return 0;
}
