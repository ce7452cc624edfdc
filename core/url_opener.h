#pragma once
// The one way the program opens an address in the user's default browser
// (sign-in pages, the licence and privacy pages, account pages, links the
// settings and AI windows offer). Only https addresses leave the program,
// and plain http only to the loopback interface, where tests serve their
// pages. Tests put a recording opener in place of the desktop's.

#include <QtCore/QString>

#include <functional>

class QUrl;

// Gets a checked address; true when the browser took it.
using TkqUrlOpener = std::function<bool(const QUrl &url)>;

// Whether open_url would hand this address on: https with a host, or http
// with a loopback host ("localhost", 127.0.0.0/8, "::1"); no user name or
// password in it.
bool url_may_open(const QString &url);
// Hands the address to the opener; false when it is refused or the opener
// fails. Main thread.
bool open_url(const QString &url);
// Puts an opener in place of the desktop's (null restores it). Main thread.
void set_url_opener(TkqUrlOpener opener);

// The origin of the account's web pages (the licence, privacy and account
// pages), without a trailing "/": NIVRA_WEB_ORIGIN when set, else the
// built-in default.
QString web_origin();
