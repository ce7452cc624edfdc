// Random interleavings of local edits and server merges on one sheet: a
// text the user saved here or the server sent may only vanish from the
// library once a text grown from it is here. Half the edits change a text by
// a character or two, so the history's snapshot rule keeps no copy of what
// they replace; the other half change its length by 35 characters, so it
// does. Some local edits only swap non-ASCII characters for others of the
// same length (CJK, accented letters, emoji), which the wire's MD5 cannot
// tell apart.

#include "core/delay.h"
#include "library/sheet.h"
#include "library/tests/library_fixture.h"

#include <QtCore/QSet>

#include <memory>
#include <optional>
#include <random>

// Its own namespace: the tests of a folder share translation units.
namespace sheet_sync_property_test {

namespace {

// Digits of three scripts; a number written in one script always has the
// same length in UTF-16 units.
const QStringList &script_digits(int script)
{
    const auto units = [](const QString &text) {
        QStringList list;
        for (const QChar c : text)
            list.append(QString(c));
        return list;
    };
    static const QList<QStringList> digits = {
        units(QString::fromUtf8("\u96f6\u4e00\u4e8c\u4e09\u56db\u4e94\u516d\u4e03\u516b\u4e5d")),
        units(QString::fromUtf8("\u00e0\u00e9\u00ee\u00f5\u00fc\u00e7\u00f1\u00e5\u00f8\u00df")),
        QStringList{QString::fromUtf8("\U0001F600"),
                    QString::fromUtf8("\U0001F601"),
                    QString::fromUtf8("\U0001F602"),
                    QString::fromUtf8("\U0001F603"),
                    QString::fromUtf8("\U0001F604"),
                    QString::fromUtf8("\U0001F605"),
                    QString::fromUtf8("\U0001F606"),
                    QString::fromUtf8("\U0001F607"),
                    QString::fromUtf8("\U0001F608"),
                    QString::fromUtf8("\U0001F609")},
    };
    return digits[script];
}

QString script_number(int number, int script)
{
    QString text;
    for (const QChar digit : QString::number(number).rightJustified(3, QChar('0')))
        text += script_digits(script).at(digit.digitValue());
    return text;
}

struct ServerSheet {
    QString content;
    qint64 usn = 1;
    qint64 content_usn = 1;
    qint64 rank = 0;
};

// A text upload the server has answered but whose answer has not reached
// the library yet.
struct InFlightUpload {
    QString guid;
    QString sent_content;
    bool accepted = false;
    TkqDict answer;
};

class Interleaving
{
public:
    Interleaving(int seed, QStringList &log) : m_random(seed), m_log(log)
    {
        m_folder = QString("f%1").arg(seed);
        m_guid = QString("p%1").arg(seed);
        m_marker = QString("r%1").arg(seed);
    }

    void run(int steps)
    {
        const QString first = next_text(QString());
        db_query(db().connection(),
                 "INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, need_sync, "
                 "need_sync_content, content, version, version_content, update_time, create_time, pos, "
                 "scroll_pos) "
                 "VALUES (?, ?, ?, 0, 0, 0, 0, ?, 1, 1, 1000, 1000, 0, 0)",
                 {m_guid, m_folder, m_folder, first});
        m_server.insert(m_guid, ServerSheet{first});
        arrived(first);
        reload_editor();

        for (int i = 0; i < steps; ++i)
            step(pick(9));

        // Closing the sheet saves what is pending.
        if (m_editor->modified()) {
            const QString pending = m_editor->content();
            if (m_editor->save_for_close(false))
                arrived(pending);
        }
        m_editor.reset();
        // A text the server holds and the sheet waits for is fetched again.
        download();
    }

    const QString &folder() const { return m_folder; }

