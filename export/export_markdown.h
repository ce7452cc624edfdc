#pragma once
// The Markdown writers: standard Markdown with LF line ends, footnote
// definitions at the end and pipe tables. The file writer copies the
// sheet's images beside the file.

#include "export/export.h"

class TkqExportMarkdown : public TkqExport
{
public:
    // "\", "<", ">", "_", "*", "`", "|" and "~" escaped with a backslash.
    static QString markdown_escape(const QString &text);
    // A link target that stays one target: blanks as "%20", and "(", ")",
    // "<", ">" and "\" escaped.
    static QString markdown_url(const QString &url);

protected:
    // Copies the attachment beside the target file; the bare name written
    // into the image reference, or '' to leave the image out (no folder).
    virtual void copy_attachment(const QString &key, const QString &name, QString &file_name);
    // How copy_attachment's name is written between the parentheses.
    virtual QString image_target(const QString &file_name) { return markdown_url(file_name); }
    // The image's alternative text, written between its brackets as it
    // stands; none here.
    virtual QString image_alt(const QString &key)
    {
        Q_UNUSED(key);
        return QString();
    }
    // How an address of the text (a URL run) is written: as a link to
    // itself.
    virtual QString url_run_markdown(const QString &address);
    // How a link's target is written between its parentheses.
    virtual QString link_target(const QString &url) { return markdown_url(url); }

    void begin_export() override;
    void end_export() override;
    void open_output(const QString &filename) override;
    void close_output(const QString &filename) override;
    void before_line(const QString &line, const QString &text, const QString &kind, const QString &prev_kind, int level,
                     int number, int prev_level) override;
    void after_line(const QString &line, const QString &kind) override;
    void begin_separator(const QString &prev_kind) override;
    void begin_heading(int level) override;
    void begin_quote(const QString &prev_kind) override;
    void begin_codeblock(const QString &prev_kind) override;
    void begin_list_item(int level, const QString &prev_kind) override;
    void begin_ordered_item(int level, int number, const QString &prev_kind) override;
    void begin_paragraph(const QString &prev_kind, const QString &line, const QString &prev_text,
                         const QString &prev_prev_kind, bool only_images, bool has_image, bool has_table) override;
    void write_text(const QString &text, const QString &kind, int level, const TkqExportRun &run) override;
    void write_link(const QString &text, const QString &url, const QString &title) override;
    void begin_table_row(int row, int row_count, int col_count, bool has_row_header, bool has_col_header) override;
    void end_table_row(int row, int row_count, int col_count, bool has_row_header, bool has_col_header) override;
    void begin_table_cell(int row, int row_count, int col, int col_count, bool has_row_header,
                          bool has_col_header) override;
    void end_table_cell(int row, int row_count, int col, int col_count, bool has_row_header,
                        bool has_col_header) override;
    void end_cell_line(bool first, bool last) override;
    void after_table() override;
    void begin_footnote() override;
    void begin_footnote_line() override;
    void write_footnote_text(const QString &text, const TkqExportRun &run) override;
    void write_footnote_link(const QString &text, const QString &url, const QString &title) override;
    void end_footnote() override;

    void append(const QString &text) { m_out->append(text); }
    void flush_footnotes();
    void start_footnote_paragraph();

    QString m_output;
    QString m_footnotes_output;
    bool m_in_codeblock = false;
    QString m_target_dir;
    int m_footnote_index = 0;
    int m_footnote_para_index = 0;
    bool m_in_footnote_para_started = false;

private:
    // After a line of the same block kind: the blank line between them
    // goes.
    void join_with_previous(const QString &kind, const QString &prev_kind);

    QString *m_out = &m_output;
    // The output, where the closing marks of its last run stand, its
    // length and those marks, which the next run may continue.
    QString *m_joinable_output = nullptr;
    qsizetype m_joinable_close_at = 0;
    qsizetype m_joinable_end = 0;
    QString m_joinable_marks;
};

// The Markdown as a string; empty lines never exported. Images are left
// out, or copied into the folder given by set_image_folder (with no folder
// they are left out too).
class TkqExportMarkdownCopy : public TkqExportMarkdown
{
public:
    virtual void export_to_copy(const QString &content, QString &result);
    void export_to_copy(const QString &content, bool ignore_images, QString &result);
    // Folder (with or without trailing "/") that kept images are copied to.
    void set_image_folder(const QString &folder);

    QString m_result;
    bool m_ignore_images = false;

protected:
    void open_output(const QString &filename) override;
    void close_output(const QString &filename) override;
    bool never_empty_lines() override { return true; }
    bool accept_line(int index, const QString &line, const QString &text, const QString &kind, const QString &prev_kind,
                     int level, int number, int prev_level) override;
    void write_text(const QString &text, const QString &kind, int level, const TkqExportRun &run) override;
    void write_footnote_text(const QString &text, const TkqExportRun &run) override;
};

// One table as Markdown; every line is a plain line.
class TkqExportMarkdownTableCopy : public TkqExportMarkdownCopy
{
protected:
    bool parse_structure() override { return false; }
    void after_line(const QString &line, const QString &kind) override;
};
