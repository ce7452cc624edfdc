/*
 * Makes a key and a self-signed certificate for a test authority, then two server certificates
 * signed with that key, and writes the authority's certificate to a PEM file. test_certificates
 * runs make_all once and hands out the same object on each call; callers borrow its pointers and
 * must not free them. A step that fails a check throws a runtime_error naming it.
 */
#include "testing/test_certificates.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

// The context carries the certificate because the value "hash" is computed from its public key, so
// the key must be set before. X509_add_ext stores a copy, which is why the extension is freed
// here.
void add_extension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for the key, valid from an hour ago for a day; self-signed
// when issuer is null.
X509 *make_certificate(EVP_PKEY *key, const char *common_name, long serial, X509 *issuer, EVP_PKEY *issuer_key,
                       const char *alt_names)
{
    X509 *cert = X509_new();
    check(cert != nullptr, "new");
    // Versions count from zero: 2 means X.509 v3, which extensions need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(common_name), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509 *signer = issuer ? issuer : cert;
    if (!issuer) {
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(cert, signer, NID_basic_constraints, "CA:FALSE");
        add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert, signer, NID_subject_alt_name, alt_names);
    }
    add_extension(cert, signer, NID_subject_key_identifier, "hash");
    // Signed last, since the signature covers every field and extension set above.
    check(X509_sign(cert, issuer ? issuer_key : key, EVP_sha256()) > 0, "sign");
    return cert;
}

TestCertificates make_all()
{
    // Static, so that the folder and the PEM file outlast this call.
    static QTemporaryDir folder;
    check(folder.isValid(), "folder");
    TestCertificates result;
    EVP_PKEY *ca_key = EVP_EC_gen("P-256");
    check(ca_key != nullptr, "authority key");
    X509 *ca = make_certificate(ca_key, "Nivra test authority", 1, nullptr, nullptr, nullptr);

    result.loopback_key = EVP_EC_gen("P-256");
    result.other_key = EVP_EC_gen("P-256");
    check(result.loopback_key && result.other_key, "server keys");
    result.loopback_cert =
        make_certificate(result.loopback_key, "127.0.0.1", 2, ca, ca_key, "IP:127.0.0.1,DNS:localhost");
    result.other_cert = make_certificate(result.other_key, "other.invalid", 3, ca, ca_key, "DNS:other.invalid");

    result.ca_file = folder.filePath(QStringLiteral("authority.pem"));
    const QByteArray path = QFile::encodeName(result.ca_file);
    FILE *out = std::fopen(path.constData(), "w");
    check(out != nullptr, "authority file");
    const bool written = PEM_write_X509(out, ca) == 1;
    // Closed before the check, so a failed write does not leave the file open.
    std::fclose(out);
    check(written, "authority PEM");
    // The server certificates hold a copy of the issuer's name, not a pointer to this certificate.
    X509_free(ca);
    EVP_PKEY_free(ca_key);
    return result;
}

} // namespace

const TestCertificates &test_certificates()
{
    static std::once_flag once;
    static TestCertificates certificates;
    // If make_all throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] { certificates = make_all(); });
    return certificates;
}
