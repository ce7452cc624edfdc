#pragma once
// One sheet in memory: its metadata and, once loaded, its text. It takes
// every edit from the editor, saves it 600 ms after the last one, retries
// failed saves with a growing pause, keeps a short summary for the sheet
// list and derives the sheet's title from its text.
//
// Main thread only. Loaders may build objects on a worker and hand them
// over before anybody else touches them.

#include "core/date_time.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <optional>

// The five guide sheets that do not carry the "introduction-" prefix.
inline constexpr const char *GUIDE_SHEET_GUIDS[] = {"e23acc04-7456-429e-800f-923e4a82ee01",
                                                    "17007251-7dbe-4cc2-a60d-74e31b561c02",
                                                    "23a6b745-466d-4cf4-9999-db69dc2e0b03",
                                                    "90904f5e-0dcf-4b8e-a0d1-e7d6212fb304",
                                                    "92904f5e-0dcf-4b8e-a0d1-e7d6212fb3bf"};

// Guide sheets: the guid starts with "introduction-" or is one of
// GUIDE_SHEET_GUIDS. Their edits are never uploaded and they carry no tags.
bool is_guide_sheet_guid(const QString &guid);

// One paragraph of the list summary.
struct TkqSheetSummaryPara {
    QString text;      // without markup
    bool bold = false; // a heading
};

using TkqSheetSummary = QList<TkqSheetSummaryPara>;

// One entry of a sheet's revision history.
struct TkqSheetHistory {
    QString guid;
    QString sheet_guid;
    QString content;
    qint32 word_count = 0;
    qint64 update_time_int = 0; // Unix seconds
    // False for the entry that stands for the current text.
    bool can_be_restored = false;
    // Kept by the local AI-app service as a recovery point.
    bool service_protected = false;
    // The connected application whose change followed this version.
    QString service_source;
};

using PTkqSheetHistory = std::shared_ptr<TkqSheetHistory>;

class TkqSheet
{
public:
    TkqSheet(const QString &guid, const QString &group, const QString &original_group, qint32 rank,
             qint32 original_rank, qint32 pos, qint32 scroll_pos, qint32 version, TDateTime update_time,
             TDateTime create_time, bool used_ai, bool fav, bool pin);
    // Cancels the delayed save and summary refresh. Unsaved edits are not
    // saved here: owners call save_for_close first.
    virtual ~TkqSheet();

    TkqSheet(const TkqSheet &) = delete;
    TkqSheet &operator=(const TkqSheet &) = delete;

    const QString &guid() const { return m_guid; }
    const QString &group() const { return m_group; }
    const QString &original_group() const { return m_original_group; }
    qint32 rank() const { return m_rank; }
    void set_rank(qint32 value) { m_rank = value; }
    qint32 original_rank() const { return m_original_rank; }
    qint32 pos() const { return m_pos; }
    void set_pos(qint32 value) { m_pos = value; }
    qint32 scroll_pos() const { return m_scroll_pos; }
    void set_scroll_pos(qint32 value) { m_scroll_pos = value; }
    TDateTime update_time() const { return m_update_time; }
    TDateTime create_time() const { return m_create_time; }
    bool content_ready() const { return m_content_ready; }
    void set_content_ready(bool value) { m_content_ready = value; }
    // The server's version of the text, as last stored or reported.
    qint32 version() const { return m_version; }
    void set_version(qint32 value) { m_version = value; }
    bool empty() const { return m_empty; }
    bool modified() const { return m_modified; }
    // The text last saved or loaded; '' when unknown.
    QString saved_content() const { return m_base_content.value_or(QString()); }
    // Its words were stored in a copy: it stands for the copy from now on.
    void became_copy(const QString &copy_guid, const QString &copy_content)
    {
        switch_to_conflict_copy(copy_guid, copy_content);
    }
    // The sheet whose words it took when it became a copy; '' for others.
    const QString &copy_of() const { return m_copy_of; }
    qint32 save_retry_count() const { return m_save_retry_count; }
    // Counts the edits applied to this object; the sheet list compares it to
    // notice edits made while a reload ran.
    quint64 edit_revision() const { return m_edit_revision; }

    // The whole text. An object from a listing that holds only the start of
    // its text reads the rest from its row here, on first use (main thread).
    // When that read fails the text is empty and the next call tries again.
    // The summary reads only as much of the row as it shows.
    const QString &content() const;
    // Stores the text; the summary is rebuilt on its next read.
    void set_content(const QString &content);
    // Stores the text as loaded from the sheet's row: saves of edits made on
    // it can then tell whether a download replaced the row's text meanwhile.
    void set_loaded_content(const QString &content);
    // Stores the first kListedTextChars characters of the row's text, which
    // goes on past them when is_prefix is set; row_bytes: the whole text's
    // stored size.
    void set_listed_content(const QString &start, bool is_prefix, qint64 row_bytes = 0);
    // The text is still only its start: a use of it would read the row.
    bool content_is_prefix() const { return m_content_is_prefix; }
    // The text is still only its start and reading the rest would stall
    // the window noticeably: a view reads it on a worker first.
    bool long_text_unread() const { return m_content_is_prefix && m_listed_row_bytes >= kLongTextBytes; }
    // Reads the whole stored text of the sheet guid (any thread); none
    // when that failed.
    static std::optional<QString> read_stored_text(const QString &guid);
    // Takes the whole text read_stored_text gave, when this object still
    // holds only its start.
    void take_stored_text(const QString &text);
    // The order of the sheets' texts, as QString::compare gives it for the
    // whole texts; only the start of each is read when it decides.
    static int compare_contents(const TkqSheet &a, const TkqSheet &b);

