#pragma once
// Where the cloud account lives besides the API origin, and which addresses
// a cloud transfer may reach at all. Each address is a deployment value with
// an environment override, in the style of api_base_url.

#include <QtCore/QString>

// The object storage of version-2 sheet documents; ends in "data_v2/".
// Override: NIVRA_OBJECT_STORAGE_URL.
QString object_storage_base_url();
// Attachment files are read at this base followed by the key; ends in "/".
// Override: NIVRA_ATTACHMENT_URL.
QString attachment_base_url();
// The attachment chunk upload endpoint, whose path is "/latest/upload".
// Override: NIVRA_UPLOAD_URL.
QString attachment_upload_url();

// True for a URL whose host is the loopback interface (127.0.0.0/8,
// "localhost", "::1").
bool is_loopback_url(const QString &url);
// A transfer may start at https to any host, and at plain http only on the
// loopback interface (where the tests' servers live).
bool cloud_url_allowed(const QString &url);
// A redirect may lead to https, or to plain http on the loopback interface
// when it comes from the loopback interface itself.
bool cloud_redirect_allowed(const QString &from_url, const QString &to_url);
// Scheme, host and port agree: only then does a redirect keep the token.
bool same_origin(const QString &a, const QString &b);
