#pragma once
// The one Markdown dialect ("nivra-markdown-v1") in which the local service
// hands document content to AI applications and takes it back.
//
// TkqServiceMarkdownExport turns a sheet text into that Markdown, lists the
// images it names ("nivra-attachment:" + SHA-256 of the key) and tells,
// by converting its own output back, whether nothing was lost and what was
// normalised or dropped. TkqServiceMarkdownImport turns a client's Markdown
// into sheet text, resolving image targets only through the references it
// is given, and refuses what the sheet cannot hold with service errors.
//
// Objects serve one thread at a time; nothing is shared between objects.

#include "export/export_markdown.h"
#include "library/import_markdown.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

inline constexpr qsizetype kServiceMarkdownMaxChars = 65536;

// CR LF and lone CR become LF, then the text is split at LF.
QStringList service_text_lines(const QString &text);
// The lines that are not blank, each followed by "\n".
QString service_normalized_text(const QString &text);
bool service_same_content(const QString &a, const QString &b);
// "image/png", "image/jpeg", "image/gif" or "image/webp" by the file name's
// extension (letter case ignored); '' for anything else.
QString service_mime_type(const QString &file_name);

// For each footnote object of a line's text, in order, whether it sits
// inside a comment run; empty for code lines and lines without footnotes.
QList<bool> footnote_comment_flags(const QString &text, const QString &kind);

class TkqServiceMarkdownExport : public TkqExportMarkdownCopy
{
public:
    using TkqExportMarkdownCopy::export_to_copy;
    // The service Markdown of a sheet text.
    QString export_to_copy(const QString &content);
    // One {"id", "name", "mime_type"} per image of the last export.
    nlohmann::ordered_json attachments() const;
    // The store key behind an attachment id of the last export; '' when
    // the export named no such image.
    QString image_key(const QString &id) const { return m_images.value(id); }
    // {"lossless", "limitations"}: markdown is this object's last export of
    // content. Raises whatever but a service error the re-import raises.
    nlohmann::ordered_json metadata(const QString &markdown, const QString &content) const;

    const QStringList &limitations() const { return m_limitations; }

protected:
    bool never_empty_lines() override { return false; }
    bool always_empty_lines() override { return true; }
    bool accept_line(int index, const QString &line, const QString &text, const QString &kind, const QString &prev_kind,
                     int level, int number, int prev_level) override;
    void begin_codeblock(const QString &prev_kind) override;
    void after_line(const QString &line, const QString &kind) override;
    void close_output(const QString &filename) override;
    void copy_attachment(const QString &key, const QString &name, QString &file_name) override;
    QString image_target(const QString &file_name) override { return file_name; }
    void write_text(const QString &text, const QString &kind, int level, const TkqExportRun &run) override;
    void write_footnote_text(const QString &text, const TkqExportRun &run) override;
    void write_commentblock_text(const QString &text, const QString &kind, const TkqExportRun &run) override;
    bool accept_footnote(const QString &text, bool comment) override;
    void begin_table(int row_count, int col_count, bool has_row_header, bool has_col_header) override;

private:
    void add_limitation(const QString &code);
    void note_run(const QString &text, const TkqExportRun &run);
    void close_fence();
    void scan_fences(const QString &content, const QList<QStringView> &lines);

    // Ordered by id, so attachments() lists the same export the same way.
    QMap<QString, QString> m_images;
    QMap<QString, QString> m_names;
    QHash<int, QString> m_code_headers;
    QString m_code_fence;
    QStringList m_limitations;
    QList<bool> m_note_comments;
    int m_note_index = 0;
};

class TkqServiceMarkdownImport : public TkqImportMarkdown
{
public:
    // refs: image target -> image object body (KEY?NAME); not owned, must
    // outlive the object.
    explicit TkqServiceMarkdownImport(const QHash<QString, QString> &refs);

    // The sheet text; raises EkqServiceError (400) "invalid_markdown",
    // "native_markup_not_allowed", "unsupported_content" or
    // "invalid_attachment".
    QString convert(const QString &markdown, bool check_size);

    // Every target the Markdown used.
    QHash<QString, bool> m_used;

protected:
    QString image_reference(const QString &src) override;
    bool service_code_mode() const override { return true; }
    bool blank_line_mode() const override { return true; }

private:
    const QHash<QString, QString> &m_refs;
    bool m_invalid_image = false;
};
