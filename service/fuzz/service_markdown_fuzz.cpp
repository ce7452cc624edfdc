// Fuzzes the service Markdown import and its round trip through the export:
// no crash, no sanitizer finding, no hang, and two promises the writing
// tools rely on: a sheet text whose export is reported lossless reads back
// as the same content, and a lossless export of an imported text imports to
// that text again.
#include "library/fuzz/fuzz_input.h"
#include "library/service_error.h"
#include "service/service_markdown.h"

#include <QtCore/QHash>

namespace service_markdown_fuzz {

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef.png");

QHash<QString, QString> refs_of(const TkqServiceMarkdownExport &exporter)
{
    QHash<QString, QString> refs;
    for (const auto &a : exporter.attachments())
        refs.insert(QStringLiteral("nivra-attachment:") + QString::fromStdString(a["id"].get<std::string>()),
                    kKey + QLatin1Char('?') + QString::fromStdString(a["name"].get<std::string>()));
    return refs;
}

// The export of content, and whether it reads back as content.
bool round_trips(const QString &content, QString &markdown)
{
    TkqServiceMarkdownExport exporter;
    markdown = exporter.export_to_copy(content);
    const bool lossless = exporter.metadata(markdown, content)["lossless"].get<bool>();
    if (!lossless)
        return false;
    const QHash<QString, QString> refs = refs_of(exporter);
    TkqServiceMarkdownImport again(refs);
    fuzz_check(service_same_content(again.convert(markdown, false), content));
    return true;
}

} // namespace service_markdown_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t mode;
    const QString text = fuzz_text(data, size, mode);

    // The input as a sheet text.
    QString markdown;
    service_markdown_fuzz::round_trips(text, markdown);

    // The input as Markdown a client sent.
    const QHash<QString, QString> refs = {
        {QStringLiteral("nivra-upload:a"), service_markdown_fuzz::kKey + QStringLiteral("?a.png")}};
    QString imported;
    try {
        TkqServiceMarkdownImport import(refs);
        imported = import.convert(text, (mode & 2) != 0);
    } catch (const EkqServiceError &) {
        return 0;
    }
    fuzz_check(!imported.contains(QChar(0)));
    if ((mode & 4) == 0)
        return 0;
    QString exported;
    TkqServiceMarkdownExport exporter;
    exported = exporter.export_to_copy(imported);
    // A lossy export rewrites on purpose (a bare URL comes back as a link);
    // only an export that calls itself lossless promises the same text back.
    if (!exporter.metadata(exported, imported)["lossless"].get<bool>())
        return 0;
    const QHash<QString, QString> back_refs = service_markdown_fuzz::refs_of(exporter);
    TkqServiceMarkdownImport again(back_refs);
    QString reimported;
    try {
        reimported = again.convert(exported, false);
    } catch (const EkqServiceError &) {
        fuzz_check(false);
    }
    fuzz_check(service_same_content(reimported, imported));
    return 0;
}
