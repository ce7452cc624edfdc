#pragma once
// What the local service derives from a sheet text besides its Markdown:
// the revision token clients send back to prove they edit what they read,
// the plain text that searches look in (footnote texts after the body), and
// the comments and highlights with the part of the document each sits in.
//
// The projections keep all their state in the object and read no shared
// setting, so each thread may use its own object.

#include "export/export_txt.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

// SHA-256 (lower-case hex) of the compact JSON array [id, content] as the
// program's JSON writer escapes it.
QString service_revision(const QString &id, const QString &content);

class TkqServiceSearchExport : public TkqExportTXTCopy
{
public:
    using TkqExportTXTCopy::export_to_copy;
    // The body's text without marks, comments or images, then each footnote
    // text behind U+2029.
    QString export_to_copy(const QString &content);

protected:
    bool keep_comments() override { return false; }
    bool accept_line(int index, const QString &line, const QString &text, const QString &kind, const QString &prev_kind,
                     int level, int number, int prev_level) override;
    void close_output(const QString &filename) override;
    void write_text(const QString &text, const QString &kind, int level, const TkqExportRun &run) override;
    void write_link(const QString &text, const QString &url, const QString &title) override;
    bool accept_footnote(const QString &text, bool comment) override;
    void begin_footnote() override;
    void begin_footnote_line() override {}
    void end_footnote_line() override;
    void write_footnote_text(const QString &text, const TkqExportRun &run) override;
    void write_footnote_link(const QString &text, const QString &url, const QString &title) override;
    void end_footnote() override;

private:
    QString m_notes;
    QString m_note;
    QList<bool> m_note_comments;
    int m_note_index = 0;
};

class TkqServiceAnnotationExport : public TkqExport
{
public:
    explicit TkqServiceAnnotationExport(const QString &body_container = QStringLiteral("body"));

    // Every comment {"kind": "comment", "text", "container"} in document
    // order, then every highlight.
    nlohmann::ordered_json annotations(const QString &content);
    // The sheet's plain text, CR and LF trimmed from both ends.
    QString plain_text(const QString &content);

protected:
    bool always_empty_lines() override { return true; }
    bool notify_delegate() override { return false; }
    bool accept_line(int index, const QString &line, const QString &text, const QString &kind, const QString &prev_kind,
                     int level, int number, int prev_level) override;
    void after_line(const QString &line, const QString &kind) override;
    void write_text(const QString &text, const QString &kind, int level, const TkqExportRun &run) override;
    void write_cell_text(const QString &text, const TkqExportRun &run) override;
    void write_footnote_text(const QString &text, const TkqExportRun &run) override;
    void write_commentblock_text(const QString &text, const QString &kind, const TkqExportRun &run) override;
    void write_link(const QString &text, const QString &url, const QString &title) override;
    void begin_table(int row_count, int col_count, bool has_row_header, bool has_col_header) override;
    void end_table() override;
    void end_cell_line(bool first, bool last) override;
    void begin_footnote() override;
    void end_footnote() override;
    void end_footnote_line() override;

private:
    void walk(const QString &content);
    void run(const QString &text, bool comment, bool marked, bool image);
    void flush_comment();
    void flush_highlight();
    void flush_both();
    void end_text_line();

    QString m_body_container;
    nlohmann::ordered_json m_comments = nlohmann::ordered_json::array();
    nlohmann::ordered_json m_highlights = nlohmann::ordered_json::array();
    QString m_text;
    QString m_container;
    QString m_comment;
    QString m_highlight;
    bool m_in_comment = false;
    bool m_in_highlight = false;
    // The object kinds of the comment-block line being walked, which the
    // walk hands over as bare texts, and how many were handed over.
    QStringList m_block_formats;
    qsizetype m_block_index = 0;
};
