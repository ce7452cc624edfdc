/*
 * Keeps the server's notices in the table messages and picks the one to show. message_add() stores
 * a notice once per id, message_get() returns the newest that fits the program's build, and
 * message_shown() marks it. Fetching does not mark anything, so a notice meant to appear once
 * keeps coming back until message_shown() is called with its id.
 */
#include "library/database.h"

#include "core/system_info.h"
#include "library/db_values.h"

namespace {

// The server addresses its notices by system; it has no value of its own for
// this program's platform and sends the desktop program's notices as "win".
const QString kNoticeSystem = QStringLiteral("win");

QString key_value(const TkqDict &msg, const char *key)
{
    return msg.value(QString::fromLatin1(key));
}

} // namespace

bool TkqDB::message_add(const TkqDict &msg)
{
    const QString msg_id = key_value(msg, "_id");
    if (key_value(msg, "system") != kNoticeSystem || msg_id.isEmpty())
        return false;

    // A missing or unreadable number counts as 0, here and for the two flags below.
    const qint64 build = parse_int(key_value(msg, "build")).value_or(0);
    const QString content = key_value(msg, "content");
    const QString format =
        parse_int(key_value(msg, "format")).value_or(0) != 0 ? QStringLiteral("url") : QStringLiteral("text");
    const int64_t timestamp = datetime_to_unix(str_to_date(key_value(msg, "created_at")));
    const QString once = parse_int(key_value(msg, "once")).value_or(0) == 1 ? QStringLiteral("1") : QStringLiteral("0");

    std::lock_guard guard(m_cs);
    // A notice received again is left as it is, which preserves its shown mark.
    if (!db_query(m_db, QStringLiteral("SELECT id FROM messages where msg_id = ?"), {msg_id}).isEmpty())
        return false;
    db_query(m_db,
             QStringLiteral("INSERT INTO messages (msg_id, timestamp, build, content, format, once, shown) VALUES (?, "
                            "?, ?, ?, ?, ?, 0)"),
             {msg_id, int_text(timestamp), int_text(build), content, format, once});
    return true;
}

QString TkqDB::message_get(QString &format, QString &msg_id)
{
    return message_get(exe_build_number(), format, msg_id);
}

// Returns an empty text, with format and msg_id empty too, when no notice fits. A notice for build
// 120 reaches build 119 but not 120 itself, and one without the once flag is returned however
// often it was shown.
QString TkqDB::message_get(const QString &program_build, QString &format, QString &msg_id)
{
    format.clear();
    msg_id.clear();
    // Without a build number every notice would count as aimed past it.
    if (program_build.trimmed().isEmpty())
        return QString();
    std::lock_guard guard(m_cs);
    const TkqResults rows = db_query(
        m_db,
        QStringLiteral("SELECT content, format, msg_id from messages WHERE build > ? and ((once = 0) or (shown "
                       "= 0)) ORDER BY timestamp DESC limit 1"),
        {program_build});
    if (rows.isEmpty())
        return QString();
    format = rows[0].value(1);
    msg_id = rows[0].value(2);
    return rows[0].value(0);
}

void TkqDB::message_shown(const QString &msg_id)
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("UPDATE messages set shown = 1 where msg_id = ?"), {msg_id});
}
