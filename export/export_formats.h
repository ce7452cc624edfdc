#pragma once
// The file writers by export format: the editor window and the sheet list
// create the writer for the format the user chose ("md", "txt", "docx",
// "pdf"). A format without a writer gives none, and its export counts as
// failed. The PDF writer prints through the print page the program installs
// (TCEFBrowserThread::install); without one its exports fail.

#include "export/export.h"

#include <functional>
#include <memory>

using TkqExportFactory = std::function<std::unique_ptr<TkqExport>()>;

// Replaces any writer registered for the format (compared ignoring case).
void register_export_writer(const QString &format, TkqExportFactory factory);
// A new writer for the format, or null when none is registered.
std::unique_ptr<TkqExport> create_export_writer(const QString &format);
// Registers this folder's file writers: "md", "txt", "docx" and "pdf".
void register_export_writers();
