/*
 * Brings pictures from files or the clipboard into storage and reads stored ones back for display.
 * Imports take one of two paths: with a local sheet the picture goes into that sheet's media
 * folder under a new GUID name, without one it goes to the shared attachment store. Both fill a
 * TkqImportedPicture, whose key stays empty when a pasted picture could not be stored.
 * load_sheet_picture goes the other way, from key to image, and starts a download when a picture
 * that isn't local has no usable file.
 */
#include "editor_views/picture_import.h"

#include "core/guid.h"
#include "core/image_utils.h"
#include "core/paths.h"
#include "editor/editor_delegate.h"
#include "library/attachments.h"
#include "library/external_sheet.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>

namespace {

// Compared with a lower-cased extension that includes its dot, so new entries must be written the
// same way.
const char *const kPictureImportExtensions[] = {
    ".bmp", ".jpg", ".jpeg", ".png", ".gif", ".ico", ".emf", ".wmf", ".tif", ".tiff", ".webp"};

QString picture_import_lower_extension(const QString &file)
{
    // Only the file name is searched, so a dot in a folder name does not count: "my.dir/Photo.JPG"
    // gives ".jpg", "my.dir/photo" gives an empty string.
    const QString name = QFileInfo(file).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

bool picture_import_copy_over(const QString &from, const QString &to)
{
    // QFile::copy() refuses to overwrite, so an existing target has to go first.
    if (QFileInfo::exists(to) && !QFile::remove(to))
        return false;
    return QFile::copy(from, to);
}

} // namespace

bool picture_file_extension(const QString &file)
{
    // Judges by name alone; the file is neither opened nor required to exist.
    const QString ext = picture_import_lower_extension(file);
    for (const char *known : kPictureImportExtensions)
        if (ext == QLatin1String(known))
            return true;
    return false;
}

bool import_picture_to_media(const QString &file, TkqExternalSheet *local, TkqImportedPicture &picture)
{
    // Reset first, so a failed import never leaves values from an earlier picture.
    picture = TkqImportedPicture();
    if (!local)
        return false;
    const QString key = new_guid_text(false) + picture_import_lower_extension(file);
    // The path is plainly concatenated, so media_dir() has to end with a separator.
    if (!picture_import_copy_over(file, local->media_dir() + key))
        return false;
    // An unreadable size does not fail the import; the picture is kept with 0 x 0.
    if (!image_size_of_file(file, picture.w, picture.h))
        picture.w = picture.h = 0;
    picture.key = key;
    // Registered only once the copy is in place. The original name is left for the caller to fill
    // in.
    local->add_attachment_by_key(key);
    return true;
}

QList<TkqImportedPicture> import_picture_files(const QStringList &files, TkqExternalSheet *local)
{
    // Files that are skipped or fail leave no entry, so the result can be shorter than the input
    // and positions need not match: three files with a failing second one give two pictures.
    QList<TkqImportedPicture> pictures;
    for (const QString &file : files) {
        if (file.startsWith(QLatin1String("steam://")))
            continue;
        TkqImportedPicture picture;
        if (local) {
            if (!import_picture_to_media(file, local, picture))
                continue;
            picture.original_name = QFileInfo(file).fileName();
        } else if (!attachments().add_image(
                       file, true, false, picture.key, picture.original_name, picture.w, picture.h)) {
            continue;
        }
        pictures << picture;
    }
    return pictures;
}

TkqImportedPicture import_pasted_picture(const QImage &image, TkqExternalSheet *local)
{
    TkqImportedPicture picture;
    if (local) {
        const QString key = new_guid_text(false) + QStringLiteral(".jpg");
        const QString path = local->media_dir() + key;
        image.save(path, "JPG", 100);
        // Success is judged by the file being there; otherwise the caller gets a picture with an
        // empty key.
        if (!QFileInfo(path).isFile())
            return picture;
        if (!image_size_of_file(path, picture.w, picture.h))
            picture.w = picture.h = 0;
        picture.key = key;
        local->add_attachment(path);
        return picture;
    }
    const QString temp = new_temp_file_name() + QStringLiteral(".jpg");
    image.save(temp, "JPG", 100);
    if (!QFileInfo(temp).isFile())
        return picture;
    // The store writes straight into the fields, so a failure resets them all.
    if (!attachments().add_image(temp, true, false, picture.key, picture.original_name, picture.w, picture.h))
        picture = TkqImportedPicture();
    // Reached whether or not the store accepted the picture, so the temporary file does not stay
    // behind.
    QFile::remove(temp);
    return picture;
}

// Called from the editor's picture thread too: the store and files only.
bool load_sheet_picture(const QString &key, const QString &original_name, const QString &size, bool local,
                        QImage &picture, int &status, int &progress)
{
    // On false, picture is left untouched and status tells why; it stays 0 for the "#" file name.
    status = 0;
    progress = 0;
    const bool original = size == QLatin1String("original");
    const QString file =
        original ? attachments().get_attachment_filename(key, true) : attachments().get_preview_filename(key, size);
    if (!file.isEmpty() && file != QLatin1String("#") && QFileInfo(file).isFile()) {
        // The original turned by its EXIF orientation in memory; previews
        // are written turned already.
        QImage loaded;
        if (original) {
            loaded = load_oriented_image(file);
        } else if (auto read = load_picture(file)) {
            loaded = *read;
        }
        if (!loaded.isNull()) {
            picture = loaded;
            int uploading = 0;
            // An upload in progress does not hold back the image: the result is still true, with
            // the progress reported beside it.
            if (!local && attachments().is_uploading(key, uploading)) {
                status = IMAGE_STATUS_UPLOADING;
                progress = uploading;
            }
            return true;
        }
        // Only a preview is thrown away (it is made again); an original or
        // a local-folder picture may be the user's only copy.
        if (original || local) {
            status = IMAGE_STATUS_MISSING;
            return false;
        }
        // Control then runs on to the download branch below, because local pictures have already
        // returned.
        QFile::remove(file);
    }
    // Ends here without asking for a download.
    if (file == QLatin1String("#"))
        return false;
    if (local) {
        status = IMAGE_STATUS_MISSING;
    } else {
        status = IMAGE_STATUS_DOWNLOADING;
        progress = 0;
        // The status is set to downloading first and falls back to missing when the request is not
        // accepted.
        if (!attachments().add_remote_image(key, original_name))
            status = IMAGE_STATUS_MISSING;
    }
    return false;
}
