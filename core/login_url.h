#pragma once
// Reading the sign-in hand-back address ("nivra://login/?token=...&userId=...")
// that the cloud service sends the browser to. Pure text work: whether a
// hand-back is expected at all is for the sign-in flow to decide.

#include <QtCore/QString>

// True when the address's host is exactly "login" and its query holds a
// non-empty token and user id; both outputs are empty otherwise. The query
// is split at "&" only, "+" reads as a space and nothing is percent-decoded;
// the keys "token=", "userId=" and "deviceOver=" are matched with case, a
// later item replacing an earlier one. device_over is only ever set (by the
// values "1" and "true"), never cleared, also when the result is false.
bool parse_login_url(const QString &url, QString &token, QString &user_id, bool &device_over);
// The value of the query's last "state=" item as written; '' when none.
QString login_url_state(const QString &url);
