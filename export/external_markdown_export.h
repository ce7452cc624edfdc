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

protected:
    bool always_empty_lines() override { return true; }
    void copy_attachment(const QString &key, const QString &name, QString &url) override;
    // The reference goes in as the file had it.
    QString image_target(const QString &file_name) override { return file_name; }
    QString image_alt(const QString &key) override { return m_sheet.markdown_image_alt(key); }
    // An address stays as the user wrote it: it reads back as the same
    // text, and Markdown readers that know bare addresses link it.
    QString url_run_markdown(const QString &address) override { return address; }

private:
    TkqExternalSheet &m_sheet;
};

// Writes local Markdown sheets through TkqExternalMarkdownExport; the
// program registers one at start-up (register_external_markdown_writer).
class TkqExternalMarkdownWriter : public IkqExternalMarkdownWriter
{
public:
    void write_markdown(TkqExternalSheet &sheet, const QString &content, const QString &file_name) override;
};

// Registers the process's writer with the local-folder sheets.
void register_external_markdown_writer();