    // How many characters of each text a listing reads: enough to tell an
    // empty text and to order most texts, little enough that a first load
    // of a big folder does not grow with its texts.
    static constexpr qint32 kListedTextChars = 256;
    // A stored text this long (bytes) takes tens of milliseconds to read.
    static constexpr qint64 kLongTextBytes = qint64(1) << 20;

    bool used_ai() const { return m_used_ai; }
    // Marks the sheet once; the flag is never cleared.
    void set_used_ai(bool value);
    bool fav() const { return m_fav; }
    void set_fav(bool value);
    bool pin() const { return m_pin; }
    void set_pin(bool value);
    // Pinned sheets show as pinned except in the "all" and search lists.
    bool display_pin() const;

    // Built on first read after a change of the text. A listed object whose
    // start is shorter than the summary takes reads that much of its row.
    const TkqSheetSummary &summary();

    // Takes the text, update time and modified flag of another object.
    void update_content_from(const TkqSheet &sheet);
    // Carries a pending edit from an old object into a freshly loaded one.
    void copy_editing_content_from(const TkqSheet *sheet, bool force);
    // Takes a fresh listing of the same sheet: its place and flags, and,
    // with text_too, its stored text unless an edit here is newer. True when
    // the text changed.
    bool take_listing_from(const TkqSheet &fresh, bool text_too);

    // Index of the title line; -1 for a text without lines.
    static qint32 get_title_line_of_sheet_content(const QString &content);
    // The title line without markup, or the UI text "no_title".
    static QString get_title_of_sheet_content(const QString &content);

    // The editor changed the text; edited_pos counts UTF-16 units.
    void real_edited(const QString &content, qint32 edited_pos);
    // Puts a version from the history in place like an edit, after keeping
    // the text it replaces in the history, so a restore can be undone there.
    void restore_content(const QString &content);
    // The delayed save.
    void save_content();
    // Saves a pending edit now; false (with a retry scheduled) when the
    // database refused it.
    bool try_save_content();
    void save_pos();
    // Saves before the owner lets go of the sheet and asks the sync
    // scheduler for an early upload of an edit; false keeps the user on it.
    virtual bool save_for_close(bool need_save_pos);
    // Schedules the next attempt of a failed save: after 1, 2, 4, 8, then
    // 16 s for every later failure.
    void schedule_save_retry();
    // The pause before the attempt that follows the given number of failed
    // saves in a row.
    static qint32 save_retry_delay_ms(qint32 retry_count);

    // The local AI-app service wrote the sheet itself; nothing is written.
    void accept_service_content(const QString &content, const QString &group, qint64 updated_at);
    void accept_service_location(const QString &group);

protected:
    // Storage steps; a local-folder sheet replaces each of them.
    virtual void write_used_ai();
    // True when the database kept the text as a conflict copy instead of
    // overwriting; its guid and text come back in the out-parameters.
    virtual bool write_content(bool &write_succeeded, QString &conflict_guid, QString &conflict_content);
    virtual void write_pos();
    virtual void write_fav();
    virtual void write_pin();

    QString m_guid;
    QString m_group;
    QString m_original_group;
    qint32 m_rank = 0;
    qint32 m_original_rank = 0;
    qint32 m_pos = 0;
    qint32 m_scroll_pos = 0;
    TDateTime m_update_time = 0;
    TDateTime m_create_time = 0;
    bool m_content_ready = false;
    // Only its start while m_content_is_prefix (which content() ends).
    mutable QString m_content;
    mutable bool m_content_is_prefix = false;
    qint64 m_listed_row_bytes = 0;
    mutable std::unique_ptr<TkqSheetSummary> m_summary;
    mutable bool m_empty = true;
    bool m_modified = false;
    qint32 m_version = 0;
    bool m_used_ai = false;
    bool m_fav = false;
    bool m_pin = false;
    qint32 m_save_retry_count = 0;
    quint64 m_edit_revision = 0;
    QString m_copy_of;
    // The stored text this object's text grew from (loaded, saved or taken
    // from the service); none when the object did not get its text from the
    // row, and its saves then simply replace the stored text. While the
    // text is a prefix, the prefix: a save that could not read the row first
    // becomes a conflict copy instead of overwriting text it never saw.
    mutable std::optional<QString> m_base_content;

private:
    bool m_has_delayed_calls = false;

    // Reads the whole text from the row; false when that failed.
    bool load_whole_content() const;
    // Reads the first chars characters from the row; false when that failed.
    bool load_content_start(qsizetype chars) const;
    // Takes a text read from the row: all of it, or its start.
    void take_row_text(const QString &text, bool is_prefix) const;

    void build_summary();
    void refresh_summary();
    void clear_summary();
    // A sheet list runs and does not show this object: only a sheet window
    // holds it, and the list hears nothing of it.
    bool unlisted() const;
    void handle_conflict(const QString &conflict_guid, const QString &conflict_content);
    void switch_to_conflict_copy(const QString &new_guid, const QString &content);
};

using TkqSheetPtr = std::shared_ptr<TkqSheet>;
using TkqSheetList = QList<TkqSheetPtr>;
// Sheet guid -> sheet.
using TkqSheetDict = QHash<QString, TkqSheetPtr>;
