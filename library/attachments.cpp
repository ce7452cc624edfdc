/*
 * Stores image files in a folder tree under their keys, makes JPEG previews of them when first
 * asked for, and tracks which keys still wait for upload. An import passes the size gate, may be
 * re-encoded, is copied under a fresh key, gets a database row and only then joins the upload
 * list; a finished download is copied in and leaves that list. Lookups go through locate_file,
 * which checks the key before building a path and falls back to local-folder images held in
 * memory. The upload list and the progress table are shared between threads under m_uploading_cs,
 * and messages are handed to the main thread.
 */
#include "library/attachments.h"

#include "core/api_scheduler.h"
#include "core/file_utils.h"
#include "core/guid.h"
#include "core/image_utils.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/singleton_holder.h"
#include "core/text_utils.h"
#include "core/threads.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "library/db_errors.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// 20 * 1024 * 1024. The gate tests with "greater than", so a file of exactly this size still
// passes.
constexpr int64_t kMaxImageBytes = 20971520;
// Applies to the longer side, in pixels. A picture whose longer side is exactly 2160 is not
// re-encoded.
constexpr int kBigSide = 2160;
constexpr int kMinReencodedWidth = 540;

// For "small" the limit caps the side of a crop and width_only is not consulted; the other sizes
// scale the whole picture.
struct PreviewSpec {
    int limit;
    int quality;
    // Width-limited for every picture, or only for landscape and square
    // ones (height-limited for portrait ones).
    bool width_only;
};

PreviewSpec preview_spec(const QString &size)
{
    if (size == QLatin1String("small"))
        return {200, 60, false};
    if (size == QLatin1String("medium"))
        return {540, 70, false};
    if (size == QLatin1String("medium+"))
        return {720, 70, true};
    if (size == QLatin1String("large"))
        return {1080, 80, true};
    if (size == QLatin1String("large100"))
        return {1080, 100, true};
    if (size == QLatin1String("2k"))
        return {2160, 100, false};
    // Unknown names share the limit and quality of "large" but not its width_only: a 1500 x 3000
    // picture becomes 540 x 1080 here and 1080 x 2160 as "large".
    return {1080, 80, false};
}

// A size name becomes part of a file name: it must not carry a path.
bool is_valid_size_name(const QString &size)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9+_-]{1,32}$"));
    return pattern.match(size).hasMatch();
}

int64_t file_size64(const QString &file_name)
{
    // A missing file or a directory counts as 0 bytes, so callers need no separate existence test
    // before comparing sizes.
    const QFileInfo info(file_name);
    return info.isFile() ? info.size() : 0;
}

// A zero-length file counts as absent, so an empty preview is made again instead of being served.
bool nonempty_file(const QString &file_name)
{
    return file_size64(file_name) > 0;
}

// The platform copy that replaces an existing target.
bool copy_replacing(const QString &source, const QString &target)
{
    // QFile::copy refuses to overwrite, so the target goes first. exists() follows links and is
    // false for a dangling one, hence the separate link test.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        QFile::remove(target);
    // A copy keeps the source's mode; the store is the user's alone.
    return QFile::copy(source, target) && make_file_private(target);
}

QString clean_original_name(const QString &name)
{
    QString result = name;
    result.replace(u'[', u'(').replace(u']', u')');
    return result;
}

QString lower_extension(const QString &filename)
{
    // Only the last part of the path is searched, so a dot in a folder name is not taken for an
    // extension. The result keeps its dot: "IMG.PNG" gives ".png", and a name without a dot gives
    // an empty string.
    const QString name = name_after_separator(filename);
    const int dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

void post_size_gate_failure(bool space_full)
{
    // The flag is captured by value because the message may be posted after this function has
    // returned.
    TkqThread::dispatch_to_main_thread(
        [space_full] { messages().post_message(space_full ? MSG_SPACE_FULL : MSG_IMAGE_TOO_BIG); });
}

void send_key_message(int msg, const QString &key)
{
    messages().post_message(msg, {{QStringLiteral("key"), key}});
}

QString format_prompt(QString text, const QStringList &values)
{
    for (const QString &value : values) {
        // Each value replaces the first "%s" found. Values beyond the last mark are dropped, and
        // marks without a value stay in the text.
        const int at = text.indexOf(QLatin1String("%s"));
        if (at < 0)
            break;
        text.replace(at, 2, value);
    }
    return text;
}

TkqSingletonHolder<TkqAttachmentsMgr> g_attachments;

} // namespace

