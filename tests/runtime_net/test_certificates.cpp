/*
 * Builds throw-away X.509 certificates with OpenSSL: a self-signed CA and a server certificate
 * signed with the CA's key. Both start from makeIdentity, which generates a P-256 key and a
 * certificate valid from an hour ago until a day ahead, with the given common name as subject. The
 * callers then set the issuer, add extensions through an X509V3 context that names issuer and
 * subject, and sign with SHA-256. Each checked step that fails throws std::runtime_error; toPem
 * writes a certificate out through a memory BIO.
 */
#include "test_certificates.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace net_test {
namespace {

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("certificate set-up failed: ") + what);
}

void addExtension(X509* cert, X509V3_CTX& ctx, int nid, const std::string& value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, value.c_str());
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Identity makeIdentity(const std::string& commonName, long serial) {
    Identity id{Key(EVP_EC_gen("P-256")), Cert(X509_new())};
    check(id.key && id.cert, "key");
    // The value 2 means X.509 version 3, which the extensions added later require.
    X509_set_version(id.cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(id.cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(id.cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(id.cert.get()), 24 * 3600);
    X509_set_pubkey(id.cert.get(), id.key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(id.cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    return id;
}

}  // namespace

Identity makeCa(const std::string& commonName) {
    Identity ca = makeIdentity(commonName, 1);
    X509_set_issuer_name(ca.cert.get(), X509_get_subject_name(ca.cert.get()));
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The CA is both issuer and subject, so the 'hash' subject key identifier is derived from its
    // own key.
    X509V3_set_ctx(&ctx, ca.cert.get(), ca.cert.get(), nullptr, nullptr, 0);
    addExtension(ca.cert.get(), ctx, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.cert.get(), ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca.cert.get(), ctx, NID_subject_key_identifier, "hash");
    check(X509_sign(ca.cert.get(), ca.key.get(), EVP_sha256()) > 0, "sign CA");
    return ca;
}

Identity makeServer(const Identity& ca, const std::vector<std::string>& dnsNames) {
    // at(0) throws std::out_of_range on an empty list; the first name also becomes the common
    // name.
    Identity server = makeIdentity(dnsNames.at(0), 2);
    X509_set_issuer_name(server.cert.get(), X509_get_subject_name(ca.cert.get()));
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, ca.cert.get(), server.cert.get(), nullptr, nullptr, 0);
    std::string names;
    for (const auto& name : dnsNames)
        names += (names.empty() ? "DNS:" : ",DNS:") + name;
    addExtension(server.cert.get(), ctx, NID_subject_alt_name, names);
    addExtension(server.cert.get(), ctx, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.cert.get(), ctx, NID_key_usage, "critical,digitalSignature");
    addExtension(server.cert.get(), ctx, NID_ext_key_usage, "serverAuth");
    // Signed with the CA's key, not the server's own, so the server certificate verifies against
    // the CA.
    check(X509_sign(server.cert.get(), ca.key.get(), EVP_sha256()) > 0, "sign server");
    return server;
}

std::string toPem(const X509* cert) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    check(bio && PEM_write_bio_X509(bio.get(), const_cast<X509*>(cert)) == 1, "PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The data pointer points into the BIO's own buffer, so it is copied into the string before
    // bio frees it.
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace net_test
