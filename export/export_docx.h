#pragma once
// The DOCX writer: a WordprocessingML package built from the program's own
// template (the resource ":/templates/DOCX_TEMPLATE_0"). The template is
// unpacked into a private temporary folder, the document and footnotes parts
// are written there, numbering, footer, relationships, font table and content
// types are edited, and the folder is zipped into the target.

#include "export/export.h"

#include <QtCore/QSet>

class TkqExportDocX : public TkqExport
{
public:
    ~TkqExportDocX() override;

    // "&", '"', "'", ">" and "<" as entities; characters that XML 1.0 does
    // not allow (controls other than TAB, LF and CR, U+FFFE, U+FFFF) are
    // dropped and a lone surrogate becomes U+FFFD, so no part turns
    // unreadable.
    static QString xml_escape(const QString &text);
    // xml_escape appended to out.
    static void xml_escape_into(QString &out, const QString &text);

    // The template resource the writer unpacks; tests may point it elsewhere.
    static QString template_resource();
    static void set_template_resource(const QString &path);

protected:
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
    void begin_table(int row_count, int col_count, bool has_row_header, bool has_col_header) override;
    void end_table() override;
    void begin_table_row(int row, int row_count, int col_count, bool has_row_header, bool has_col_header) override;
    void end_table_row(int row, int row_count, int col_count, bool has_row_header, bool has_col_header) override;
    void begin_table_cell(int row, int row_count, int col, int col_count, bool has_row_header,
                          bool has_col_header) override;
    void end_table_cell(int row, int row_count, int col, int col_count, bool has_row_header,
                        bool has_col_header) override;
    void begin_cell_line(bool first, bool last) override;
    void end_cell_line(bool first, bool last) override;
    void after_table() override;
    void begin_footnote() override;
    void end_footnote() override;
    void begin_footnote_line() override;
    void end_footnote_line() override;
    void write_text(const QString &text, const QString &kind, int level, const TkqExportRun &run) override;
    void write_empty_cell() override;
    void write_link(const QString &text, const QString &url, const QString &title) override;
    void write_footnote_text(const QString &text, const TkqExportRun &run) override;
    void write_footnote_link(const QString &text, const QString &url, const QString &title) override;
    void write_empty_footnote() override;

private:
    void add_relationship(const QString &xml);
    QString &current_xml();
    QString page_break_before_prop();
    // "<w:pPr>", the pending page break, the properties, "</w:pPr>".
    void write_paragraph_props(const QString &style, const QString &props_after_break);
    void write_image(const QString &object_text, const QString &kind, int level);
    void write_hyperlink_run(const QString &text, const QString &target);
    QString run_fonts() const;
    QString footer_content() const;
    void remove_temp_folder();

    int m_numid = 3;
    int m_sz = 22;
    QString m_doc_url;
    QString m_doc_path;
    QString m_numbering_path;
    QString m_footer_path;
    QString m_rels_doc_path;
    QString m_footnotes_path;
    QString m_rels_footnotes_path;
    QString m_sysfont_name;
    // The run fonts element, made once per export.
    QString m_run_fonts;
    QString m_media_path;
    QString m_num_xml;
    QString m_doc_xml;
    QString m_footnotes_xml;
    QString m_footer_xml;
    QString m_rels_doc_xml;
    QString m_hyperlink_rels;
    QString m_footnote_rels;
    int m_hyperlink_id = 1;
    int m_footnote_id = 0;
    int m_cur_footnote_id = 0;
    int m_prior_sz_before_footnote = 22;
    QStringList m_add_content_type;
    bool m_in_para = false;
    bool m_in_footnote = false;
    bool m_footnote_first_para = false;
    bool m_pending_page_break_before = false;
};
