#pragma once
// The Markdown writer of local-folder Markdown sheets: empty lines are kept,
// and each image is written with the reference the sheet gives it (the one
// read from the file, or a copy of a new picture beside the file).

#include "export/export_markdown.h"
#include "library/external_sheet.h"

class TkqExternalMarkdownExport : public TkqExportMarkdown
{
public:
    explicit TkqExternalMarkdownExport(TkqExternalSheet &sheet) : m_sheet(sheet) {}
    // The Markdown of content.
    QString markdown_of(const QString &content);

protected:
    void open_output(const QString &filename) override { Q_UNUSED(filename); }
    void close_output(const QString &filename) override;
    bool always_empty_lines() override { return true; }
    void copy_attachment(const QString &key, const QString &name, QString &url) override;
    // The reference goes in as the file had it.
    QString image_target(const QString &file_name) override { return file_name; }
    QString image_alt(const QString &key) override { return m_sheet.markdown_image_alt(key); }
    // An address stays as the user wrote it: it reads back as the same
    // text, and Markdown readers that know bare addresses link it.
    QString url_run_markdown(const QString &address) override { return address; }
    // Code goes between fences that name its language (the comment line
    // before it), as Markdown files write it.
    void before_line(const QString &line, const QString &text, const QString &kind, const QString &prev_kind, int level,
                     int number, int prev_level) override;
    void begin_codeblock(const QString &prev_kind) override;
    void write_text(const QString &text, const QString &kind, int level, const TkqExportRun &run) override;
    // A target with blanks goes between "<" and ">": "%20" would read back
    // as another target.
    QString link_target(const QString &url) override;
    // A link's text is the file's Markdown: its code spans stay code.
    void write_link(const QString &text, const QString &url, const QString &title) override;

private:
    void close_fence();

    TkqExternalSheet &m_sheet;
    QString m_result;
    // The comment line's text waiting for the code it names.
    QString m_fence_info;
    bool m_fence_open = false;
    // Where the opening fence's backticks start, and the longest run of
    // backticks inside, which the fences must outgrow.
    qsizetype m_fence_at = 0;
    int m_fence_longest_run = 0;
};

// Writes local Markdown sheets through TkqExternalMarkdownExport; the
// program registers one at start-up (register_external_markdown_writer).
class TkqExternalMarkdownWriter : public IkqExternalMarkdownWriter
{
public:
    QString markdown_of(TkqExternalSheet &sheet, const QString &content) override;
};

// Registers the process's writer with the local-folder sheets.
void register_external_markdown_writer();
