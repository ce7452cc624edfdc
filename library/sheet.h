#pragma once
// The in-memory object of one sheet as the database layer builds it: its
// metadata and, once loaded, its text. The editing, saving and summary
// behaviour of the sheet model builds on this class.

#include "core/date_time.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>
#include <memory>

// The five guide sheets that do not carry the "introduction-" prefix.
inline constexpr const char *GUIDE_SHEET_GUIDS[] = {
    "e23acc04-7456-429e-800f-923e4a82ee01", "17007251-7dbe-4cc2-a60d-74e31b561c02",
    "23a6b745-466d-4cf4-9999-db69dc2e0b03", "90904f5e-0dcf-4b8e-a0d1-e7d6212fb304",
    "92904f5e-0dcf-4b8e-a0d1-e7d6212fb3bf"};

// Guide sheets: the guid starts with "introduction-" or is one of
// GUIDE_SHEET_GUIDS. Their edits are never uploaded and they carry no tags.
bool is_guide_sheet_guid(const QString &guid);

class TkqSheet
{
public:
    // An empty text that is not ready yet.
    TkqSheet(const QString &guid, const QString &group, const QString &original_group, int rank, int original_rank,
             int pos, int scroll_pos, int version, TDateTime update_time, TDateTime create_time, bool used_ai,
             bool fav, bool pin);
    virtual ~TkqSheet() = default;

    const QString &guid() const { return m_guid; }
    const QString &group() const { return m_group; }
    const QString &original_group() const { return m_original_group; }
    TDateTime update_time() const { return m_update_time; }
    TDateTime create_time() const { return m_create_time; }
    bool empty() const { return m_empty; }
    bool modified() const { return m_modified; }

    int rank() const { return m_rank; }
    void set_rank(int value) { m_rank = value; }
    int original_rank() const { return m_original_rank; }
    int pos() const { return m_pos; }
    void set_pos(int value) { m_pos = value; }
    int scroll_pos() const { return m_scroll_pos; }
    void set_scroll_pos(int value) { m_scroll_pos = value; }
    bool content_ready() const { return m_content_ready; }
    void set_content_ready(bool value) { m_content_ready = value; }
    // The server's version of the text.
    int version() const { return m_version; }
    void set_version(int value) { m_version = value; }

    const QString &content() const { return m_content; }
    void set_content(const QString &value);

    bool used_ai() const { return m_used_ai; }
    bool fav() const { return m_fav; }
    bool pin() const { return m_pin; }

protected:
    QString m_guid;
    QString m_group;
    QString m_original_group;
    int m_rank = 0;
    int m_original_rank = 0;
    int m_pos = 0;
    int m_scroll_pos = 0;
    TDateTime m_update_time = 0;
    TDateTime m_create_time = 0;
    bool m_content_ready = false;
    QString m_content;
    bool m_empty = true;
    bool m_modified = false;
    int m_version = 0;
    bool m_used_ai = false;
    bool m_fav = false;
    bool m_pin = false;
};

using TkqSheetPtr = std::shared_ptr<TkqSheet>;
using TkqSheetList = QList<TkqSheetPtr>;
// Sheet guid -> sheet.
using TkqSheetDict = QHash<QString, TkqSheetPtr>;

// One stored version of a sheet's text, for the revision history.
struct TkqSheetHistory {
    QString guid;
    QString sheet_guid;
    QString content;
    int word_count = 0;
    int64_t update_time_int = 0;   // Unix seconds
    // False for the entry that stands for the current text.
    bool can_be_restored = false;
    // Kept by the local AI-app service as a recovery point.
    bool service_protected = false;
    // The connected application whose change followed this version, or ''.
    QString service_source;
};

using PTkqSheetHistory = std::shared_ptr<TkqSheetHistory>;
