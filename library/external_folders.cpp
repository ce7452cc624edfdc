/*
 * Keeps the list of local folders in memory, writes changes to the database and brings the stored
 * folders in line with the disk. A load reads the table on a worker thread, and apply_load then
 * installs the result on the main thread and posts the change messages. A load may ask for a scan,
 * which adds and removes rows on a worker and ends in another load that asks for none. Callbacks
 * hold a weak reference to m_alive and do nothing once the object is gone.
 */
#include "library/external_folders.h"

#include "core/file_utils.h"
#include "core/messages.h"
#include "core/paths.h"
#include "core/threads.h"
#include "library/database.h"
#include "library/db_errors.h"
#include "library/external_sheet.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <mutex>

namespace {

// Guards creating and deleting the instance, not its use: the reference that external_folders
// returns outlives the lock.
std::mutex g_instance_lock;
TkqExternalFolders *g_instance = nullptr;

} // namespace

// Makes one spelling for a folder: absolute, cleaned and closed by a separator, so /a/./b becomes
// /a/b/. The closing separator matters to the prefix tests on keys: /a/b/ is no prefix of /a/bc/.
// It is added last because cleanPath strips it.
QString external_folder_key(const QString &path)
{
    if (path.isEmpty())
        return QString();
    return include_trailing_backslash(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

// Does not check that the folder exists; new_external_folder does that when the row is written.
bool can_add_external_folder(const QString &path)
{
    return !path.isEmpty() && !is_system_folder(path);
}

// ---- TkqExternalFolder ----

TkqExternalFolder::TkqExternalFolder(const QString &key, const QString &path, const QString &cur_sheet, int sort_type,
                                     qint32 rank, bool expanded, bool selected, bool root)
    : m_key(key), m_path(path), m_title(last_folder_name(path)), m_sort_type(sort_type), m_rank(rank),
      m_expanded(expanded), m_selected(selected), m_cur_sheet(cur_sheet), m_root(root)
{
}

// An unchanged value costs no database write. Memory is changed first, so it holds the new value
// even if the write fails.
void TkqExternalFolder::set_expanded(bool value)
{
    if (m_expanded == value)
        return;
    m_expanded = value;
    reporting_db_errors([&] { db().update_external_folder_expanded(m_key, value); });
}

// The early return lets deselect_all_folders call this on the whole list while writing only the
// rows that were selected.
void TkqExternalFolder::set_selected(bool value)
{
    if (m_selected == value)
        return;
    m_selected = value;
    reporting_db_errors([&] { db().update_external_folder_selected(m_key, value); });
}

void TkqExternalFolder::set_sort_type(int value)
{
    if (m_sort_type == value)
        return;
    m_sort_type = value;
    reporting_db_errors([&] { db().update_external_folder_sort_type(m_key, value); });
}

// Unlike the other setters this one writes on every call, even when the value is the same.
void TkqExternalFolder::set_cur_sheet(const QString &value)
{
    // File names keep their case: two files may differ only by it.
    m_cur_sheet = value;
    reporting_db_errors([&] { db().update_external_folder_cur_sheet(m_key, value); });
}

// ---- TkqExternalFolders ----

TkqExternalFolders::TkqExternalFolders()
{
    set_external_folders_link(this);
}

TkqExternalFolders::~TkqExternalFolders()
{
    *m_alive = false;
    // The link is cleared only while it still points here, so another object's link is left in
    // place.
    if (external_folders_link() == this)
        set_external_folders_link(nullptr);
}

// The new folder is stored selected and expanded, with a rank after the others. The load asks for
// a scan so that its subfolders get rows too.
void TkqExternalFolders::add_folder(const QString &path)
{
    reporting_db_errors([&] { db().new_external_folder(path, true, true, true); });
    load(true);
}

void TkqExternalFolders::delete_folder(const QString &key)
{
    reporting_db_errors([&] { db().remove_external_folder(key); });
    load(false);
}

// The loaded folders keep their old keys until the next load. The returned key stays empty if the
// database call does not complete.
QString TkqExternalFolders::update_folder(const QString &key, const QString &new_path)
{
    QString new_key;
    reporting_db_errors([&] { new_key = db().update_external_folder_path(key, new_path); });
    return new_key;
}

// The call may reach the main thread after this object is destroyed, hence the weak reference
// checked there.
void TkqExternalFolders::reload()
{
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::ensure_in_main_thread([alive, this] {
        if (alive.lock())
            load(true);
    });
}

void TkqExternalFolders::refresh_external_folders()
{
    start_update();
}

// Empties the list in memory only; the rows stay and return with the next load.
void TkqExternalFolders::clear()
{
    m_folders.clear();
}

void TkqExternalFolders::deselect_all_folders()
{
    for (const auto &folder : m_folders)
        folder->set_selected(false);
}

void TkqExternalFolders::deselect_all_stored_folders()
{
    reporting_db_errors([] { db().deselect_all_external_folders(); });
}

// Compares keys exactly, case included. The list owns the folder, so the pointer is good only
// until clear or the next applied load.
TkqExternalFolder *TkqExternalFolders::get_external_folder_by_key(const QString &key) const
{
    for (const auto &folder : m_folders) {
        if (folder->key() == key)
            return folder.get();
    }
    return nullptr;
}

bool TkqExternalFolders::is_external_folder_root(const QString &key) const
{
    const TkqExternalFolder *folder = get_external_folder_by_key(key);
    return folder && folder->root();
}

// Loading puts roots in order of rank, so this is the root with the lowest rank.
TkqExternalFolder *TkqExternalFolders::get_external_first_root_folder() const
{
    for (const auto &folder : m_folders) {
        if (folder->root())
            return folder.get();
    }
    return nullptr;
}

// Asks the table rather than the list, so it also works before the first load has arrived.
bool TkqExternalFolders::get_folder_info(const QString &key, QString &path, QString &cur_sheet, int &sort_type)
{
    bool found = false;
    reporting_db_errors([&] { found = db().get_external_folder_info(key, path, cur_sheet, sort_type); });
    return found;
}

int TkqExternalFolders::get_folder_sort_type(const QString &key)
{
    int sort_type = 0;
    reporting_db_errors([&] { sort_type = db().get_external_folder_sort_type(key); });
    return sort_type;
}

// Does nothing, and writes nothing, when the folder is not in the loaded list.
void TkqExternalFolders::set_folder_cur_sheet(const QString &key, const QString &sheet_keys)
{
    if (TkqExternalFolder *folder = get_external_folder_by_key(key))
        folder->set_cur_sheet(sheet_keys);
}

void TkqExternalFolders::list_folder_sheets(const QString &path, TkqSheetList &results,
                                            const QHash<QString, TkqSheetPtr> &listed)
{
    TkqExternalSheet::list_folder_sheets(path, results, listed);
}

// True only when the sheet is an external one whose keep flag was set and has now been cleared.
bool TkqExternalFolders::release_kept(TkqSheet &sheet)
{
    auto *external = dynamic_cast<TkqExternalSheet *>(&sheet);
    if (!external || !external->keep())
        return false;
    external->set_keep(false);
    return true;
}

// ---- loading ----

void TkqExternalFolders::load(bool start_check)
{
    // Taken now because apply_load empties the list before it has to know whether there was
    // anything in it.
    const size_t previous_count = m_folders.size();
    ++m_loading;
    // Numbers the loads so that apply_load can tell the newest from those it overtook.
    const uint64_t generation = ++m_load_generation;
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::execute_in_thread([alive, this, start_check, previous_count, generation] {
        auto list = std::make_shared<TkqExternalFolderList>();
        reporting_db_errors([&] { db().load_external_folders(*list); });
        TkqThread::dispatch_to_main_thread([alive, this, list, start_check, previous_count, generation] {
            if (alive.lock())
                apply_load(list, start_check, previous_count, generation);
        });
    });
}

void TkqExternalFolders::apply_load(std::shared_ptr<TkqExternalFolderList> list, bool start_check,
                                    size_t previous_count, uint64_t generation)
{
    // Every load that comes back is counted off, including one whose result is then dropped.
    --m_loading;
    // A load that a newer one overtook read older rows.
    if (generation != m_load_generation) {
        // The dropped load's wish for a scan is passed on. If load 5 asked for one and load 6 did
        // not, 5 is discarded here and 6 starts the scan in its place.
        m_check_after_load = m_check_after_load || start_check;
        return;
    }
    start_check = start_check || m_check_after_load;
    m_check_after_load = false;
    m_folders.clear();
    // The loaded message goes out once, with the first load applied, even if there are no folders.
    if (!m_loaded) {
        m_loaded = true;
        messages().post_message(MSG_EXTERNAL_FOLDERS_LOADED);
    }
    if (!list->empty()) {
        m_folders = std::move(*list);
        messages().post_message(MSG_EXTERNAL_FOLDERS_CHANGED);
        if (start_check)
            start_update();
    } else if (previous_count != 0) {
        // An empty result is news only if there were folders before; going from none to none posts
        // no change.
        messages().post_message(MSG_EXTERNAL_FOLDERS_CHANGED);
    }
}

// ---- scanning ----

void TkqExternalFolders::start_update()
{
    // Requests made during a scan are only counted. However many arrive, update_finished answers
    // them with one more scan.
    if (m_scanning) {
        ++m_continue_update;
        return;
    }
    m_scanning = true;
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::execute_in_thread(&TkqExternalFolders::scan_folders, [alive, this](TkqThread *) {
        if (alive.lock())
            update_finished();
    });
}

void TkqExternalFolders::update_finished()
{
    // Must be reset before start_update below, which would otherwise just count the request and
    // not scan.
    m_scanning = false;
    // Passing true here would have each scan start the next one without end.
    load(false);
    if (m_continue_update > 0) {
        m_continue_update = 0;
        start_update();
    }
}

// Uses no instance: it reads its own copy of the folders from the table, so the worker never
// touches m_folders.
void TkqExternalFolders::scan_folders()
{
    reporting_db_errors([] {
        TkqDB &database = db();
        TkqExternalFolderList list;
        database.load_external_folders(list);
        // Starts with the stored keys, because new_external_folder on an existing row would reset
        // its selected and expanded flags.
        QSet<QString> scanned;
        for (const auto &folder : list)
            scanned.insert(folder->key());
        for (const auto &folder : list) {
            const QString key = folder->key();
            if (QFileInfo(key).isDir()) {
                walk_folders(
                    key,
                    [&](void *, const QString &path) {
                        const QString sub = external_folder_key(path);
                        if (!scanned.contains(sub)) {
                            database.new_external_folder(path, false, false, false);
                            scanned.insert(sub);
                        }
                        return true;
                    },
                    nullptr);
            } else {
                // A vanished folder hands its selection to its parent. The closing separator is
                // cut first, so /a/b/ is looked up as /a/b. If the parent has no row, the update
                // changes nothing.
                if (folder->selected())
                    database.update_external_folder_selected(parent_folder(key.left(key.size() - 1)), true);
                // Takes the rows below with it; their own turns later in the loop then find
                // nothing left to delete.
                database.remove_external_folder(key);
            }
        }
    });
}

// ---- the instance ----

TkqExternalFolders &external_folders()
{
    std::lock_guard guard(g_instance_lock);
    if (!g_instance)
        g_instance = new TkqExternalFolders();
    return *g_instance;
}

void init_external_folders()
{
    external_folders();
}

void finalize_external_folders()
{
    std::lock_guard guard(g_instance_lock);
    // The destructor runs with the lock held, so nothing it calls may go through external_folders,
    // which would wait on the same mutex.
    delete g_instance;
    g_instance = nullptr;
}
