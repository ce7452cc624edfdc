#pragma once
// Pasted HTML turned into sheet text: one walk over the DOM tree writing the
// dialect's marks for headings, paragraphs, lists, quotes, code, emphasis,
// links, tables, images and footnotes; everything else gives its text.
//
// Pasted HTML comes from any program and decides which files are read and
// later uploaded, so image sources are checked: a file:// source must be a
// regular file whose content is a picture; a relative source must resolve
// inside the base folder (clipboard HTML has none, so it is skipped);
// downloads and data: URLs are bounded in size and taken only when their
// content is a picture. One paste takes a bounded number of pictures, and its downloads
// share one time budget: they run on the main thread.

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

struct TkqHtmlImportOptions {
    bool text_only = false;
    bool code_mode = false;  // the caret stands in a code line: text literally
    QString base_folder;     // for relative image sources; '' = none allowed
    QString show_image_size; // the size images get unless the HTML says
    // Makes an attachment of a picture file (the host's import); null: no
    // images.
    std::function<bool(const QString &file, QString &key, QString &original_name, int &w, int &h)> import_image;
    qint64 max_image_bytes = 20LL * 1024 * 1024;
    // The time all downloads of the paste may take together.
    int download_timeout_seconds = 30;
    // Pictures taken from one paste; the rest are left out.
    int max_images = 50;
};

// The sheet text of the HTML (footnote references resolved); '' when the
// HTML does not parse.
QString html_import_to_sheet_text(const QString &html, const TkqHtmlImportOptions &options);

// The picture files the program's own copied HTML links ("file://") for
// the keys of a pasted sheet text: only keys of the attachment-key form and
// only regular picture files whose name is the key or ends with "." + key.
QHash<QString, QString> images_from_clipboard_html(const QString &clipboard_html, const QStringList &keys);
