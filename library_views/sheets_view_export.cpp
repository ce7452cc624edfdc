// The sheet list's exports: selected sheets through a save dialog or a
// folder picker, whole folders from the folder tree, the queue that writes
// one file at a time, and the final posting step of blog publishing.

#include "library_views/sheets_view.h"

#include "core/lang_res.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/threads.h"
#include "core/url_opener.h"
#include "editor_views/type_ahead.h"
#include "export/export_dialogs.h"
#include "export/export_formats.h"
#include "export/export_wordpress.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/nivra_file.h"
#include "library/publishing_account.h"
#include "library/sheets.h"
#include "library_views/sheets_view_files.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMutexLocker>
#include <QtCore/QPointer>

namespace {

QString sve_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

void sve_box(const QString &text, const QString &caption, TkqMsgDlgType type)
{
    TkqMsgBoxRequest request;
    request.prompt = text;
    request.caption = caption;
    request.type = type;
    request.buttons = MB_OK;
    request.button_captions = {sve_text("btn_ok")};
    bool checked = false;
    msg_box_ex(request, checked);
}

QString sve_filter_of(const QString &format)
{
    if (format == QLatin1String("pdf"))
        return sve_text("export_pdf_filter");
    if (format == QLatin1String("docx"))
        return sve_text("export_docx_filter");
    if (format == QLatin1String("md"))
        return sve_text("export_md_filter");
    if (format == QLatin1String("txt"))
        return sve_text("export_txt_filter");
    // Reached for "nivra" and for each format not named above.
    return sve_text("export_nivra_filter");
}

// Gives a folder exactly one closing slash: "/a/b" and "/a/b/" both become "/a/b/", and the root
// "/" stays as it is. File names are later appended directly to the result.
QString sve_with_slash(const QString &folder)
{
    QString path = QDir::cleanPath(folder);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// Whether the folder, links resolved, is the root or lies below it (a
// sub-folder of a folder's title that is a link elsewhere is left out).
bool sve_resolves_inside(const QString &root, const QString &folder)
{
    // canonicalFilePath gives an empty string for a path that does not exist, so callers have to
    // create the folder before asking; a missing one counts as outside.
    const QString base = QFileInfo(root).canonicalFilePath();
    const QString real = QFileInfo(folder).canonicalFilePath();
    // The slash is part of the comparison for a reason: with the root "/a/out", the folder
    // "/a/outer" starts with the same letters but is not below it.
    return !base.isEmpty() && !real.isEmpty() && (real == base || real.startsWith(sve_with_slash(base)));
}

// folder + title + "." + ext, with a counter before the extension while
// the name is taken (T.md, T1.md, T2.md ...). The job remembers the last
// counter so that many equal titles do not probe from the start each time.
QString sve_free_name(TkqExportQueueItem &job, const QString &title, const QString &ext)
{
    // The target is joined without a separator, so it must already end in a slash.
    const QString base = job.target + title;
    const QString suffix = QLatin1Char('.') + ext;
    if (!QFileInfo::exists(base + suffix))
        return base + suffix;
    // Example: T.md and T1.md exist. n starts at 1, moves to 2, T2.md is returned and 3 is
    // remembered. The next sheet titled T tests T.md first and then starts at T3.md.
    int n = std::max(1, job.next_counter.value(base, 1));
    while (QFileInfo::exists(base + QString::number(n) + suffix))
        ++n;
    job.next_counter.insert(base, n + 1);
    return base + QString::number(n) + suffix;
}

} // namespace

// ---- Commands --------------------------------------------------------------------

void TkqSheetsView::export_sheets(const QString &format)
{
    export_sheet_guids(selected_guids(false), format);
}

void TkqSheetsView::export_sheet_guids(const TkqStringArray &guids, const QString &format)
{
    if (guids.isEmpty() || format.isEmpty())
        return;
    // Pictures have their own dialog and do not pass through the writers or the queue.
    if (format == QLatin1String("jpg")) {
        if (!may_change_sheet())
            return;
        if (open_sheets_image_export(guids, nullptr))
            sve_box(sve_text("export_done"), sve_text("menu_export"), TkqMsgDlgType::Information);
        return;
    }
    if (!may_change_sheet())
        return;
    // The save dialog opens from a queued call: keys typed meanwhile are its
    // own, not the sheet's.
    QPointer<QWidget> window_of_list(window());
    type_ahead().hold_for_dialog(window_of_list);
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::dispatch_to_main_thread([this, alive, guids, format, window_of_list] {
        // The export step needs the view alive, but the release of the held keys below needs only
        // the window. They are tested separately, so that the keys are given back even if the view
        // has gone; the QPointer becomes null when the window is destroyed.
        if (auto a = alive.lock(); a && *a)
            sv_export_dialog_step(guids, format);
        if (window_of_list)
            type_ahead().dialog_done(window_of_list);
    });
}

// True means refused, with the user already told; callers just return.
bool TkqSheetsView::sv_export_target_refused(const QString &folder)
{
    if (!is_system_folder(folder))
        return false;
    sve_box(sve_text("cannot_save"), sve_text("menu_export"), TkqMsgDlgType::Error);
    return true;
}

// Picks one of three ways. One file through a save dialog: any format but nivra, for a single
// sheet or when the option joins several. A folder: several sheets as separate files. A single
// .nivra file: one sheet in that format. The joining option has no effect on nivra, so three such
// sheets still give a folder export.
void TkqSheetsView::sv_export_dialog_step(const TkqStringArray &guids, const QString &format)
{
    const bool nivra = format == QLatin1String("nivra");
    const QString no_title = sve_text("no_title");
    if (!nivra && (guids.size() == 1 || option().export_multiple_to_single())) {
        const QString text = sheets().get_sheets_content(guids);
        TkqSheetsSaveDialog request;
        request.default_name =
            sheets_export_file_title(TkqSheet::get_title_of_sheet_content(text), no_title) + QLatin1Char('.') + format;
        request.default_ext = format;
        request.filter = sve_filter_of(format);
        // The flag is true only while the dialog is open and has to be reset before any of the
        // returns below.
        m_export_dialog_shown = true;
        const QString file = sheets_save_file_dialog(window(), request);
        m_export_dialog_shown = false;
        // An empty name means the dialog was cancelled. Otherwise the folder holding the file is
        // checked, not the file itself.
        if (file.isEmpty() || sv_export_target_refused(QFileInfo(file).absolutePath()))
            return;
        sv_start_writer(format, text, file, false);
        return;
    }
    if (!nivra || guids.size() > 1) {
        m_export_dialog_shown = true;
        const QString folder = sheets_folder_dialog(window(), sve_text("save_to"), QString());
        m_export_dialog_shown = false;
        if (folder.isEmpty() || sv_export_target_refused(folder))
            return;
        const QString target = sve_with_slash(folder);
        if (nivra) {
            TkqStringArray failed;
            if (!TkqNivraFile::export_sheets(guids, target, failed) && !failed.isEmpty()) {
                QString text = sve_text("export_sheets_failed");
                for (const QString &title : std::as_const(failed))
                    text += QStringLiteral("\n[%1]").arg(title);
                sve_box(text, sve_text("menu_export"), TkqMsgDlgType::Information);
            }
            // The folder is opened only if something was written: with 3 sheets and 2 failures it
            // opens, with 3 failures it does not.
            if (failed.size() < guids.size())
                sheets_open_folder(target);
            return;
        }
        // Files go straight into the chosen folder, so target and task target are the same.
        // Merging is false because the joined case has already been handled by the save dialog
        // above.
        sv_queue_export_job(guids, target, target, format, false);
        start_next_export();
        return;
    }
    // One sheet as a ".nivra" file.
    const QString guid = guids.first();
    const QString title = TkqSheet::get_title_of_sheet_content(sheets().get_sheets_content({guid}));
    TkqSheetsSaveDialog request;
    // A title that leaves nothing must not give the hidden name ".nivra".
    request.default_name = sheets_export_file_title(title, no_title) + QStringLiteral(".nivra");
    request.default_ext = QStringLiteral("nivra");
    request.filter = sve_filter_of(format);
    m_export_dialog_shown = true;
    const QString file = sheets_save_file_dialog(window(), request);
    m_export_dialog_shown = false;
    if (file.isEmpty() || sv_export_target_refused(QFileInfo(file).absolutePath()))
        return;
    report_file_export(TkqNivraFile::export_single_sheet(guid, file), file, title, nullptr);
}

// ---- Folder export -------------------------------------------------------------

void TkqSheetsView::export_groups(const TkqStringArray &group_guids, bool with_subgroups, const QString &target_root,
                                  const QString &format)
{
    m_recorded_calls << QStringLiteral("export_groups:%1:%2:%3:%4")
                            .arg(group_guids.join(QLatin1Char('|')))
                            .arg(with_subgroups ? 1 : 0)
                            .arg(target_root, format);
    if (group_guids.isEmpty() || target_root.isEmpty() || format.isEmpty())
        return;
    if (sv_export_target_refused(target_root))
        return;
    const QString root = sve_with_slash(target_root);
    // This reduced copy only serves to tell whether the request comes down to a single top folder;
    // the loop below walks the full list.
    TkqStringArray roots = group_guids;
    groups().remove_children(roots);
    roots.removeDuplicates();
    const bool single_root = roots.size() == 1;
    const bool merged = option().export_multiple_to_single();
    // Shared with the recursion, so a folder is not written twice. If the list holds A and then
    // its child A1, and sub-folders are included, A1 is written below A and skipped when its own
    // turn comes.
    QSet<QString> handled;
    for (const QString &guid : group_guids) {
        if (handled.contains(guid) || groups().group_real_locked(guid))
            continue;
        TkqGroup *group = groups().get_group_by_guid(guid);
        QString target = root;
        // A single top folder puts its sheets directly into the chosen directory. With A and B
        // chosen, the sheets go to "A/" and "B/" below it.
        if (!(single_root && roots.first() == guid)) {
            target += sheets_export_file_title(group ? group->title() : QString(), sve_text("default_group_name")) +
                      QLatin1Char('/');
        }
        // The directory has to exist before the check below can resolve it. If it resolves outside
        // the root, the folder is left out together with its sub-folders.
        ensure_directory(target);
        if (!sve_resolves_inside(root, target))
            continue;
        sv_export_group_sheets(guid, target, root, format, merged);
        handled.insert(guid);
        if (with_subgroups)
            sv_export_subgroups(guid, target, root, format, merged, handled);
    }
    // Nivra files are already written when the loop ends, so only the folder is opened. The other
    // formats have merely been queued and start now, unless a job is already running; then they
    // wait for it.
    if (format == QLatin1String("nivra"))
        sheets_open_folder(root);
    else
        start_next_export();
}

void TkqSheetsView::sv_export_group_sheets(const QString &group_guid, const QString &target, const QString &task_target,
                                           const QString &format, bool merged)
{
    TkqSheetList list;
    // The sheets are loaded in the group's own sort order, which becomes the order of the files,
    // or of the text within a merged file.
    db().load_sheets_of_group(group_guid, TkqGroups::get_group_sort_type(group_guid), true, list);
    TkqStringArray guids;
    for (const TkqSheetPtr &sheet : list)
        guids << sheet->guid();
    if (guids.isEmpty())
        return;
    if (format == QLatin1String("nivra")) {
        TkqStringArray failed;
        TkqNivraFile::export_sheets(guids, target, failed);
        return;
    }
    sv_queue_export_job(guids, target, task_target, format, merged);
}

// target is where this job's files go, while task_target is the folder the user chose, opened when
// the whole queue is done. They differ for sub-folders.
void TkqSheetsView::sv_queue_export_job(const TkqStringArray &guids, const QString &target, const QString &task_target,
                                        const QString &format, bool merged)
{
    auto job = std::make_unique<TkqExportQueueItem>();
    job->sheets = guids;
    job->target = target;
    job->task_target = task_target;
    job->format = format;
    job->merged_export = merged;
    QMutexLocker lock(&m_export_queue_lock);
    m_export_queue.push_back(std::move(job));
}

// Works depth first. The path grows with each level, as in "root/A/A1/", while task_target stays
// the root, so that every level is checked against the folder the user chose.
void TkqSheetsView::sv_export_subgroups(const QString &parent, const QString &parent_target, const QString &task_target,
                                        const QString &format, bool merged, QSet<QString> &handled)
{
    if (groups().group_real_locked(parent))
        return;
    TkqStringArray children;
    db().get_all_direct_children_group_guids(parent, children);
    for (const QString &guid : std::as_const(children)) {
        if (handled.contains(guid) || groups().group_real_locked(guid))
            continue;
        TkqGroup *group = groups().get_group_by_guid(guid);
        const QString target =
            parent_target +
            sheets_export_file_title(group ? group->title() : QString(), sve_text("default_group_name")) +
            QLatin1Char('/');
        ensure_directory(target);
        if (!sve_resolves_inside(task_target, target))
            continue;
        sv_export_group_sheets(guid, target, task_target, format, merged);
        handled.insert(guid);
        sv_export_subgroups(guid, target, task_target, format, merged, handled);
    }
}

// ---- The queue ---------------------------------------------------------------------

int TkqSheetsView::queued_export_jobs()
{
    // Counts waiting jobs only; the running one has already been taken out of the queue.
    QMutexLocker lock(&m_export_queue_lock);
    return int(m_export_queue.size());
}

// Starts a job only when none is running, so calling it at any time is harmless to the one at
// work.
void TkqSheetsView::start_next_export()
{
    if (m_exporting_queue_item)
        return;
    {
        // The lock ends with this block, before export_next_sheet() runs. That method can come
        // back here when a job is empty, and taking the same non-recursive mutex twice on one
        // thread would hang.
        QMutexLocker lock(&m_export_queue_lock);
        if (m_export_queue.empty())
            return;
        m_exporting_queue_item = std::move(m_export_queue.front());
        m_export_queue.pop_front();
    }
    export_next_sheet();
}

void TkqSheetsView::export_next_sheet()
{
    if (!m_exporting_queue_item)
        return;
    TkqExportQueueItem &job = *m_exporting_queue_item;
    // An empty job is finished: it is released first, because start_next_export() does nothing
    // while a job is set.
    if (job.sheets.isEmpty()) {
        m_exporting_queue_item.reset();
        start_next_export();
        return;
    }
    // A merged job reads all its sheets into one text, an ordinary job just the first. The sheet
    // stays in the list until sv_export_file_done() takes it out, which is how a failure can be
    // tied to its guid.
    const QString text =
        sheets().get_sheets_content(job.merged_export ? job.sheets : TkqStringArray{job.sheets.first()});
    const QString title = sheets_export_file_title(TkqSheet::get_title_of_sheet_content(text), sve_text("no_title"));
    sv_start_writer(job.format, text, sve_free_name(job, title, job.format), true);
}

void TkqSheetsView::sv_start_writer(const QString &format, const QString &text, const QString &file_name, bool queued)
{
    std::weak_ptr<bool> alive = m_alive;
    std::unique_ptr<TkqExport> made = create_export_writer(format);
    // The failure is posted, not called directly. A queued job would otherwise nest one level
    // deeper for each sheet, since sv_export_file_done() calls export_next_sheet(), which ends up
    // here again.
    if (!made) {
        // No writer for the format yet: its file counts as not written.
        TkqThread::dispatch_to_main_thread([this, alive, queued, file_name] {
            if (auto a = alive.lock(); a && *a)
                sv_export_file_done(queued, false, file_name);
        });
        return;
    }
    // The writer may finish after this method has returned, so it cannot stay in the local
    // unique_ptr. From here the map m_export_writers keeps track of it, and it is deleted by the
    // call posted in export_finished() or by sv_release_export_writers().
    TkqExport *writer = made.release();
    writer->m_delegate = this;
    // The entry must exist before export_content() starts, because export_finished() ignores a
    // writer it does not find in the map, and a report may come from inside that call.
    m_export_writers.insert(writer, TkqSvWriterState{queued, false});
    try {
        writer->export_content(text, file_name);
    } catch (const std::exception &) {
        // A writer that could not write reports nothing itself.
        if (m_export_writers.contains(writer) && !m_export_writers.value(writer).reported)
            export_finished(writer, false, file_name);
    }
}

void TkqSheetsView::export_finished(TkqExport *exporter, bool file_exists, const QString &file_name)
{
    auto it = m_export_writers.find(exporter);
    // Each writer counts once. A second report, or one from a writer no longer in the map, would
    // otherwise take another sheet off the job.
    if (it == m_export_writers.end() || it->reported)
        return;
    it->reported = true;
    const bool queued = it->queued;
    // The writer may be reporting from inside its export_content: it is
    // freed, and the next file started, once that call has returned.
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::dispatch_to_main_thread([this, alive, exporter, queued, file_exists, file_name] {
        if (auto a = alive.lock(); !a || !*a)
            return;
        // remove() returns 0 if the writers were released in the meantime; the pointer was dealt
        // with there and must not be deleted again.
        if (m_export_writers.remove(exporter))
            delete exporter;
        sv_export_file_done(queued, file_exists, file_name);
    });
}

void TkqSheetsView::sv_export_file_done(bool queued, bool file_exists, const QString &file_name)
{
    if (!queued) {
        report_file_export(file_exists, file_name, QString(), nullptr);
        return;
    }
    // The job may have been dropped between the report and this call; then there is no sheet to
    // tick off.
    if (!m_exporting_queue_item || m_exporting_queue_item->sheets.isEmpty())
        return;
    TkqExportQueueItem &job = *m_exporting_queue_item;
    // One entry is added per file, so a merged file of five sheets that fails counts as one
    // failure.
    if (!file_exists)
        job.failed << job.sheets.first();
    if (job.merged_export)
        job.sheets.clear();
    else
        job.sheets.removeFirst();
    // The closing box waits for the last file of the last job. With jobs A and B, the end of A
    // still finds one job queued and stays quiet; the end of B finds none and reports.
    if (job.sheets.isEmpty() && queued_export_jobs() == 0) {
        sheets_open_folder(job.task_target);
        const QString text =
            job.failed.isEmpty()
                ? sve_text("export_done")
                : sve_text("export_done_with_failed").replace(QStringLiteral("%d"), QString::number(job.failed.size()));
        // While this box is open the job is still set, so an export requested meanwhile is only
        // queued. The call below then releases the finished job and picks the new one up.
        sve_box(text, sve_text("menu_export"), TkqMsgDlgType::Information);
    }
    export_next_sheet();
}

// Drops the waiting jobs and the running one, then cuts the ties to the writers. Afterwards a late
// report finds neither a delegate nor an entry in the map.
void TkqSheetsView::sv_release_export_writers()
{
    {
        QMutexLocker lock(&m_export_queue_lock);
        m_export_queue.clear();
    }
    m_exporting_queue_item.reset();
    // A writer still at work may report later; it must not reach this view.
    for (auto it = m_export_writers.begin(); it != m_export_writers.end(); ++it) {
        it.key()->m_delegate = nullptr;
        // A writer that has reported is only waiting for its posted clean-up, which will no longer
        // find it, so it is deleted here. One that has not reported may still be inside its work
        // and is not deleted.
        if (it->reported)
            delete it.key();
    }
    m_export_writers.clear();
}

// ---- Blog posting -------------------------------------------------------------------

void TkqSheetsView::publish_to_wordpress(const TkqStringArray &sheet_guids, const TkqPublishingAccount &account)
{
    // The copy keeps the posting independent of the caller's account, which might change or go
    // away while the dialog is open.
    const TkqPublishingAccount copy = account;
    const TkqWordPressPostChoice choice = show_wordpress_post_dialog(sheet_guids, copy, window());
    if (!choice.accepted)
        return;
    const QString text = sheets().get_sheets_content(sheet_guids);
    // This writer lives on the stack and is not entered in m_export_writers. It has no delegate
    // set here, so its outcome is read from it directly after the call.
    TkqExportWordPress writer(copy.url,
                              copy.username,
                              copy.password,
                              choice.blog_title,
                              choice.publish_categories.join(QLatin1Char('\n')),
                              choice.featured_image_file,
                              copy.comment_open,
                              choice.draft);
    // An exception is not reported by itself; post_succ() below decides what the user sees,
    // whether the call returned or threw.
    try {
        writer.export_content(text, QString());
    } catch (const std::exception &) {
    }
    const QString url = writer.post_url();
    const bool web = url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
                     url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
    // Three outcomes: a successful post with a web address is opened, a successful one without
    // such an address ends quietly, and a failed one shows the error box.
    if (writer.post_succ() && web)
        open_url(url);
    else if (!writer.post_succ())
        sve_box(sve_text("link_error"), sve_text("menu_publishing"), TkqMsgDlgType::Error);
}