bool is_valid_attachment_key(const QString &key)
{
    // The minimum of four characters is what key_folder relies on when it indexes the first four.
    // A dot can only introduce the extension, so ".." cannot match.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{4,128}(\\.[A-Za-z0-9]{1,16})?$"));
    return pattern.match(key).hasMatch();
}

const TkqStringArray &attachment_preview_sizes()
{
    // delete_file finds previews only through this list, so a size added to preview_spec belongs
    // here too.
    static const TkqStringArray sizes{QStringLiteral("small"),
                                      QStringLiteral("medium"),
                                      QStringLiteral("medium+"),
                                      QStringLiteral("large"),
                                      QStringLiteral("large100"),
                                      QStringLiteral("2k")};
    return sizes;
}

TkqAttachmentsMgr::TkqAttachmentsMgr()
{
    m_root_path = app_data_folder() + QStringLiteral("attachments/");
    m_cache_path = app_data_folder() + QStringLiteral("cached/");
    // Previews of local-folder images and copies for other programs go to
    // the user's private work folder; without one the store stays off.
    const QString work = temp_work_folder();
    if (!work.isEmpty()) {
        m_external_cache_path = work + QStringLiteral("c/");
        m_temp_path = work + QStringLiteral("t/");
    }
    // Picks up the keys still waiting for upload. The database is not asked when the folders
    // failed, and a failed read leaves an empty list rather than a partly filled one.
    if (check_folders() && !reporting_db_errors([&] { db().get_all_need_upload_attachments(m_uploading_attachments); }))
        m_uploading_attachments.clear();
}

TkqAttachmentsMgr::~TkqAttachmentsMgr()
{
    // Only the copies made for other programs go; stored files and previews stay on disk.
    if (!m_temp_path.isEmpty())
        delete_folder_tree(m_temp_path);
}

bool TkqAttachmentsMgr::check_folders()
{
    // Stops at the first folder that fails. The temporary folder is not part of the verdict, since
    // copy_to_temp ensures it when needed.
    m_enabled = ensure_private_directory(m_root_path) && ensure_private_directory(m_cache_path) &&
                ensure_private_directory(m_external_cache_path);
    return m_enabled;
}

QString TkqAttachmentsMgr::key_folder(const QString &root, const QString &key)
{
    // Key "ab3dXY.jpg" under root "R/" gives "R/a/b/3/d/". The key must have at least four
    // characters, so validate it before calling.
    return root + key[0] + u'/' + key[1] + u'/' + key[2] + u'/' + key[3] + u'/';
}

QString TkqAttachmentsMgr::preview_path(const QString &key, const QString &size, bool external) const
{
    // The key's own extension stays in the name: "abcd.png" at "medium" becomes
    // "abcd.png_medium.jpg". Local-folder previews lie flat in one folder, the others in the key's
    // nested folders.
    const QString name = key + u'_' + size + QStringLiteral(".jpg");
    return external ? m_external_cache_path + name : key_folder(m_cache_path, key) + name;
}

