#pragma once
// The picture export window: our own page, unpacked into a private folder,
// lays the sheets out in a template and hands every picture back as a JPEG
// through bridge addresses; the window asks for the target, writes the files
// and shows them. Main thread only.
//
// The page is local content that shows sheet HTML, so its reach is narrowed:
// a request filter lets through only files inside the working folder (no
// network at all), the page may not open windows, and the main frame may
// load nothing but the page itself and its retry.

#include "export/views/export_image_data.h"
#include "ui/base_form.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <functional>
#include <memory>

class QTemporaryDir;
class QWebEngineView;
class TkqExportImagePage;
class TkqExportImageRequestFilter;
class TkqKitTimer;
class TkqMomentumDots;
class TkqWebPage;

// Checks the packed page against the digest the program ships and unpacks it
// into the folder; nothing is unpacked when they differ.
bool unpack_export_image_page(const QString &zip_file, const QString &expected_sha256, const QString &folder);

class TExportImageForm : public TkqBaseForm
{
public:
    static constexpr int kWatchdogMs = 15000;
    static constexpr int kClientWidth = 1200;
    static constexpr int kClientHeight = 800;

    TExportImageForm(QWidget *owner, QWidget *parent_form);
    ~TExportImageForm() override;

    // Prepares the working folder and the page and starts loading it.
    void start_content(const QString &content);
    void start_sheets(const TkqStringArray &sheet_guids);
    void start_groups(const TkqStringArray &group_guids);

    // ---- seams for tests and the benchmark ----
    // The single-output save dialog: the chosen file, '' when cancelled.
    using SaveDialog = std::function<QString(const QString &default_file, QWidget *parent)>;
    static void set_save_dialog(SaveDialog dialog);
    // Opens the folder of a multiple-output run.
    using FolderOpener = std::function<void(const QString &folder)>;
    static void set_folder_opener(FolderOpener opener);
    // The packed page and its digest (empty: the shipped ones).
    static void set_page_source(const QString &zip_file, const QString &sha256);
    // Without a browser (the flow alone, driven through the entry points
    // below); on by default.
    static void set_browser_enabled(bool enabled);
    // The avatar file of the signed-in user; none by default.
    static void set_avatar_file_source(std::function<QString()> source);
    // The watchdog's time (tests shorten it).
    static void set_watchdog_ms(int ms);

    // The page's side, as the browser delivers it.
    void handle_bridge_url(const QString &url);
    void handle_message(const QString &json);
    // A main-frame load ended; error_code 0 when it succeeded.
    void handle_load_end(const QUrl &url, bool ok, int error_code);
    void watchdog_fired();

    bool prepared() const { return m_prepared; }
    QString working_folder() const;
    bool multiple_output() const;
    bool frontend_ready() const { return m_frontend_ready; }
    bool export_started() const { return m_export_started; }
    bool export_cancelled() const { return m_export_cancelled; }
    QString recovery_token() const { return m_frontend_recovery_token; }
    bool failure_shown() const { return m_frontend_failure_shown; }
    const QStringList &exported_files() const { return m_exported_files; }
    QString doc_title() const { return m_doc_title; }
    QUrl page_url() const { return m_page_url; }
    QWebEngineView *view() const { return m_wb; }
    TkqWebPage *page() const;
    int reload_count() const { return m_reloads; }
    int blocked_requests() const;
    QStringList blocked_urls() const;

    void done(int result) override;

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;
    void keyPressEvent(QKeyEvent *event) override;
    void close_by_escape();

private:
    void start(TExportImageSource source);
    bool prepare();
    bool write_data();
    void create_browser();
    void arm_watchdog();
    void startup_failure();
    void final_failure();
    void set_ready(const QJsonObject &message);
    void request_target();
    void begin_run();
    void save_picture(const QJsonObject &message);
    void finish_run();
    void cancel_export();
    void run_script(const QString &script);
    void run_start_script();
    void run_update_and_start_script();
    void run_theme_script();
    bool token_accepts(const QString &href) const;

    TExportImageSource m_source = TExportImageSource::eisContent;
    QString m_content;
    TkqStringArray m_share_guids;
    TkqStringArray m_exporting_groups;
    QString m_doc_title;
    bool m_has_subfolders = false;

    std::unique_ptr<QTemporaryDir> m_temp_dir;
    QString m_temp_path;
    QUrl m_page_url;
    bool m_prepared = false;

    TkqExportImagePage *m_page = nullptr;
    QWebEngineView *m_wb = nullptr;
    TkqExportImageRequestFilter *m_filter = nullptr;
    TkqMomentumDots *m_progressbar = nullptr;
    TkqKitTimer *m_timer_frontend_ready = nullptr;

    bool m_destroying = false;
    bool m_loaded_wb = false;
    bool m_frontend_ready = false;
    bool m_frontend_recovery_attempted = false;
    bool m_frontend_recovery_in_progress = false;
    bool m_frontend_failure_shown = false;
    QString m_frontend_recovery_token;
    int m_reloads = 0;

    bool m_export_cancelled = true;
    bool m_export_dialog_showing = false;
    bool m_export_started = false;
    bool m_closing_by_esc = false;
    QString m_export_file;
    QString m_export_dir;
    int m_save_count = 0;
    QStringList m_exported_files;
    TkqExportImageChunks m_chunks;
};

// Runs the window modally over the parent; true when pictures were written.
bool run_export_image_for_content(const QString &content, QWidget *parent);
bool run_export_image_for_sheets(const TkqStringArray &sheet_guids, QWidget *parent);
bool run_export_image_for_groups(const TkqStringArray &group_guids, QWidget *parent);
