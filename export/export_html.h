#pragma once
// The HTML writers: one HTML document on one line. Every tag comes from a
// virtual provider, so derived writers (printing, publishing) change tags,
// classes and image handling without touching the structure.
//
// URLs reach the providers link_tag and url_open already checked and
// attribute-escaped: script URLs ("javascript:" and the like) are refused
// and written as plain text, since the same HTML feeds pages that run
// scripts.

#include "export/export.h"

#include <QtCore/QStringList>

class TkqExportHTML : public TkqExport
{
public:
    // "&", "\"", "'", ">" and "<" as character references.
    static QString html_escape(const QString &text);
    // The url attribute-escaped, or '' for a URL that would run script.
    static QString safe_href(const QString &url);

protected:
    // Tag providers.
    virtual QString codeblock_open();
    virtual QString codeblock_close();
    virtual QString quote_open();
    virtual QString quote_close();
    virtual bool keep_comments();
    virtual QString document_head();
    virtual QString document_tail();
    virtual QString heading_open(int level);
    virtual QString heading_close(int level);
    virtual QString quote_line_open(const QString &prev_kind);
    virtual QString quote_line_close(const QString &empty);
    virtual QString code_line_open(const QString &prev_kind);
    virtual QString code_line_close(const QString &empty);
    virtual QString separator_tag();
    virtual QString ul_class(int level);
    virtual QString ol_class(int number);
    virtual QString ordered_item_open(int level, int number);
    virtual QString ordered_item_close(int level, int number);
    virtual QString list_item_open(int level);
    virtual QString list_item_close(int level);
    virtual QString attachment_file(const QString &key);
    virtual QString image_src(const QString &path, const QString &name);
    virtual QString image_before(const QString &kind, bool first, bool last, bool after_image, int width, int height);
    virtual QString image_after(const QString &kind, bool first, bool last, bool after_image, int width, int height);
    virtual QString image_class_attr(const QString &kind, int level, int width, int height, bool first, bool last,
                                     bool after_image);
    virtual QString image_style_attr(const QString &kind, int level, int width, int height, bool first, bool last,
                                     bool after_image);
    virtual QString image_extra_attr(const QString &size);
    // url: checked and escaped (see above).
    virtual QString link_tag(const QString &text, const QString &url, const QString &title);
    virtual QString url_open(const QString &url);
    virtual QString url_close();
    virtual QString footnote_ref(int n);
    virtual QString footnote_backref(int n);
    virtual QString images_paragraph_class();
    virtual QString paragraph_class(bool only_images, bool has_image, bool has_table);
    virtual QString cell_open();
    virtual QString cell_close();
    virtual QString header_cell_open();
    virtual QString header_cell_close();
    virtual void output_html(const QString &html, const QString &filename);

    // Visitor operations.
    void begin_export() override;
    void end_export() override;
    void open_output(const QString &filename) override;
    void close_output(const QString &filename) override;
    void before_line(const QString &line, const QString &text, const QString &kind, const QString &prev_kind, int level,
                     int number, int prev_level) override;
    void begin_separator(const QString &prev_kind) override;
    void begin_heading(int level) override;
    void end_heading(int level) override;
    void begin_quote(const QString &prev_kind) override;
    void end_quote(const QString &empty) override;
    void begin_codeblock(const QString &prev_kind) override;
    void end_codeblock(const QString &empty) override;
    void begin_list_item(int level, const QString &prev_kind) override;
    void end_list_item(int level, const QString &prev_kind) override;
    void begin_ordered_item(int level, int number, const QString &prev_kind) override;
    void end_ordered_item(int level, int number, const QString &prev_kind) override;
    void begin_paragraph(const QString &prev_kind, const QString &line, const QString &prev_text,
                         const QString &prev_prev_kind, bool only_images, bool has_image, bool has_table) override;
    void end_paragraph(const QString &prev_kind, const QString &line, const QString &prev_text,
                       const QString &prev_prev_kind, bool only_images, bool has_image) override;
    void write_text(const QString &text, const QString &kind, int level, const TkqExportRun &run) override;
    void write_commentblock_text(const QString &text, const QString &kind, const TkqExportRun &run) override;
    void write_link(const QString &text, const QString &url, const QString &title) override;
    void begin_table(int row_count, int col_count, bool has_row_header, bool has_col_header) override;
    void end_table() override;
    void begin_table_row(int row, int row_count, int col_count, bool has_row_header, bool has_col_header) override;
    void end_table_row(int row, int row_count, int col_count, bool has_row_header, bool has_col_header) override;
    void begin_table_cell(int row, int row_count, int col, int col_count, bool has_row_header,
                          bool has_col_header) override;
    void end_table_cell(int row, int row_count, int col, int col_count, bool has_row_header,
                        bool has_col_header) override;
    void end_cell_line(bool first, bool last) override;
    void begin_footnote() override;
    void begin_footnote_line() override;
    void end_footnote_line() override;
    void write_footnote_text(const QString &text, const TkqExportRun &run) override;
    void write_footnote_link(const QString &text, const QString &url, const QString &title) override;
    void write_empty_footnote() override;
    void end_footnote() override;

