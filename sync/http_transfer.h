#pragma once
// One synchronous HTTP(S) exchange on libcurl, shared by the REST engine and
// the attachment check. Each exchange has its own easy handle. Redirects are
// followed here rather than inside libcurl, so that every hop passes the
// cloud URL rules and the bearer token goes only to the first URL's origin.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <curl/curl.h>

#include <functional>

// The largest answer collected in memory: well above the largest real one
// (a sheet document of the largest sheet the cloud keeps).
inline constexpr qint64 kHttpMaxAnswerBytes = 64LL * 1024 * 1024;

struct TkqHttpRequest {
    QString url;
    // "GET", "HEAD", "POST", "PUT", "PATCH" or "DELETE".
    QByteArray method = "GET";
    // Header lines ("Name: value") besides the user agent and the token.
    QList<QByteArray> headers;
    QByteArray user_agent;
    // Sent as "Authorization: Bearer ..." when not empty.
    QByteArray bearer_token;
    // A body for POST, PUT, PATCH or DELETE.
    bool has_body = false;
    QByteArray body;
    // Builds a multipart body on the handle (POST); takes the place of body.
    std::function<curl_mime *(CURL *)> make_mime;
    long connect_timeout_ms = 60000;
    // The longest silence of the peer, in whole seconds.
    long read_timeout_s = 60;
    // Byte counts of the running hop; false ends the transfer.
    std::function<bool(curl_off_t dl_total, curl_off_t dl_now, curl_off_t ul_total, curl_off_t ul_now)> progress;
    // Receives the answer body; false ends the transfer. Without it the body
    // is collected in the response, up to max_answer_bytes: a longer answer
    // ends the transfer as failed.
    std::function<bool(const char *data, size_t size)> sink;
    qint64 max_answer_bytes = kHttpMaxAnswerBytes;
};

struct TkqHttpResponse {
    // The server answered with a status (the body may still be cut short
    // when transfer_ok is false).
    bool answered = false;
    bool transfer_ok = false;
    long status = 0;
    QByteArray reason;
    QByteArray body;
    // libcurl's error text, or why a redirect was refused; never holds the
    // token.
    QString error;
};

TkqHttpResponse http_transfer(const TkqHttpRequest &request);
