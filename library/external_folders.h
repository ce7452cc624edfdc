#pragma once
// Local folders: folders on the user's disk mounted into the library. The
// roots the user added and every sub-folder below them, found by a scan on a
// worker, are kept in the external_folders table with their tree state.
// Nothing of a local folder is ever uploaded.
//
// A folder's key is its absolute path with a trailing "/", in the case in
// which it was found: file names that differ only by case are different
// files here.
//
// The list lives on the main thread; loads and scans run on workers and
// touch only the database.

#include "library/external_folders_link.h"

#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <vector>

class TkqExternalFolder
{
public:
    TkqExternalFolder(const QString &key, const QString &path, const QString &cur_sheet, int sort_type, qint32 rank,
                      bool expanded, bool selected, bool root);

    const QString &key() const { return m_key; }
    const QString &path() const { return m_path; }
    const QString &title() const { return m_title; }
    const QString &cur_sheet() const { return m_cur_sheet; }
    int sort_type() const { return m_sort_type; }
    qint32 rank() const { return m_rank; }
    bool expanded() const { return m_expanded; }
    bool selected() const { return m_selected; }
    bool root() const { return m_root; }

    // Each change is written to the table at once.
    void set_expanded(bool value);
    void set_selected(bool value);
    void set_sort_type(int value);
    void set_cur_sheet(const QString &value);

private:
    QString m_key;
    QString m_path;
    QString m_title;
    int m_sort_type = 0;
    qint32 m_rank = 0;
    bool m_expanded = false;
    bool m_selected = false;
    QString m_cur_sheet;
    bool m_root = false;
};

using TkqExternalFolderList = std::vector<std::unique_ptr<TkqExternalFolder>>;

// The key of a folder: its absolute, cleaned path with a trailing "/".
QString external_folder_key(const QString &path);

// Whether the folder may be mounted: the file system's root and the system's
// own folders may not.
bool can_add_external_folder(const QString &path);

class TkqExternalFolders : public IkqExternalFolders
{
public:
    // Registers itself as the library's local folders.
    TkqExternalFolders();
    ~TkqExternalFolders() override;
    TkqExternalFolders(const TkqExternalFolders &) = delete;
    TkqExternalFolders &operator=(const TkqExternalFolders &) = delete;

    // Folder objects are valid until the next load is applied.
    const TkqExternalFolderList &folders() const { return m_folders; }
    bool loaded() const { return m_loaded; }
    // A load or a scan is under way.
    bool busy() const { return m_loading > 0 || m_scanning; }

    // Mounts the folder as a root, selected and expanded, then reloads and
    // scans; nothing is added for a path that is no folder.
    void add_folder(const QString &path);
    // Forgets the folder and everything below it (the files stay).
    void delete_folder(const QString &key);
    // The folder got a new path on disk; its rows follow. The new key.
    QString update_folder(const QString &key, const QString &new_path);
    void refresh_external_folders();
    void clear();

    TkqExternalFolder *get_external_folder_by_key(const QString &key) const;
    bool is_external_folder_root(const QString &key) const;
    TkqExternalFolder *get_external_first_root_folder() const;

    // IkqExternalFolders
    void reload() override;
    void deselect_all_folders() override;
    void deselect_all_stored_folders() override;
    bool get_folder_info(const QString &key, QString &path, QString &cur_sheet, int &sort_type) override;
    int get_folder_sort_type(const QString &key) override;
    void set_folder_cur_sheet(const QString &key, const QString &sheet_keys) override;
    void list_folder_sheets(const QString &path, TkqSheetList &results,
                            const QHash<QString, TkqSheetPtr> &listed) override;
    bool release_kept(TkqSheet &sheet) override;

private:
    void load(bool start_check);
    void apply_load(std::shared_ptr<TkqExternalFolderList> list, bool start_check, size_t previous_count,
                    uint64_t generation);
    void start_update();
    void update_finished();
    // The scan itself; worker.
    static void scan_folders();

    TkqExternalFolderList m_folders;
    bool m_scanning = false;
    int m_continue_update = 0;
    bool m_loaded = false;
    int m_loading = 0;
    uint64_t m_load_generation = 0;
    // An overtaken load asked for a scan.
    bool m_check_after_load = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The process's local folders, created on first use (any thread).
TkqExternalFolders &external_folders();
void init_external_folders();
// Frees them (shut-down and tests). Main thread.
void finalize_external_folders();
