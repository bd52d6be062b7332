#pragma once
// A throw-away certificate authority and a server certificate signed by it,
// made fresh at every start, so that clients verify TLS normally against the
// CA file the simulator writes.

#include <string>
#include <vector>

#include "sim/openssl_ptr.h"

namespace quorvel_sim {

struct TlsCredentials {
    X509Ptr caCertificate;
    X509Ptr serverCertificate;
    EvpPkeyPtr serverKey;
};

// The server certificate names every host in `dnsNames` (wildcards allowed)
// and the address 127.0.0.1. Throws std::runtime_error when OpenSSL fails.
TlsCredentials makeTlsCredentials(const std::vector<std::string>& dnsNames);

// Writes the certificate as PEM, replacing the file. Throws std::runtime_error.
void writeCertificatePem(X509& certificate, const std::string& path);

}  // namespace quorvel_sim
