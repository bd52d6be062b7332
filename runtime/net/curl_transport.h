// The default transport: libcurl, with the user's pooled handles and the
// host's network settings. TLS peer and host verification are always on.
#pragma once

#include "runtime/net/transport.h"

namespace runtime::net {

class CurlTransport final : public Transport {
  public:
    CurlTransport();
    Exchange perform(NetUser& user, const HttpRequest& request, const BodySink& sink) override;
};

}  // namespace runtime::net
