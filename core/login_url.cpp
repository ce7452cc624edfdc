/*
 * Cuts an address into host and query with string views, copying only the pieces it keeps.
 * parse_login_url checks the host before it looks at any item, while login_url_state reads the
 * query of any address without that check.
 */
#include "core/login_url.h"

#include <QtCore/QStringView>

namespace {

// The host of "scheme://[user@]host[:port][/path][?query][#fragment]", as
// written: no case folding, no decoding. '' without "://".
QStringView host_of(QStringView url)
{
    const qsizetype scheme_end = url.indexOf(u"://");
    if (scheme_end < 0)
        return {};
    QStringView authority = url.mid(scheme_end + 3);
    // Each stop shortens what the one before left, so the earliest of the three wins in any order.
    // This must precede the "@" search, or an "@" in the path or query would move the host.
    for (const char16_t stop : {u'/', u'?', u'#'}) {
        const qsizetype at = authority.indexOf(stop);
        if (at >= 0)
            authority = authority.left(at);
    }
    // The last "@" counts: "a@b@login" gives "login".
    const qsizetype user_end = authority.lastIndexOf(u'@');
    if (user_end >= 0)
        authority = authority.mid(user_end + 1);
    const qsizetype port = authority.indexOf(u':');
    return port >= 0 ? authority.left(port) : authority;
}

// The part after the first "?", up to a "#".
QStringView query_of(QStringView url)
{
    const qsizetype start = url.indexOf(u'?');
    if (start < 0)
        return {};
    QStringView query = url.mid(start + 1);
    const qsizetype fragment = query.indexOf(u'#');
    return fragment >= 0 ? query.left(fragment) : query;
}

} // namespace

QString login_url_state(const QString &url)
{
    QString state;
    for (const QStringView item : query_of(url).split(u'&')) {
        if (item.startsWith(u"state="))
            state = item.mid(6).toString();
    }
    return state;
}

bool parse_login_url(const QString &url, QString &token, QString &user_id, bool &device_over)
{
    token.clear();
    user_id.clear();
    if (host_of(url) != u"login")
        return false;

    const QStringView query = query_of(url);
    if (!query.isEmpty()) {
        for (const QStringView raw : query.split(u'&')) {
            // The "+" replacement works on a copy of the item, so it applies to the values here
            // but not to login_url_state.
            const QString item = raw.toString().replace(u'+', u' ');
            if (item.startsWith(u"token="))
                token = item.mid(6);
            else if (item.startsWith(u"userId="))
                user_id = item.mid(7);
            else if (item.startsWith(u"deviceOver=")) {
                const QStringView value = QStringView(item).mid(11);
                if (value == u"1" || value == u"true")
                    device_over = true;
            }
        }
    }
    // A token without a user id, or the reverse, counts as no sign-in, and the half that was found
    // is dropped.
    if (!token.isEmpty() && !user_id.isEmpty())
        return true;
    token.clear();
    user_id.clear();
    return false;
}
