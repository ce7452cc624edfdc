/*
 * Prepares libcurl for HTTPS transfers: one-time initialisation, TLS options for a handle, and
 * deleters that let unique_ptr free handles, lists and forms.
 */
#include "core/curl_tls.h"

#include <curl/curl.h>

#include <mutex>

void TkqCurlDeleter::operator()(CURL *curl) const
{
    curl_easy_cleanup(curl);
}

void TkqCurlDeleter::operator()(curl_slist *list) const
{
    curl_slist_free_all(list);
}

void TkqCurlDeleter::operator()(curl_mime *mime) const
{
    curl_mime_free(mime);
}

void curl_global_init_once()
{
    static std::once_flag once;
    // Threads that arrive during the initialisation wait here until it is done.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString tls_ca_file()
{
    return qEnvironmentVariable("NIVRA_CA_FILE");
}

void set_curl_tls(CURL *handle)
{
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host being contacted.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray ca_file = tls_ca_file().toLocal8Bit();
    if (!ca_file.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.constData()); // libcurl copies the text
}