// The key is filled in before most of the checks, so after a refusal it may hold an unused value:
// callers must go by the return value. Refusals for size or room also post a message; a file that
// is missing or unreadable is refused silently.
bool TkqAttachmentsMgr::add_image(const QString &filename, bool can_show_msg, bool force_original, QString &key,
                                  QString &original_name, int &w, int &h)
{
    key.clear();
    original_name.clear();
    if (!m_enabled)
        return false;
    w = 0;
    h = 0;
    key = new_guid_text(false);
    QString ext = lower_extension(filename);
    if (filename.isEmpty() || !QFileInfo(filename).isFile())
        return false;

    bool space_full = false;
    bool read_failed = false;
    // A negative setting means originals are kept, so an oversized file can be refused before it
    // is decoded. Otherwise the gate waits until the file to be stored is known, since re-encoding
    // may bring it under the limit.
    if (option().add_image_type() < 0 && !check_filesize(filename, space_full, read_failed)) {
        // A failed read was reported as such; the size is not at fault.
        if (!read_failed)
            post_size_gate_failure(space_full);
        return false;
    }
    // Besides rejecting what is not a readable picture, this supplies the w and h that the scaling
    // below divides by.
    if (!image_size_of_file(filename, w, h))
        return false;

    uint8_t kind = IMAGE_KIND_NONE;
    try {
        kind = image_type_of_file(filename);
    } catch (const EkqFileOpenError &) {
        return false;
    }
    // The content decides over the name: a JPEG called "scan.png" is stored with ".jpg". Kinds
    // other than JPEG and PNG keep the extension they came with.
    if (kind == IMAGE_KIND_JPEG && ext != QLatin1String(".jpg") && ext != QLatin1String(".jpeg"))
        ext = QStringLiteral(".jpg");
    else if (kind == IMAGE_KIND_PNG && ext != QLatin1String(".png"))
        ext = QStringLiteral(".png");
    // The extension becomes part of the key: keep only one that can name a
    // file in the store.
    if (!is_valid_attachment_key(key + ext))
        ext.clear();

    QString source = filename;
    const QString work = temp_work_folder();
    // Only a name so far; the file appears when the picture is re-encoded.
    const QString temp = (work.isEmpty() ? temp_folder() : work) + new_guid_text(true) + QStringLiteral(".jpg");

    // Negative keeps the original, zero asks, positive re-encodes without asking. With zero but no
    // permission to show a message, the smaller re-encoded file is taken silently.
    const int add_image_type = option().add_image_type();
    if (std::max(w, h) > kBigSide && add_image_type >= 0 && !force_original) {
        int target_w = 0;
        int target_h = 0;
        // A 4000 x 3000 picture becomes 2160 x 1620. Square pictures take the other branch and end
        // at 2160 x 2160.
        if (w > h) {
            target_w = kBigSide;
            target_h = h * kBigSide / w;
        } else {
            target_h = kBigSide;
            target_w = w * kBigSide / h;
            // Keeps tall strips legible in width at the cost of height: 1000 x 8000 would become
            // 270 x 2160, so it is made 540 x 4320 instead, beyond kBigSide.
            if (target_w < kMinReencodedWidth) {
                target_w = kMinReencodedWidth;
                target_h = h * kMinReencodedWidth / w;
            }
        }
        resize_image_to_jpg_thread_safe(filename, temp, target_w, target_h, 90);
        const int64_t original_size = file_size64(filename);
        const int64_t temp_size = file_size64(temp);
        // A re-encoding that failed or did not save bytes is ignored, and the original is imported
        // without a question.
        if (QFileInfo::exists(temp) && temp_size < original_size) {
            bool take_temp = true;
            if (add_image_type == 0 && can_show_msg) {
                TkqMsgBoxRequest request;
                request.prompt = format_prompt(lang_res().get(QStringLiteral("image_bigsize")),
                                               {filename, format_size(original_size, 2), format_size(temp_size, 2)});
                request.caption = lang_res().get(QStringLiteral("menu_insertimg"));
                request.type = TkqMsgDlgType::Information;
                request.check_caption = lang_res().get(QStringLiteral("image_apply_all"));
                request.button_captions = {lang_res().get(QStringLiteral("image_compress")),
                                           lang_res().get(QStringLiteral("image_original"))};
                request.default_index = 0;
                request.buttons = MB_YES | MB_NO;
                bool apply_all = false;
                const int result = msg_box_ex(request, apply_all);
                if (result == MR_YES) {
                    if (apply_all)
                        option().set_add_image_type(1);
                } else if (result == MR_NO) {
                    take_temp = false;
                    if (apply_all)
                        option().set_add_image_type(-1);
                } else {
                    // Any answer but yes or no cancels the whole import. The clean-up at the end
                    // is not reached from here, so the temporary file goes now.
                    QFile::remove(temp);
                    return false;
                }
            }
            if (take_temp) {
                // Extension and dimensions must follow the source, because the caller receives w
                // and h as those of the stored picture.
                source = temp;
                ext = QStringLiteral(".jpg");
                w = target_w;
                h = target_h;
            }
        }
    }

    bool result = false;
    bool size_ok = true;
    {
        // Held from the room check until the row exists, because the check counts waiting uploads
        // from the database. With 10 MB left and two 6 MB imports at once, the second must see the
        // first one's 6 MB and be refused.
        std::lock_guard add_guard(m_add_image_cs);
        size_ok = check_filesize(source, space_full, read_failed);
        if (size_ok) {
            // The extension joins only now; the folder depends on the first four characters, which
            // it does not change.
            key += ext;
            const QString folder = key_folder(m_root_path, key);
            if (ensure_private_directory(folder))
                result = copy_replacing(source, folder + key);
            const QString name = clean_original_name(name_after_separator(filename));
            if (result && !reporting_db_errors([&] { db().add_attachment(key, name); })) {
                // Without its row the file would never be uploaded nor
                // cleaned up: the import leaves nothing behind.
                QFile::remove(folder + key);
                result = false;
            }
            if (result) {
                original_name = name;
                std::lock_guard uploading_guard(m_uploading_cs);
                m_uploading_attachments.append(key);
            }
        }
    }
    // The notice is sent after the import lock is released. A failed database read has already
    // been reported and gets no size message.
    if (!size_ok && !read_failed)
        post_size_gate_failure(space_full);
    // Runs whether the re-encoded file was taken or not; the user's own file is left alone.
    if (QFileInfo::exists(temp))
        QFile::remove(temp);
    return result;
}

