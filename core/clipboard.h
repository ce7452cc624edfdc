#pragma once
// Putting copied content on the system clipboard in the program's own format
// (sheet text), as HTML and as plain text, or as a picture. Main thread only.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QImage;
class QMimeData;

// The clipboard format that carries sheet text between the program's own
// views: the text in UTF-16 (host byte order) followed by one zero code unit.
extern const QString kOwnClipboardFormat;

// The "HTML Format" text of Windows clipboards: an 81-byte header whose
// EndFragment is the byte length of the whole text, then the fragment and
// CR LF. A text too long for six digits gets a wider EndFragment and a
// fragment start that follows its header.
QByteArray make_cf_html(const QByteArray &fragment_utf8);

// Replaces the clipboard's content with each form that is not empty: the
// own format, the HTML fragment (text/html) and the plain text. With all
// three empty, or without a clipboard, the clipboard is left alone.
void set_clipboard(const QString &plain_text, const QString &html, const QString &own_text);

// Replaces the clipboard's content with the picture (when it is not null)
// and the own-format text (when not empty); with neither, leaves it alone.
void set_clipboard_picture(const QImage &picture, const QString &own_text);

// The sheet text of the own format, read up to its first zero code unit; ''
// when the data holds none.
QString clipboard_own_text(const QMimeData *mime);

// The clipboard's picture ("image/png" first, else the platform's image
// data) drawn on white, so that transparent parts do not turn black in a
// JPEG; null when none can be read.
QImage clipboard_picture_on_white(const QMimeData *mime);

// The local files a file list names that exist as files, whole paths.
QStringList clipboard_local_files(const QMimeData *mime);

// One "<img" and nothing visible besides (outside tags, once "&nbsp;",
// "&#160;" and blanks are gone): what browsers put beside a copied picture.
bool html_is_single_image(const QString &html);
