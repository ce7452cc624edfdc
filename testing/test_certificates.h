#pragma once
// Certificates for loopback HTTPS servers, made once per test process: an
// authority of our own, a server certificate for 127.0.0.1 and one for
// another name, both signed by that authority. Nothing is read from or left
// on disk but the authority's PEM file in a private temporary folder.

#include <QtCore/QString>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

struct TestCertificates {
    // The authority as a PEM file, for NIVRA_CA_FILE.
    QString ca_file;
    // For 127.0.0.1 (IP address and name).
    X509 *loopback_cert = nullptr;
    EVP_PKEY *loopback_key = nullptr;
    // For "other.invalid" only: a host-name mismatch on 127.0.0.1.
    X509 *other_cert = nullptr;
    EVP_PKEY *other_key = nullptr;
};

// Made on first use; lives until the process ends. Throws when OpenSSL fails.
const TestCertificates &test_certificates();
