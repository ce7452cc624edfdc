#pragma once
// TkqExport: the one walk over a sheet text that every export shares. It
// splits the text into lines, classifies each line, tokenises its runs,
// opens footnotes and tables, and reports everything to an ordered set of
// virtual operations. A writer derives from it and overrides what it needs;
// the walker itself writes nothing and never touches the target: a writer
// replaces it only with a complete file (written beside it, then renamed
// over it), so a failed export leaves the old file in place.
//
// A writer object serves one export_content call at a time, on the caller's
// thread; nothing of one walk survives into the next.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <stdexcept>

class TkqExport;

// The owner's end report.
class IkqExportDelegate
{
public:
    virtual ~IkqExportDelegate() = default;
    // file_exists: whether a file named file_name exists after the walk;
    // file_name is what export_content received.
    virtual void export_finished(TkqExport *exporter, bool file_exists, const QString &file_name) = 0;
};

// Raised when a writer cannot write its target file.
class EkqExportWriteError : public std::runtime_error
{
public:
    EkqExportWriteError(const QString &file_name, const QString &reason);
    QString file_name() const { return m_file_name; }

private:
    QString m_file_name;
};

// The flags of one run of text.
struct TkqExportRun {
    bool bold = false;
    bool italic = false;
    bool url = false;
    bool code = false;
    bool comment = false;
    bool delete_ = false;
    bool marked = false;
    bool image = false;
    // First and last item of the token list the run came from, markers
    // included.
    bool first = false;
    bool last = false;
    // The previous item of the same list was an image.
    bool after_image = false;
};

class TkqExport
{
public:
    TkqExport() = default;
    virtual ~TkqExport() = default;
    TkqExport(const TkqExport &) = delete;
    TkqExport &operator=(const TkqExport &) = delete;

    // Called at the end of every walk that finishes; not owned, and must
    // outlive the call of export_content.
    IkqExportDelegate *m_delegate = nullptr;

    // The walk. filename may be '' (copies, strings).
    void export_content(const QString &content, const QString &filename);

    bool export_empty_lines();

    static bool is_heading_type(const QString &kind);
    static bool is_list_type(const QString &kind);
    static bool is_ordered_list_type(const QString &kind);
    // The footer text of exports that print one.
    static QString export_footer();

    // The e-mail rule for link targets: a bare address gets "mailto:".
    static QString mail_link_url(const QString &url);
    // The target of an automatic link run: a text with "@" and no "://"
    // is an e-mail address.
    static QString url_run_target(const QString &text);

protected:
    // Length of the content being walked, for writers that size their
    // buffers up front.
    qsizetype content_size() const { return m_content_size; }

    virtual void begin_export() {}
    virtual void end_export() {}
    virtual void open_output(const QString &filename) {}
    virtual void close_output(const QString &filename) {}
    virtual void before_line(const QString &line, const QString &text, const QString &kind, const QString &prev_kind,
                             int level, int number, int prev_level)
    {
    }
    virtual void after_line(const QString &line, const QString &kind) {}
    virtual bool accept_line(int index, const QString &line, const QString &text, const QString &kind,
                             const QString &prev_kind, int level, int number, int prev_level)
    {
        return true;
    }
    virtual void begin_separator(const QString &prev_kind) {}
    virtual void end_separator(const QString &prev_kind) {}
    virtual void begin_heading(int level) {}
    virtual void end_heading(int level) {}
    virtual void begin_quote(const QString &prev_kind) {}
    virtual void end_quote(const QString &empty) {}
    virtual void begin_codeblock(const QString &prev_kind) {}
    virtual void end_codeblock(const QString &empty) {}
    virtual void begin_commentblock(const QString &prev_kind) {}
    virtual void end_commentblock(const QString &empty) {}
    virtual void begin_list_item(int level, const QString &prev_kind) {}
    virtual void end_list_item(int level, const QString &prev_kind) {}
    virtual void begin_ordered_item(int level, int number, const QString &prev_kind) {}
    virtual void end_ordered_item(int level, int number, const QString &prev_kind) {}
    virtual void begin_paragraph(const QString &prev_kind, const QString &line, const QString &prev_text,
                                 const QString &prev_prev_kind, bool only_images, bool has_image, bool has_table)
    {
    }
    virtual void end_paragraph(const QString &prev_kind, const QString &line, const QString &prev_text,
                               const QString &prev_prev_kind, bool only_images, bool has_image)
    {
    }
    virtual void begin_table(int row_count, int col_count, bool has_row_header, bool has_col_header) {}
    virtual void end_table() {}
    virtual void begin_table_row(int row, int row_count, int col_count, bool has_row_header, bool has_col_header) {}
    virtual void end_table_row(int row, int row_count, int col_count, bool has_row_header, bool has_col_header) {}
    virtual void begin_table_cell(int row, int row_count, int col, int col_count, bool has_row_header,
                                  bool has_col_header)
    {
    }
    virtual void end_table_cell(int row, int row_count, int col, int col_count, bool has_row_header,
                                bool has_col_header)
    {
    }
    virtual void begin_cell_line(bool first, bool last) {}
    virtual void end_cell_line(bool first, bool last) {}
    virtual void after_table() {}
    virtual void begin_footnote() {}
    virtual bool accept_footnote(const QString &text, bool comment) { return true; }
    virtual void end_footnote() {}
    virtual void begin_footnote_line() {}
    virtual void end_footnote_line() {}
    virtual void write_text(const QString &text, const QString &kind, int level, const TkqExportRun &run) {}
    virtual void write_commentblock_text(const QString &text, const QString &kind, const TkqExportRun &run) {}
    virtual void write_cell_text(const QString &text, const TkqExportRun &run) { write_text(text, QString(), -1, run); }
    virtual void write_empty_cell() {}
    // No step of the walk calls it; kept for writers that number lists
    // themselves.
    virtual void write_ordered_list_flag(const QString &text) {}
    virtual void write_link(const QString &text, const QString &url, const QString &title) {}
    virtual void write_footnote_text(const QString &text, const TkqExportRun &run)
    {
        write_text(text, QString(), -1, run);
    }
    virtual void write_footnote_link(const QString &text, const QString &url, const QString &title)
    {
        write_link(text, url, title);
    }
    virtual void write_empty_footnote() {}
    virtual bool notify_delegate() { return true; }
    virtual bool parse_structure() { return true; }
    virtual bool never_empty_lines() { return false; }
    virtual bool always_empty_lines() { return false; }

private:
    qsizetype m_content_size = 0;

    void dispatch_items(const QString &text, const QString &kind, int level);
    void walk_footnote(const QString &text, bool comment);
    void walk_table(const QString &packed);
};

// Writes text to file_name as UTF-8 without byte-order mark, replacing
// the file whole; raises EkqExportWriteError when it cannot.
void write_export_file(const QString &file_name, const QString &text);

// A free name beside the target for a file being built ("." + its name +
// a GUID + ".part"): a rename puts it in the target's place.
QString export_partial_file(const QString &target);
// Renames the finished partial file over the target; on failure removes the
// partial file and raises EkqExportWriteError, the target left as it was.
void replace_export_target(const QString &partial, const QString &target);

// Lines of a text at LF; a final LF starts no further line, '' has none.
QStringList export_split_lines(const QString &text);

// Pipe tables of the text writers, each row without its line end: a row of
// col_count empty cells, and the separator row under a header.
QString pipe_table_empty_row(int col_count);
QString pipe_table_rule(int col_count);