    // The texts that exist nowhere in a sheet or a snapshot though no text
    // grown from them is here, and those an upload's answer marked as sent
    // though they were not.
    QStringList lost_texts() const
    {
        QStringList lost = m_unsent;
        for (const QString &text : m_texts) {
            if (m_replaced.contains(text))
                continue;
            const QString found = db_query(db().connection(),
                                           "SELECT (SELECT count(*) FROM sheets WHERE instr(content, ?) > 0) + "
                                           "(SELECT count(*) FROM sheets_history WHERE instr(content, ?) > 0)",
                                           {text, text})
                                      .value(0)
                                      .value(0);
            if (found == "0")
                lost.append(text.left(12));
        }
        return lost;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    // Unique in the library; as long as the run's previous text or 35
    // characters longer, and otherwise the same but for the numbers in
    // front. A swap keeps every ASCII character of the parent and the length
    // of each unit, and writes a new number in the parent's script.
    QString next_text(const QString &parent, bool swap = false)
    {
        const int count = m_count++;
        QString text;
        int script = pick(3);
        if (swap && m_ascii_head.contains(parent)) {
            script = m_script.value(parent);
            const QString head = m_ascii_head.value(parent);
            text = head + script_number(count, script);
            text += parent.mid(text.size());
            m_ascii_head.insert(text, head);
        } else {
            if (count == 0 || pick(2) == 0)
                m_length += 35;
            const QString head = QString("[%1-%2]").arg(m_marker).arg(count);
            text = (head + script_number(count, script)).leftJustified(m_length, QChar('a'));
            m_ascii_head.insert(text, head);
        }
        m_script.insert(text, script);
        m_parent.insert(text, parent);
        return text;
    }

    // A text is in the library now: it and every text it grew from have
    // been seen here, and those it grew from are allowed to go.
    void arrived(const QString &text)
    {
        m_texts.append(text);
        for (QString p = m_parent.value(text); !p.isEmpty() && !m_replaced.contains(p); p = m_parent.value(p))
            m_replaced.insert(p);
    }

    void note(const QString &what) { m_log.append(what); }

    void step(int kind)
    {
        switch (kind) {
        case 0:
        case 1:
            local_edit();
            break;
        case 2:
            local_save();
            break;
        case 3:
            reload_editor();
            break;
        case 4:
            other_device_edit();
            break;
        case 5:
            upload_text();
            break;
        case 6:
            upload_answer();
            break;
        case 7:
            pull();
            break;
        default:
            download();
            upload_new_sheets();
            break;
        }
    }

    void local_edit()
    {
        if (!m_editor->content_ready()) {
            note("edit ignored");
            return;
        }
        const bool swap = pick(3) == 0;
        note(swap ? "swap edit" : "edit");
        m_editor->real_edited(next_text(m_editor->content(), swap), 1);
    }

    void local_save()
    {
        const bool was_modified = m_editor->modified();
        const QString text = m_editor->content();
        const bool saved = m_editor->try_save_content();
        note(saved ? "save" : "save failed");
        if (was_modified && saved) {
            arrived(text);
            m_saved_here.insert(text);
        }
    }

    // The sheet list loads the sheet again and carries a pending edit over.
    void reload_editor()
    {
        note("reload");
        TkqSheetPtr fresh = db().get_single_sheet(m_guid);
        ASSERT_TRUE(fresh);
        fresh->copy_editing_content_from(m_editor.get(), false);
        m_editor = fresh;
    }

    void other_device_edit()
    {
        note("other device");
        ServerSheet &sheet = m_server[m_guid];
        sheet.content = next_text(sheet.content);
        ++sheet.content_usn;
    }

    void upload_text()
    {
        if (m_in_flight)
            return;
        for (const auto &record : db().get_unsynced_modified_sheets()) {
            const QString guid = record->value("local_id");
            if (!m_server.contains(guid))
                continue;
            ServerSheet &sheet = m_server[guid];
            InFlightUpload upload{guid, record->value("content"), false, {}};
            upload.accepted = record->value("content_usn").toLongLong() == sheet.content_usn;
            if (upload.accepted) {
                sheet.content = record->value("content");
                ++sheet.content_usn;
                upload.answer = TkqDict{{"local_id", guid},
                                        {"usn", QString::number(sheet.usn)},
                                        {"content_usn", QString::number(sheet.content_usn)}};
            }
            note(upload.accepted ? "upload" : "upload refused");
            m_in_flight = upload;
            return;
        }
    }

    void upload_answer()
    {
        if (!m_in_flight)
            return;
        const InFlightUpload upload = *m_in_flight;
        m_in_flight.reset();
        note(upload.accepted ? "upload answer" : "conflict answer");
        if (upload.accepted) {
            bool refresh = false;
            db().sync_sheet_content(upload.answer, upload.sent_content, refresh);
            // A text saved here since the upload started must still go up.
            const TkqStringArray row = db_query(db().connection(),
                                                "SELECT content, need_sync_content FROM sheets WHERE guid = ?",
                                                {upload.guid})
                                           .value(0);
            if (m_saved_here.contains(row.value(0)) && row.value(0) != upload.sent_content && row.value(1) != "1")
                m_unsent.append(row.value(0).left(12));
        } else {
            db().process_conflict(upload.guid);
        }
    }

    std::shared_ptr<TkqDict> server_record(const QString &guid, bool with_content) const
    {
        const ServerSheet sheet = m_server.value(guid);
        auto record = std::make_shared<TkqDict>(TkqDict{{"local_id", guid},
                                                        {"directory_local_id", m_folder},
                                                        {"history_directory_local_id", m_folder},
                                                        {"created_at", "2024-01-01 10:00:00:0"},
                                                        {"modified_at", "2024-01-02 10:00:00:0"},
                                                        {"sort", QString::number(sheet.rank)},
                                                        {"usn", QString::number(sheet.usn)},
                                                        {"content_usn", QString::number(sheet.content_usn)}});
        if (with_content)
            record->insert("content", sheet.content);
        return record;
    }

    void pull()
    {
        const bool preserve_pending = pick(2) == 0;
        note(preserve_pending ? "pull preserving" : "pull");
        TkqDictArray records;
        for (auto it = m_server.cbegin(); it != m_server.cend(); ++it)
            records.append(server_record(it.key(), false));
        db().sync_sheets(records, {}, preserve_pending);
    }

    void download()
    {
        for (const QString &guid : db().get_unsynced_need_content_sheets(m_folder, QString())) {
            if (!m_server.contains(guid))
                continue;
            note("download");
            arrived(m_server[guid].content);
            db().sync_sheet(*server_record(guid, true));
        }
    }

    // Conflict copies go up as new sheets.
    void upload_new_sheets()
    {
        for (const auto &record : db().get_unsynced_new_sheets()) {
            const QString guid = record->value("local_id");
            if (record->value("directory_local_id") != m_folder)
                continue;
            note("upload new");
            db().uploading_sheet(guid);
            m_server.insert(guid, ServerSheet{record->value("content"), 1, 1, record->value("sort").toLongLong()});
            db().uploading_sheet_succ(guid);
            bool refresh = false;
            db().sync_sheet_content(TkqDict{{"local_id", guid}, {"usn", "1"}, {"content_usn", "1"}},
                                    record->value("content"),
                                    refresh);
        }
    }

    std::mt19937 m_random;
    QStringList &m_log;
    QString m_folder;
    QString m_guid;
    QString m_marker;
    int m_count = 0;
    int m_length = 5;
    QHash<QString, ServerSheet> m_server;
    TkqSheetPtr m_editor;
    std::optional<InFlightUpload> m_in_flight;
    // Every text seen in the library, each with the text it grew from.
    QStringList m_texts;
    QHash<QString, QString> m_parent;
    // The ASCII part in front of each text's number, and the number's script.
    QHash<QString, QString> m_ascii_head;
    QHash<QString, int> m_script;
    QSet<QString> m_replaced;
    QStringList m_unsent;
    QSet<QString> m_saved_here;
};

class SheetSyncProperty : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // Durability is not under test; the runs only need to be quick.
        exec("PRAGMA synchronous = OFF");
        TkqDelay::destroy_instance();
    }
    void TearDown() override
    {
        TkqDelay::destroy_instance();
        LibraryTest::TearDown();
    }
};

TEST_F(SheetSyncProperty, NoSavedOrReceivedTextIsEverLost)
{
    int conflicts = 0;
    for (int seed = 1; seed <= 300; ++seed) {
        QStringList log;
        Interleaving run(seed, log);
        run.run(30);
        const QStringList lost = run.lost_texts();
        ASSERT_TRUE(lost.isEmpty()) << "seed " << seed << " lost " << lost.join(", ").toStdString() << " after "
                                    << log.join(", ").toStdString();
        conflicts += log.count("conflict answer");
        // The run's sheets leave the program's lists of sheets to send, as
        // if a sync had sent them: those lists hold the whole library, and
        // every later run read all earlier runs' leftovers at each step.
        // No run looks at another's folder or sheets.
        exec("UPDATE sheets SET need_sync = 0, need_sync_content = 0 WHERE folder = ?", {run.folder()});
    }
    // The runs went through the conflict paths, not only the easy ones.
    EXPECT_GT(conflicts, 0);
    EXPECT_GT(scalar("SELECT count(*) FROM sheets WHERE content LIKE '%% %'").toInt(), 100);
}

} // namespace

} // namespace sheet_sync_property_test