    // Appends to the current output: the document, or the footnote list
    // while a footnote is written.
    void append(const QString &text) { m_out->append(text); }
    void close_lists(int k);

    QString m_html_text;
    QString m_footnotes_html;
    QStringList m_list_stack;
    bool m_in_blockquote = false;
    bool m_in_codeblock = false;
    int m_footnote_index = 0;
    int m_cur_footnote_index = 0;

private:
    void open_list(const QString &kind, int level, int number);
    void close_blockquote();
    void close_codeblock();

    QString *m_out = &m_html_text;
};

// HTML for the clipboard: comment blocks and empty lines kept, code blocks
// as "<blockcode>", images as file URLs of temporary copies. The copies lie
// in one temporary folder per writer, removed when the writer is freed or
// starts its next export, so the caller keeps the writer while the copied
// HTML may still be pasted.
class TkqExportHTMLCopy : public TkqExportHTML
{
public:
    ~TkqExportHTMLCopy() override;
    // A complete document with head and tail.
    void export_to_copy(const QString &content, QString &result);
    // The folder of the current copies; '' until an image was copied.
    QString temp_image_folder() const { return m_temp_dir; }

    QString m_result;

protected:
    bool keep_comments() override { return true; }
    bool always_empty_lines() override { return true; }
    QString codeblock_open() override;
    QString codeblock_close() override;
    void begin_export() override;
    void begin_commentblock(const QString &prev_kind) override;
    void end_commentblock(const QString &empty) override;
    void begin_paragraph(const QString &prev_kind, const QString &line, const QString &prev_text,
                         const QString &prev_prev_kind, bool only_images, bool has_image, bool has_table) override;
    void end_paragraph(const QString &prev_kind, const QString &line, const QString &prev_text,
                       const QString &prev_prev_kind, bool only_images, bool has_image) override;
    QString image_src(const QString &path, const QString &name) override;
    QString image_extra_attr(const QString &size) override;
    void output_html(const QString &html, const QString &filename) override;

private:
    void remove_temp_images();

    QString m_temp_dir;
};

// The complete document as a string.
class TkqExportHTMLString : public TkqExportHTML
{
public:
    void export_to_string(const QString &content, QString &result);

    QString m_result;

protected:
    void output_html(const QString &html, const QString &filename) override;
};

// The HTML of one table for the clipboard; the caller wraps the fragment
// in get_html_wrapper_header and get_html_wrapper_footer.
class TkqExportHTMLTableCopy : public TkqExportHTMLCopy
{
public:
    static QString get_html_wrapper_header();
    static QString get_html_wrapper_footer();

protected:
    bool parse_structure() override { return false; }
    QString document_head() override { return QString(); }
    QString document_tail() override { return QString(); }
    void begin_paragraph(const QString &prev_kind, const QString &line, const QString &prev_text,
                         const QString &prev_prev_kind, bool only_images, bool has_image, bool has_table) override;
    void end_paragraph(const QString &prev_kind, const QString &line, const QString &prev_text,
                       const QString &prev_prev_kind, bool only_images, bool has_image) override;
    void after_line(const QString &line, const QString &kind) override;
};