bool TkqAttachmentsMgr::add_remote_image(const QString &key, const QString &original_filename)
{
    if (!m_enabled || !is_valid_attachment_key(key))
        return false;
    // A local-folder image under this name also counts as present, and then no row is added.
    if (!get_attachment_filename(key, true).isEmpty())
        return true;
    bool added = false;
    // When the database call fails, added keeps its initial false, so the caller sees a refusal.
    reporting_db_errors([&] { added = db().add_remote_attchment(key, clean_original_name(original_filename)); });
    return added;
}

// Writes the file only: neither a database row nor an entry in the upload list is made here.
QString TkqAttachmentsMgr::install_service_image(const QString &key, const QByteArray &bytes)
{
    if (!m_enabled || !is_valid_attachment_key(key))
        throw EkqAttachmentError("Attachment storage unavailable");
    const QString folder = key_folder(m_root_path, key);
    const QString file_name = folder + key;
    if (!ensure_private_directory(folder))
        throw EkqAttachmentError("Cannot create attachment");
    QFile file(file_name);
    // NewOnly: an existing file (or a link put there) is never written over.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw EkqAttachmentError("Cannot create attachment");
    // The flush pushes buffered bytes out, so a full disk shows up here while the partial file can
    // still be removed.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // Read before close(), which can reset the device's error text.
        const std::string reason = file.errorString().toStdString();
        file.close();
        QFile::remove(file_name);
        throw EkqAttachmentError(reason.empty() ? "Cannot write attachment" : reason);
    }
    file.close();
    make_file_private(file_name);
    return file_name;
}

QString TkqAttachmentsMgr::locate_file(const QString &key, bool &external)
{
    external = false;
    if (!is_valid_attachment_key(key))
        return QString();
    const QString stored = key_folder(m_root_path, key) + key;
    // The stored file wins over a local-folder image of the same name; external is set only when
    // the latter is used.
    if (QFileInfo(stored).isFile())
        return stored;
    const QString path = find_external_image(key);
    // The registered path is only a memory of the file, which may have been moved or deleted
    // since.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        external = true;
        return path;
    }
    return QString();
}

QString TkqAttachmentsMgr::find_external_image(const QString &key)
{
    const auto it = m_external_attachments.constFind(key);
    // Several folders may hold an image of the same name; the one registered first is used.
    return it == m_external_attachments.constEnd() || it->isEmpty() ? QString() : it->first();
}

QString TkqAttachmentsMgr::get_attachment_filename(const QString &key, bool including_external_file)
{
    bool external = false;
    const QString path = locate_file(key, external);
    return external && !including_external_file ? QString() : path;
}

