/*
 * Converts sheet text, HTML, pictures and file lists to and from the forms a clipboard holds. The
 * setters collect the non-empty forms in one QMimeData and hand it over in a single call, which
 * replaces the whole content; the readers work on the QMimeData they are given. Own-format text is
 * written by own_format_bytes and read back by clipboard_own_text, so the two have to agree on the
 * layout.
 */
#include "core/clipboard.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtGui/QPainter>

const QString kOwnClipboardFormat = QStringLiteral("co.nivra.original");

namespace {

QByteArray own_format_bytes(const QString &text)
{
    // The text "ab" becomes four bytes, and the terminator adds two zero bytes.
    QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
    bytes.append(sizeof(char16_t), '\0');
    return bytes;
}

QByteArray padded(qsizetype number)
{
    // 175 becomes 000175; a number of more than six digits keeps them all.
    return QByteArray::number(number).rightJustified(6, '0');
}

// Null without an application that owns a clipboard.
QClipboard *system_clipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

QByteArray make_cf_html(const QByteArray &fragment_utf8)
{
    static const QByteArray lead = QByteArrayLiteral("Version:0.9\r\nStartHTML:-1\r\nEndHTML:-1\r\nStartFragment:");
    static const QByteArray end_key = QByteArrayLiteral("\r\nEndFragment:");
    // The header is 81 bytes while EndFragment fits six digits; a longer
    // text widens it, and the fragment then starts that much later.
    qsizetype start = 81;
    qsizetype end = start + fragment_utf8.size() + 2;
    // 75 bytes of the header are fixed and EndFragment's digits make up the rest. Eight fragment
    // bytes give start 81 and end 91. With 999917 bytes the end would be 1000000, seven digits, so
    // start becomes 82 and end 1000001, and the loop stops because the width now matches.
    while (padded(end).size() != start - 75) {
        start = 75 + padded(end).size();
        end = start + fragment_utf8.size() + 2;
    }
    QByteArray text;
    text.reserve(end);
    text += lead + padded(start) + end_key + padded(end) + "\r\n" + fragment_utf8 + "\r\n";
    return text;
}

void set_clipboard(const QString &plain_text, const QString &html, const QString &own_text)
{
    if (plain_text.isEmpty() && html.isEmpty() && own_text.isEmpty())
        return;
    QClipboard *clipboard = system_clipboard();
    if (!clipboard)
        return;
    // The clipboard takes ownership in setMimeData, so the object is made only after the early
    // returns, which would leak it.
    auto *mime = new QMimeData;
    if (!own_text.isEmpty())
        mime->setData(kOwnClipboardFormat, own_format_bytes(own_text));
    // Linux clipboards carry the fragment itself; the Windows header is for
    // the Windows format only.
    if (!html.isEmpty())
        mime->setHtml(html);
    if (!plain_text.isEmpty())
        mime->setText(plain_text);
    clipboard->setMimeData(mime);
}

void set_clipboard_link(const QString &text, const QString &url, const QString &title, const QString &own_text)
{
    auto escape = [](QString t) {
        // The ampersand has to go first, or the ampersands that the later replacements bring in
        // would be escaped a second time.
        t.replace(QLatin1Char('&'), QLatin1String("&amp;"));
        t.replace(QLatin1Char('"'), QLatin1String("&quot;"));
        t.replace(QLatin1Char('\''), QLatin1String("&#x27;"));
        t.replace(QLatin1Char('>'), QLatin1String("&gt;"));
        t.replace(QLatin1Char('<'), QLatin1String("&lt;"));
        return t;
    };
    // Plain text cannot carry a link, so the address follows in brackets, as in text(url).
    const QString plain = url.isEmpty() ? text : text + QLatin1Char('(') + url + QLatin1Char(')');
    const QString html = QStringLiteral("<a href=\"") + escape(url) + QStringLiteral("\" title=\"") + escape(title) +
                         QStringLiteral("\">") + escape(text) + QStringLiteral("</a>");
    set_clipboard(plain, html, own_text);
}

void set_clipboard_picture(const QImage &picture, const QString &own_text)
{
    if (picture.isNull() && own_text.isEmpty())
        return;
    QClipboard *clipboard = system_clipboard();
    if (!clipboard)
        return;
    auto *mime = new QMimeData;
    if (!picture.isNull())
        mime->setImageData(picture);
    if (!own_text.isEmpty())
        mime->setData(kOwnClipboardFormat, own_format_bytes(own_text));
    clipboard->setMimeData(mime);
}

QString clipboard_own_text(const QMimeData *mime)
{
    if (!mime || !mime->hasFormat(kOwnClipboardFormat))
        return QString();
    const QByteArray bytes = mime->data(kOwnClipboardFormat);
    // The constructor copies, so the text outlives the byte array. An odd last byte falls away in
    // the division.
    QString text(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / qsizetype(sizeof(char16_t)));
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0)
        text.truncate(zero);
    return text;
}

QImage clipboard_picture_on_white(const QMimeData *mime)
{
    QImage source;
    // A PNG that does not decode leaves source null, so the platform's image is tried next.
    if (mime->hasFormat(QStringLiteral("image/png")))
        source = QImage::fromData(mime->data(QStringLiteral("image/png")), "PNG");
    if (source.isNull() && mime->hasImage())
        source = qvariant_cast<QImage>(mime->imageData());
    if (source.isNull())
        return QImage();
    QImage flat(source.size(), QImage::Format_RGB32);
    if (flat.isNull())
        return QImage();
    // A new QImage has undefined pixels, which would show through wherever the picture is
    // transparent.
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, source);
    return flat;
}

QStringList clipboard_local_files(const QMimeData *mime)
{
    QStringList files;
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        // Folders and names that do not exist fail isFile; the rest keep the list's order.
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isFile())
            files << path;
    }
    return files;
}

bool html_is_single_image(const QString &html)
{
    int count = 0;
    for (qsizetype at = html.indexOf(QLatin1String("<img"), 0, Qt::CaseInsensitive); at >= 0;
         at = html.indexOf(QLatin1String("<img"), at + 4, Qt::CaseInsensitive))
        if (++count > 1)
            return false;
    if (count != 1)
        return false;
    QString rest;
    rest.reserve(html.size());
    bool in_tag = false;
    // Keeps only what stands outside tags. A link around one picture followed by a non-breaking
    // space entity leaves just that entity, which is removed below, while a caption survives and
    // makes the answer false.
    for (const QChar c : html) {
        if (in_tag) {
            in_tag = c != QLatin1Char('>');
            continue;
        }
        if (c == QLatin1Char('<'))
            in_tag = true;
        else
            rest += c;
    }
    rest.remove(QLatin1String("&nbsp;"), Qt::CaseInsensitive);
    rest.remove(QLatin1String("&#160;"), Qt::CaseInsensitive);
    for (const QChar c : rest)
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n') && c != QLatin1Char('\t') && c != QChar(0) &&
            c != QLatin1Char(' '))
            return false;
    return true;
}
