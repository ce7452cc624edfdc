/*
 * Keeps a map from lower-cased format names to factories and makes a fresh writer from it on
 * request. One mutex guards the map for both registering and looking up.
 */
#include "export/export_formats.h"

#include "export/export_docx.h"
#include "export/export_markdown.h"
#include "export/export_pdf.h"
#include "export/export_txt.h"

#include <QtCore/QHash>

#include <mutex>

namespace {

std::mutex g_export_formats_lock;

QHash<QString, TkqExportFactory> &export_factories()
{
    // Built on first use, so a registration made during static initialisation of another source
    // file still finds a ready map.
    static QHash<QString, TkqExportFactory> factories;
    return factories;
}

} // namespace

void register_export_writer(const QString &format, TkqExportFactory factory)
{
    std::lock_guard guard(g_export_formats_lock);
    export_factories().insert(format.toLower(), std::move(factory));
}

std::unique_ptr<TkqExport> create_export_writer(const QString &format)
{
    TkqExportFactory factory;
    {
        std::lock_guard guard(g_export_formats_lock);
        // The factory is copied out and called after the lock is released, so a factory that
        // itself registers a writer doesn't deadlock on this non-recursive mutex.
        factory = export_factories().value(format.toLower());
    }
    return factory ? factory() : nullptr;
}

void register_export_writers()
{
    register_export_writer(QStringLiteral("md"), [] { return std::make_unique<TkqExportMarkdown>(); });
    register_export_writer(QStringLiteral("txt"), [] { return std::make_unique<TkqExportTXT>(); });
    register_export_writer(QStringLiteral("docx"), [] { return std::make_unique<TkqExportDocX>(); });
    register_export_writer(QStringLiteral("pdf"), [] { return std::make_unique<TkqExportPDF>(); });
}