// Resolves the size name, finds the full-size file, returns a preview already made, and otherwise
// writes one. The work runs on the calling thread, and both the size name and the key are checked
// before a path is formed.
QString TkqAttachmentsMgr::get_preview_filename(const QString &key, const QString &size)
{
    const QString name = size.isEmpty() ? option().show_image_size() : size;
    if (!is_valid_size_name(name))
        return QString();
    bool external = false;
    const QString full = locate_file(key, external);
    if (full.isEmpty())
        return QString();
    const QString preview = preview_path(key, name, external);
    if (nonempty_file(preview))
        return preview;

    QString result;
    if (ensure_private_directory(parent_folder(preview))) {
        const PreviewSpec spec = preview_spec(name);
        bool source_is_jpeg = false;
        // A file that cannot be opened simply counts as not JPEG; the size reading below then
        // decides whether it is usable.
        try {
            source_is_jpeg = image_type_of_file(full) == IMAGE_KIND_JPEG;
        } catch (const EkqFileOpenError &) {
        }
        int w = 0;
        int h = 0;
        if (!image_size_of_file(full, w, h)) {
            result = QStringLiteral("#");
        } else if (name == QLatin1String("small")) {
            // Taking the smallest of limit, width and height avoids enlarging: a 150 x 400 picture
            // gets a side of 150, not 200.
            crop_resize_image_to_jpg_thread_safe(full, preview, std::min({spec.limit, w, h}), spec.quality);
        } else {
            int new_w = w;
            int new_h = h;
            bool unchanged = true;
            // At "medium", 1600 x 1200 becomes 540 x 405 and 1200 x 1600 becomes 405 x 540. At
            // "medium+", which always limits the width, 1200 x 1600 becomes 720 x 960. Pictures
            // within the limit keep their size.
            const bool limit_width = spec.width_only || w >= h;
            if (limit_width && spec.limit < w) {
                new_w = spec.limit;
                new_h = static_cast<int>(std::trunc(static_cast<double>(spec.limit) * h / w));
                unchanged = false;
            } else if (!limit_width && spec.limit < h) {
                new_h = spec.limit;
                new_w = static_cast<int>(std::trunc(static_cast<double>(spec.limit) * w / h));
                unchanged = false;
            }
            // Stops long strips from shrinking to a thread: 300 x 3000 at "medium" would be 54 x
            // 540 and becomes 100 x 1000. Pictures narrower than 100 to begin with are not
            // widened.
            if (new_w < 100 && w >= 100) {
                new_w = 100;
                new_h = static_cast<int>(std::trunc(100.0 * h / w));
            }
            // A JPEG that already fits is copied as it is, which spares a second lossy encoding.
            // Other kinds must be converted, since the preview is named ".jpg".
            if (unchanged && source_is_jpeg)
                copy_replacing(full, preview);
            else
                resize_image_to_jpg_thread_safe(full, preview, new_w, new_h, spec.quality);
        }
    }
    if (result == QLatin1String("#"))
        return result;
    // The file on disk is the verdict for all the paths above, so a failed folder, copy or resize
    // ends as an empty name.
    return QFileInfo::exists(preview) && make_file_private(preview) ? preview : QString();
}

QString TkqAttachmentsMgr::get_temp_filename(const QString &key)
{
    bool external = false;
    const QString full = locate_file(key, external);
    if (full.isEmpty())
        return QString();
    return external ? get_external_temp_filename(key) : copy_to_temp(full);
}

QString TkqAttachmentsMgr::get_external_temp_filename(const QString &key)
{
    const QString path = find_external_image(key);
    return !path.isEmpty() && QFileInfo(path).isFile() ? copy_to_temp(path) : QString();
}

QString TkqAttachmentsMgr::copy_to_temp(const QString &file)
{
    if (m_temp_path.isEmpty())
        return QString();
    const QString target = m_temp_path + name_after_separator(file);
    // An earlier copy of the same name is handed out again. The test that follows turns a failed
    // copy into an empty result.
    if (ensure_private_directory(m_temp_path) && !QFileInfo::exists(target) && QFile::copy(file, target))
        make_file_private(target);
    return QFileInfo::exists(target) ? target : QString();
}

