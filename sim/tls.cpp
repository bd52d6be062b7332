/*
 * Builds a fresh two-level chain in memory: an EC P-256 key with a self-signed CA certificate,
 * then a server key and certificate that the CA signs. It can also write a certificate out as PEM.
 * newCertificate fills only what both certificates share: version, random serial, validity, public
 * key and subject. makeTlsCredentials then sets the issuer name, adds extensions through
 * addExtension and signs, in that order, since the signature must cover everything set before it.
 * Every OpenSSL failure becomes std::runtime_error, either through check or through an explicit
 * throw.
 */
#include "sim/tls.h"

#include <openssl/pem.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace quorvel_sim {
namespace {

// The OpenSSL calls routed here report success as 1, so 0 or any negative result throws, with
// `what` naming the step that failed.
void check(int ok, const char* what) {
    if (ok != 1) {
        throw std::runtime_error(std::string("TLS set-up failed: ") + what);
    }
}

EvpPkeyPtr newKey() {
    EvpPkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) {
        throw std::runtime_error("TLS set-up failed: key generation");
    }
    return key;
}

// The context names both issuer and subject so that a value such as "keyid:always" for the
// authority key identifier can take the issuer's key id; for the self-issued CA the issuer is the
// certificate itself. Passing -1 to X509_add_ext appends after any extensions already added.
void addExtension(X509& certificate, X509& issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, &issuer, &certificate, nullptr, nullptr, 0);
    X509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    if (!extension) {
        throw std::runtime_error("TLS set-up failed: extension " + value);
    }
    check(X509_add_ext(&certificate, extension.get(), -1), "adding an extension");
}

// A certificate for `key` named `commonName`; issuer fields and signature come later.
X509Ptr newCertificate(EVP_PKEY& key, const std::string& commonName) {
    X509Ptr certificate(X509_new());
    if (!certificate) {
        throw std::runtime_error("TLS set-up failed: X509_new");
    }
    // Value 2 selects X.509 version 3, which the extensions added later need.
    check(X509_set_version(certificate.get(), 2), "version");
    BignumPtr serial(BN_new());
    if (!serial) {
        throw std::runtime_error("TLS set-up failed: BN_new");
    }
    // The serial has 120 random bits, and with BN_RAND_TOP_ANY the top bit may be zero, so it can
    // come out shorter; it is never negative.
    check(BN_rand(serial.get(), 120, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), "serial");
    if (BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())) == nullptr) {
        throw std::runtime_error("TLS set-up failed: serial");
    }
    // Valid from an hour ago, so that a client clock slightly behind still accepts it.
    if (X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 30L * 24 * 3600) == nullptr) {
        throw std::runtime_error("TLS set-up failed: validity");
    }
    check(X509_set_pubkey(certificate.get(), &key), "public key");
    X509_NAME* name = X509_get_subject_name(certificate.get());
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("quorvel-sim"), -1, -1,
                                     0),
          "organisation");
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                     -1, 0),
          "common name");
    return certificate;
}

}  // namespace

TlsCredentials makeTlsCredentials(const std::vector<std::string>& dnsNames) {
    EvpPkeyPtr caKey = newKey();
    X509Ptr ca = newCertificate(*caKey, "quorvel-sim throw-away CA");
    // Self-issued, so issuer equals subject. The subject key identifier is added before the
    // authority key identifier so that the latter can take the key id from the CA, which is its
    // own issuer.
    check(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())), "CA issuer");
    addExtension(*ca, *ca, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(*ca, *ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(*ca, *ca, NID_subject_key_identifier, "hash");
    addExtension(*ca, *ca, NID_authority_key_identifier, "keyid:always");
    // X509_sign returns the signature length rather than 1, so only 0 means failure and check
    // cannot be used here.
    if (X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0) {
        throw std::runtime_error("TLS set-up failed: signing the CA");
    }

    EvpPkeyPtr serverKey = newKey();
    std::string commonName = dnsNames.empty() ? "localhost" : dnsNames.front();
    X509Ptr server = newCertificate(*serverKey, commonName);
    check(X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())), "issuer");
    std::string altNames = "IP:127.0.0.1";
    for (const auto& name : dnsNames) {
        altNames += ",DNS:" + name;
    }
    // Marks the leaf as not a CA and limits it to server use. Here the CA is the extension
    // context, so the CA's key id goes into the authority key identifier.
    addExtension(*server, *ca, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(*server, *ca, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(*server, *ca, NID_ext_key_usage, "serverAuth");
    addExtension(*server, *ca, NID_subject_key_identifier, "hash");
    addExtension(*server, *ca, NID_authority_key_identifier, "keyid:always");
    addExtension(*server, *ca, NID_subject_alt_name, altNames);
    // Signed with the CA key, not the server key, so a client that trusts the written CA file
    // accepts it.
    if (X509_sign(server.get(), caKey.get(), EVP_sha256()) == 0) {
        throw std::runtime_error("TLS set-up failed: signing the server certificate");
    }
    // caKey is freed when this returns, so no further certificate can be signed by this CA; only
    // its certificate leaves.
    return TlsCredentials{std::move(ca), std::move(server), std::move(serverKey)};
}

void writeCertificatePem(X509& certificate, const std::string& path) {
    // Mode "w" truncates any existing file.
    BioPtr file(BIO_new_file(path.c_str(), "w"));
    if (!file) {
        throw std::runtime_error("cannot write the CA file " + path);
    }
    // The flush result is checked so that a failed write throws here, with the same message as a
    // failed open.
    if (PEM_write_bio_X509(file.get(), &certificate) != 1 || BIO_flush(file.get()) != 1) {
        throw std::runtime_error("cannot write the CA file " + path);
    }
}

}  // namespace quorvel_sim
