#pragma once
// The libcurl set-up every outgoing HTTPS transfer shares: one global
// initialisation before the first handle, the TLS rules (TLS 1.2 or newer,
// the peer's certificate and host name always checked), and owners of its
// handles.

#include <QtCore/QString>

#include <memory>

typedef void CURL;
struct curl_slist;
struct curl_mime;

struct TkqCurlDeleter {
    void operator()(CURL *curl) const;
    void operator()(curl_slist *list) const;
    void operator()(curl_mime *mime) const;
};
using TkqCurlHandle = std::unique_ptr<CURL, TkqCurlDeleter>;
using TkqCurlList = std::unique_ptr<curl_slist, TkqCurlDeleter>;
using TkqCurlMime = std::unique_ptr<curl_mime, TkqCurlDeleter>;

// Initialises libcurl once per process; call before creating a handle.
void curl_global_init_once();

// The certificate authority file the TLS checks trust: the environment
// variable NIVRA_CA_FILE when set, else "" (the system store).
QString tls_ca_file();

// Applies the TLS rules and the trusted authorities to the handle.
void set_curl_tls(CURL *handle);