bool TkqAttachmentsMgr::is_invalid(const QString &key)
{
    bool invalid = false;
    // If the database cannot be read, the key is reported as not invalid.
    reporting_db_errors([&] { invalid = db().query_attachment_invalid(key); });
    return invalid;
}

bool TkqAttachmentsMgr::is_uploading(const QString &key, int &progress)
{
    // One lock covers both reads, so the progress and the membership belong to the same moment.
    // Progress is 0 when none was reported.
    std::lock_guard guard(m_uploading_cs);
    progress = m_uploading_progress.value(key, 0);
    return m_uploading_attachments.contains(key);
}

bool TkqAttachmentsMgr::check_filesize(const QString &filename, bool &space_full)
{
    bool read_failed = false;
    // The read_failed detail is dropped here: a refusal with space_full false means either a file
    // that is too large or a failed read.
    return check_filesize(filename, space_full, read_failed);
}

bool TkqAttachmentsMgr::check_filesize(const QString &filename, bool &space_full, bool &read_failed)
{
    space_full = false;
    read_failed = false;
    // The whole 64-bit size: a file of several gigabytes must not pass as
    // the small number its low bits make.
    const int64_t size = file_size64(filename);
    if (size > kMaxImageBytes)
        return false;
    const bool ok = check_available_space(size, read_failed);
    // Three refusals stay distinct: too large leaves both flags false, a failed read sets
    // read_failed, and lack of room sets space_full.
    space_full = !ok && !read_failed;
    return ok;
}

bool TkqAttachmentsMgr::check_available_space(int64_t size)
{
    bool read_failed = false;
    return check_available_space(size, read_failed);
}

bool TkqAttachmentsMgr::check_available_space(int64_t size, bool &read_failed)
{
    read_failed = false;
    if (api_scheduler().space_full())
        return false;
    const int64_t space = user_mgr().space();
    const int64_t used = user_mgr().used_space();
    // A quota of zero is treated as no limit, unless the scheduler has already reported the space
    // as full.
    if (space == 0)
        return true;
    if (used >= space)
        return false;
    int64_t remaining = space - used;
    TkqStringArray keys;
    // Unknown waiting uploads could take the room: refuse rather than guess.
    if (!reporting_db_errors([&] { db().get_all_need_upload_attachments(keys); })) {
        read_failed = true;
        return false;
    }
    for (const QString &key : keys) {
        const QString file = attachments().get_attachment_filename(key, false);
        // Waiting keys without a stored file here take no room in this sum; local-folder images
        // are left out by the false argument.
        if (file.isEmpty())
            continue;
        const int64_t file_bytes = file_size64(file);
        if (file_bytes >= remaining)
            return false;
        remaining -= file_bytes;
    }
    // At least one byte must remain. With a quota of 100 MB, 90 used and uploads of 4 and 3 MB
    // waiting, 3 MB remain: a 2 MB file passes, one of exactly 3 MB does not.
    return size < remaining;
}

void TkqAttachmentsMgr::clear()
{
    if (m_enabled) {
        delete_folder_tree(m_root_path);
        delete_folder_tree(m_cache_path);
        delete_folder_tree(m_external_cache_path);
        delete_folder_tree(m_temp_path);
    }
    clear_in_memory();
}

void TkqAttachmentsMgr::clear_in_memory()
{
    {
        std::lock_guard guard(m_uploading_cs);
        m_uploading_attachments.clear();
        m_uploading_progress.clear();
    }
    // Outside the lock because this table belongs to the main thread, unlike the two above.
    m_external_attachments.clear();
}

void TkqAttachmentsMgr::delete_file(const QString &key)
{
    if (!is_valid_attachment_key(key))
        return;
    bool external = false;
    // Called only for the external flag, which selects the preview folder. It must run before the
    // stored file is removed, or a stored key could be taken for a local-folder one.
    locate_file(key, external);
    for (const QString &size : attachment_preview_sizes()) {
        const QString preview = preview_path(key, size, external);
        if (QFileInfo::exists(preview))
            QFile::remove(preview);
    }
    const QString stored = key_folder(m_root_path, key) + key;
    if (QFileInfo::exists(stored))
        QFile::remove(stored);
}

