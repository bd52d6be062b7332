// Throw-away certificates for a local TLS server: a CA and a server
// certificate it signed for given host names.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace net_test {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

struct Identity {
    Key key;
    Cert cert;
};

// A self-signed CA.
Identity makeCa(const std::string& commonName);
// A server certificate for the DNS names, signed by ca.
Identity makeServer(const Identity& ca, const std::vector<std::string>& dnsNames);
std::string toPem(const X509* cert);

}  // namespace net_test
