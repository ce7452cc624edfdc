#pragma once
// Pictures brought into a sheet by its editors (the sheet editor's view and
// the footnote dialog): dropped or chosen files and pasted pictures go into
// the attachment store, or, for a local-folder sheet, into its media
// folder under a new name of 32 hexadecimal digits and the lower-case
// extension. Main thread.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QImage;
class TkqExternalSheet;

struct TkqImportedPicture {
    QString key;
    QString original_name;
    int w = 0;
    int h = 0;
};

// Whether the name ends in one of the picture extensions a drop keeps (any
// case).
bool picture_file_extension(const QString &file);
// Each file in order; names starting with "steam://" are skipped, and so is
// a file the store refuses (it shows its own message) or that cannot be
// copied.
QList<TkqImportedPicture> import_picture_files(const QStringList &files, TkqExternalSheet *local);
// One file copied into the local-folder sheet's media folder and
// registered with it; false when the copy failed.
bool import_picture_to_media(const QString &file, TkqExternalSheet *local, TkqImportedPicture &picture);
// A pasted picture as JPEG; an empty key when nothing was stored.
TkqImportedPicture import_pasted_picture(const QImage &image, TkqExternalSheet *local);
// A sheet picture for an editor: the original (turned by its EXIF
// orientation in memory) or the preview of the size. status: 0 ready, 2
// uploading (with progress; never for local-folder sheets); on failure 1
// when the download was queued, else -1. An unreadable preview is deleted
// and made again on the next call; an original is never deleted. Any
// thread.
bool load_sheet_picture(const QString &key, const QString &original_name, const QString &size, bool local,
                        QImage &picture, int &status, int &progress);
