#include "export/external_markdown_export.h"

void TkqExternalMarkdownExport::copy_attachment(const QString &key, const QString &name, QString &url)
{
    url = m_sheet.markdown_image_url(key, name);
}

void TkqExternalMarkdownWriter::write_markdown(TkqExternalSheet &sheet, const QString &content,
                                               const QString &file_name)
{
    TkqExternalMarkdownExport exporter(sheet);
    exporter.export_content(content, file_name);
}

void register_external_markdown_writer()
{
    static TkqExternalMarkdownWriter writer;
    set_external_markdown_writer(&writer);
}
