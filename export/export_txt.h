/*
 * Declares the plain-text writers as sets of hooks that the export walk of TkqExport calls for
 * lines, runs, links, lists, tables and footnotes. Text leaves the hooks through append(), which
 * writes to the buffer m_out points at, so the same code can fill a buffer other than the body.
 * The copying variant changes a few policy hooks and the opening and closing of output, and hands
 * its text back as a string instead of taking a file name.
 */
#pragma once
// The plain-text writers: CR LF line ends, no marks, lists indented with
// tabs, link targets in parentheses, footnotes as "[n] " at the end.

#include "export/export.h"

class TkqExportTXT : public TkqExport
{
protected:
    // Whether comment-block lines and comment runs are written.
    virtual bool keep_comments() { return false; }

    void begin_export() override;
    void end_export() override;
    void open_output(const QString &filename) override;
    void close_output(const QString &filename) override;
    void after_line(const QString &line, const QString &kind) override;
    void write_text(const QString &text, const QString &kind, int level, const TkqExportRun &run) override;
    void write_commentblock_text(const QString &text, const QString &kind, const TkqExportRun &run) override;
    void write_link(const QString &text, const QString &url, const QString &title) override;
    void begin_list_item(int level, const QString &prev_kind) override;
    void begin_ordered_item(int level, int number, const QString &prev_kind) override;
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

    // Goes through m_out, not m_output, so a hook need not know which buffer is current. m_out
    // must not be null here.
    void append(const QString &text) { m_out->append(text); }
    void flush_footnotes();

    QString m_output;
    QString m_footnotes_output;
    QString m_target_dir;
    int m_footnote_index = 0;
    int m_footnote_para_index = 0;

private:
    void join_with_previous(const QString &kind, const QString &prev_kind);

    // Points into this same object. A member-wise copy of a writer would keep appending to the
    // buffer of the object it was copied from.
    QString *m_out = &m_output;
};

// The text as a string, comments and every empty line kept, without a
// final line break.
class TkqExportTXTCopy : public TkqExportTXT
{
public:
    virtual void export_to_copy(const QString &content, QString &result);

    QString m_result;

protected:
    bool keep_comments() override { return true; }
    bool always_empty_lines() override { return true; }
    // Both output hooks are replaced, because export_to_copy() is given no file name to open.
    void open_output(const QString &filename) override;
    void close_output(const QString &filename) override;
};
