/*
 * Turns raw arguments into the values a start acts on, and those values into the texts a running
 * instance receives. Each argument runs down a chain of tests, files first, and a ".nivra" name
 * that is no existing file falls through to the later ones. A dropped sign-in hand-back produces
 * no text, so a running instance hears nothing of it.
 */
#include "app/startup_scan.h"

#include "core/open_file_list.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace {

const QString kScanFileSuffix = QStringLiteral(".nivra");

// Only ASCII letters fold: a name whose other characters merely lower-case
// to these letters is some other file.
bool scan_has_nivra_suffix(const QString &arg)
{
    // right() returns a shorter string whole, so without this check ".niv" would match the
    // suffix's first four characters and pass.
    if (arg.size() < kScanFileSuffix.size())
        return false;
    const QString tail = arg.right(kScanFileSuffix.size());
    for (qsizetype i = 0; i < tail.size(); ++i) {
        char16_t c = tail.at(i).unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != kScanFileSuffix.at(i).unicode())
            return false;
    }
    return true;
}

} // namespace

TkqStartupArgs scan_command_line(const QStringList &args, const QString &working_folder)
{
    TkqStartupArgs result;
    QStringList files;
    const QDir base(working_folder);
    for (const QString &arg : args) {
        if (scan_has_nivra_suffix(arg)) {
            const QString path = QDir::isAbsolutePath(arg) ? arg : base.absoluteFilePath(arg);
            if (QFileInfo(path).isFile()) {
                files << path;
                continue;
            }
        }
        if (arg.startsWith(QLatin1String("nivra://login/")) || arg.startsWith(QLatin1String("nivraalpha://login/"))) {
            // A fresh process has begun no browser sign-in, and a token on a
            // command line is readable by every local user.
            result.hand_back_dropped = true;
            continue;
        }
        if (arg.startsWith(QLatin1String("open-sheet:"))) {
            // 11 is the length of "open-sheet:", so "open-sheet:abc" gives "abc". The bare prefix
            // gives an empty guid, which also replaces an earlier one.
            result.sheet_guid = arg.mid(11);
            continue;
        }
        if (arg.startsWith(QLatin1String("nivra://document/"), Qt::CaseInsensitive))
            result.document_link = arg;
    }
    result.files = join_open_file_names(files);
    return result;
}

QStringList hand_over_texts(const TkqStartupArgs &args)
{
    QStringList texts;
    if (!args.files.isEmpty())
        texts << QStringLiteral("open-file:") + args.files;
    if (!args.sheet_guid.isEmpty())
        texts << QStringLiteral("open-sheet:") + args.sheet_guid;
    // The link goes out as it stands, since its own scheme already tells the receiver what it is.
    if (!args.document_link.isEmpty())
        texts << args.document_link;
    return texts;
}