// Names and paths compare without regard to case, but a path keeps its
// case: on this system it is what names the file.
void TkqAttachmentsMgr::add_external_image(const QString &filename)
{
    const QString name = name_after_separator(filename).toLower();
    // The index creates an empty list for a new name. A path registered twice is kept twice, and
    // removal drops both.
    m_external_attachments[name].append(filename);
}

void TkqAttachmentsMgr::remove_external_image(const QString &filename)
{
    const QString name = name_after_separator(filename).toLower();
    const auto it = m_external_attachments.find(name);
    if (it == m_external_attachments.end())
        return;
    it->removeIf([&](const QString &path) { return path.compare(filename, Qt::CaseInsensitive) == 0; });
    // Names without paths are dropped, so the table holds no empty lists after a removal.
    if (it->isEmpty())
        m_external_attachments.erase(it);
}

bool TkqAttachmentsMgr::downloaded_file(const QString &key, const QString &temp_file)
{
    if (!m_enabled || !is_valid_attachment_key(key))
        return false;
    const QString folder = key_folder(m_root_path, key);
    // On failure nothing else changes: the key stays in the upload list and no message goes out.
    if (!ensure_private_directory(folder) || !copy_replacing(temp_file, folder + key))
        return false;
    remove_uploading(key);
    // These sizes are prepared on the calling thread before the ready message is sent, so its
    // receivers find them made. "large100" and "2k" wait for their first use.
    for (const char *size : {"small", "medium+", "medium", "large"})
        get_preview_filename(key, QString::fromLatin1(size));
    TkqThread::dispatch_to_main_thread([key] { send_key_message(MSG_ATTACHMENT_READY, key); });
    return true;
}

void TkqAttachmentsMgr::uploaded_file(const QString &key)
{
    remove_uploading(key);
    TkqThread::dispatch_to_main_thread([key] { send_key_message(MSG_ATTACHMENT_UPLOADED, key); });
}

void TkqAttachmentsMgr::uploading_file(const QString &key, int progress)
{
    {
        // The lock covers the table only and is released before the message is dispatched. A newer
        // value replaces the older one.
        std::lock_guard guard(m_uploading_cs);
        m_uploading_progress.insert(key, progress);
    }
    TkqThread::dispatch_to_main_thread([key, progress] {
        messages().post_message(MSG_ATTACHMENT_UPLOADING,
                                {{QStringLiteral("key"), key},
                                 {QStringLiteral("progress"), QString::number(progress)}});
    });
}

void TkqAttachmentsMgr::upload_failed_file(const QString &key)
{
    // The key leaves the list and its files go before the message, so whoever receives it already
    // finds the image gone.
    remove_uploading(key);
    delete_file(key);
    TkqThread::ensure_in_main_thread([key] { send_key_message(MSG_ATTACHMENT_MISSING, key); });
}

void TkqAttachmentsMgr::upload_temp_failed_file(const QString &key)
{
    // Unlike upload_failed_file, this keeps the file and the key's place in the upload list.
    TkqThread::ensure_in_main_thread([key] { send_key_message(MSG_ATTACHMENT_UPLOAD_TEMP_FAILED, key); });
}

void TkqAttachmentsMgr::disappeared_file(const QString &key)
{
    TkqThread::ensure_in_main_thread([key] { send_key_message(MSG_ATTACHMENT_MISSING, key); });
}

void TkqAttachmentsMgr::remove_uploading(const QString &key)
{
    std::lock_guard guard(m_uploading_cs);
    // Removes repeated entries as well, so is_uploading cannot still find the key afterwards.
    m_uploading_attachments.removeAll(key);
    m_uploading_progress.remove(key);
}

TkqAttachmentsMgr &attachments()
{
    return g_attachments.get([] { return std::make_shared<TkqAttachmentsMgr>(); });
}

void finalize_attachments()
{
    // References obtained from attachments() must not be used after this. Destroying the store
    // also deletes its temporary copies.
    g_attachments.reset();
}
