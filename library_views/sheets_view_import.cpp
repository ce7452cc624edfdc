// The sheet list's imports: ".nivra", Markdown and text files chosen in a
// dialog, dropped on the list or the folder tree, or handed over at start,
// into the current folder or written into a mounted local folder. Files are
// read on a worker; the questions about sheets already in the library are
// asked on the main thread.

#include "library_views/sheets_view.h"

#include "core/lang_res.h"
#include "core/msg_box.h"
#include "core/open_file_list.h"
#include "core/paths.h"
#include "core/threads.h"
#include "library/external_folders.h"
#include "library/groups.h"
#include "library/import_markdown.h"
#include "library/import_txt.h"
#include "library/nivra_file.h"
#include "library/sheets.h"
#include "library_views/sheets_view_files.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/themed_controls.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QCursor>
#include <QtWidgets/QApplication>

#include <functional>

namespace {

// The worker stores only keys and never calls this; the texts are looked up on the main thread
// when a box is built.
QString svi_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// What the worker read, for the main thread.
struct SviImportResult {
    // These four arrays run in parallel: the same index in each describes one sheet. Append
    // through svi_add only, which keeps their lengths equal.
    TkqStringArray contents;
    TkqIntegerArray ranks;
    TkqInt64Array create_times;
    TkqInt64Array update_times;
    // Files whose sheet was read and added to the contents, but for which the reader also raised
    // its "full" flag.
    QStringList space_full;
    // Sheets already in the library: file and whether the same version.
    QList<QPair<QString, bool>> existing;
    // The file written last into the local folder, selected after the reload; empty when nothing
    // was written.
    QString last_local_file;
    // Files that brought nothing in, with the text key of the reason.
    QList<QPair<QString, const char *>> failed;
};

// The text key of why a text import brought nothing in.
const char *svi_failure_reason(TkqImportFailure failure)
{
    // A cancelled import does not get here, since svi_read_files tests for it first; the default
    // covers the remaining failures.
    switch (failure) {
    case TkqImportFailure::binary:
        return "import_failed_binary";
    case TkqImportFailure::undecodable:
        return "import_failed_encoding";
    default:
        return "import_failed_unreadable";
    }
}

void svi_add(SviImportResult &r, const QString &content, int rank, int64_t create_time, int64_t update_time)
{
    r.contents << content;
    r.ranks << rank;
    r.create_times << create_time;
    r.update_times << update_time;
}

// Qt keeps override cursors on a stack, so each call with true needs exactly one with false on
// every way out, or the wait cursor stays. The calls are posted because cursors belong to the main
// thread.
void svi_cursor(bool wait)
{
    TkqThread::dispatch_to_main_thread([wait] {
        if (wait)
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QApplication::restoreOverrideCursor();
    });
}

// How far the whole batch is, for the strip: file index of count, that
// file at permille. False when the view is gone, which stops the import.
using SviProgress = std::function<bool(qsizetype index, qsizetype count, int permille)>;

// Worker: reads every file; with a local folder writes into it. A stopped
// import ends the batch and keeps nothing of the file it was reading.
void svi_read_files(const QStringList &files, const QString &local_target, SviImportResult &r,
                    const SviProgress &progress)
{
    const bool local = !local_target.isEmpty();
    // The rank for the next text sheet, as text files carry none of their own.
    int text_rank = 0;
    for (qsizetype index = 0; index < files.size(); ++index) {
        const QString &file = files.at(index);
        // The call both reports and asks: false means that the view is gone or the import was
        // cancelled, and the files after this one are not touched.
        if (!progress(index, files.size(), 0))
            return;
        // Only the part after the last dot counts, in any case: "plan.v2.md" is taken as "MD".
        const QString ext = QFileInfo(file).suffix().toUpper();
        if (ext == QLatin1String("NIVRA")) {
            if (local) {
                // For a local folder the file is copied as it is, without being parsed. The free
                // name is needed because QFile::copy refuses to replace an existing file.
                const QString to = unique_file_name(local_target + QFileInfo(file).fileName(), QString(), QString());
                if (QFile::copy(file, to))
                    r.last_local_file = to;
                else
                    r.failed << qMakePair(file, "import_failed_copy");
                continue;
            }
            bool exists = false, same_version = false, full = false;
            QString content;
            int rank = 0;
            int64_t create_time = 0, update_time = 0;
            // The first attempt passes true, and a sheet that the library already has then comes
            // back as a failure with "exists" set. sv_finish_import repeats the call with false
            // once the user has agreed.
            if (TkqNivraFile::import_sheet_from(
                    file, true, exists, same_version, full, content, rank, create_time, update_time)) {
                svi_add(r, content, rank, create_time, update_time);
                if (full)
                    r.space_full << file;
            } else if (exists) {
                r.existing << qMakePair(file, same_version);
            } else {
                r.failed << qMakePair(file, "import_failed_nivra");
            }
            // Keeps text sheets behind the sheets read so far. After a sheet of rank 5 the next
            // text file starts at 6, and two sheets from it get 6 and 7; a later sheet of rank 2
            // leaves the counter alone.
            text_rank = std::max(text_rank, rank + 1);
        } else if (ext == QLatin1String("TXT") || ext == QLatin1String("MD")) {
            svi_cursor(true);
            std::unique_ptr<TkqImport> importer;
            if (ext == QLatin1String("MD"))
                importer = std::make_unique<TkqImportMarkdown>();
            else
                importer = std::make_unique<TkqImportTXT>();
            // The callback holds references to progress and files; that works because the importer
            // is destroyed at the end of this branch, before either of them.
            importer->set_progress(
                [&progress, index, &files](int permille) { return progress(index, files.size(), permille); });
            bool full = false;
            TkqStringArray contents;
            if (importer->import(file, local_target, full, contents)) {
                if (local) {
                    if (!contents.isEmpty()) {
                        // Two text files read within the same second get the same stamp, and
                        // unique_file_name keeps the second from landing on the first.
                        const QString name = unique_file_name(
                            local_target + sheets_local_file_stamp() + QStringLiteral(".nivra"), QString(), QString());
                        if (TkqNivraFile::create_sheet_file(contents.first(), name))
                            r.last_local_file = name;
                        else
                            r.failed << qMakePair(file, "import_failed_copy");
                    }
                } else {
                    // All sheets of one file share one time for creation and update; their order
                    // is carried by the rank alone.
                    const int64_t now = QDateTime::currentSecsSinceEpoch();
                    for (const QString &content : std::as_const(contents))
                        svi_add(r, content, text_rank++, now, now);
                }
            } else if (importer->failure() == TkqImportFailure::cancelled) {
                // This return skips the shared call at the end of the branch, so the wait cursor
                // has to be taken back here.
                svi_cursor(false);
                return;
            } else {
                r.failed << qMakePair(file, svi_failure_reason(importer->failure()));
            }
            svi_cursor(false);
        } else {
            r.failed << qMakePair(file, "import_failed_kind");
        }
    }
}

// One box for every file of an import that brought nothing in, each with
// its reason, so that a batch never fails in silence.
void svi_report_failed(const SviImportResult &r)
{
    if (r.failed.isEmpty())
        return;
    // One heading, then a line for each file with its bare name and its reason.
    QString text = svi_text("import_failed");
    for (const auto &[file, reason] : r.failed)
        text += QLatin1Char('\n') + QFileInfo(file).fileName() + QStringLiteral(": ") + svi_text(reason);
    TkqMsgBoxRequest request;
    request.prompt = text;
    request.caption = svi_text("menu_import");
    request.type = TkqMsgDlgType::Warning;
    request.buttons = MB_OK;
    bool checked = false;
    msg_box_ex(request, checked);
}

} // namespace

// The empty group lets import_nivra_sheets take the node shown at that moment, and -1 gives no
// place within it. The three import commands differ only in the dialog's filter: svi_read_files
// goes by each file's extension, so a text file chosen here is still imported as text.
void TkqSheetsView::import_nivra()
{
    // Held true only while the dialog runs its own event loop, so that code called from that loop
    // can tell that a dialog is open.
    m_export_dialog_shown = true;
    const QStringList files =
        sheets_open_files_dialog(window(), QStringLiteral("nivra"), svi_text("export_nivra_filter"));
    m_export_dialog_shown = false;
    if (!files.isEmpty())
        import_nivra_sheets(files, QString(), -1);
}

void TkqSheetsView::import_md()
{
    m_export_dialog_shown = true;
    const QStringList files = sheets_open_files_dialog(window(), QStringLiteral("md"), svi_text("export_md_filter"));
    m_export_dialog_shown = false;
    if (!files.isEmpty())
        import_nivra_sheets(files, QString(), -1);
}

void TkqSheetsView::import_txt()
{
    m_export_dialog_shown = true;
    const QStringList files = sheets_open_files_dialog(window(), QStringLiteral("txt"), svi_text("export_txt_filter"));
    m_export_dialog_shown = false;
    if (!files.isEmpty())
        import_nivra_sheets(files, QString(), -1);
}

// Nothing is filtered here; a file of another kind goes through to the worker and ends up in the
// list of failed files.
void TkqSheetsView::import_nivra_files(const TkqStringArray &files, const QString &to_group)
{
    m_recorded_calls << QStringLiteral("import_files:%1:%2").arg(to_group, files.join(QLatin1Char('|')));
    import_nivra_sheets(files, to_group, -1);
}

// One text may hold several names. It is kept unsplit until the control is loaded, and
// import_open_files then takes everything that has gathered.
void TkqSheetsView::check_for_openfiles(const QString &filenames)
{
    if (filenames.isEmpty())
        return;
    m_openfiles << filenames;
    if (control_loaded())
        import_open_files();
}

void TkqSheetsView::import_open_files()
{
    m_recorded_calls << QStringLiteral("import_open_files:") + m_openfiles.join(QLatin1Char('|'));
    QStringList files;
    for (const QString &chunk : std::as_const(m_openfiles))
        files << split_open_file_names(chunk);
    // Emptied before the import starts, so that a later call does not import the same names again.
    m_openfiles.clear();
    if (!files.isEmpty())
        import_nivra_sheets(files, QString(), -1);
}

// Settles the target, starts a worker that fills a shared result, and finishes back in the view. A
// local target ends with a reload of the list, as its files are already written; a library target
// ends in sv_finish_import, which asks the open questions and stores the sheets.
void TkqSheetsView::import_nivra_sheets(const QStringList &files, const QString &group_guid, int pos)
{
    m_recorded_calls << QStringLiteral("import:%1:%2:%3").arg(group_guid).arg(pos).arg(files.join(QLatin1Char('|')));
    if (files.isEmpty())
        return;
    // A mounted local folder: the files go there, under the path its model
    // keeps (never a key taken as a path).
    // The node shown when the import starts is its target, whatever the
    // writer clicks while the files are read.
    QString local_target;
    // Can be empty when no single group is current; the sheets then go to the inbox at the end.
    const QString node = group_guid.isEmpty() ? sheets().cur_single_group_guid() : group_guid;
    if (node.startsWith(kGroupExtPrefix)) {
        TkqExternalFolder *folder = external_folders().get_external_folder_by_key(node.mid(kGroupExtPrefix.size()));
        // Leaves before the running count is raised, so there is no strip to take down.
        if (!folder || folder->path().isEmpty())
            return;
        // cleanPath drops a trailing slash, so exactly one follows the folder: "/a//notes/"
        // becomes "/a/notes/". The worker appends file names to it directly.
        local_target = QDir::cleanPath(folder->path()) + QLatin1Char('/');
    }
    // Shared by the worker and the closing steps, which read it only after the worker has
    // finished; that order is what makes a lock unnecessary.
    auto result = std::make_shared<SviImportResult>();
    std::weak_ptr<bool> alive = m_alive;
    // Imports that overlap share one flag, so one cancel stops them all. After a cancel a new
    // import gets a fresh flag; setting the old one back to false would revive workers that have
    // not noticed it yet.
    if (m_imports_running == 0 || !m_imports_cancelled || *m_imports_cancelled)
        m_imports_cancelled = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> cancelled = m_imports_cancelled;
    // Has to be raised first, since sv_import_progress does nothing while the count is zero.
    ++m_imports_running;
    sv_import_progress(0);
    // The strip moves in steps of a hundredth; the worker tells the main
    // thread only when the step changes.
    auto progress = [this, alive, cancelled, shown = -1](qsizetype index, qsizetype count, int permille) mutable {
        if (auto a = alive.lock(); !a || !*a || *cancelled)
            return false;
        // Each file gets an equal share. The second of four files, half read, gives (1 * 1000 +
        // 500) / 40 = 37, and the end of the fourth gives 4000 / 40 = 100. The count is at least
        // one here, as an empty list has returned above.
        const int step = int((index * 1000 + permille) / (count * 10));
        if (step != shown) {
            shown = step;
            TkqThread::dispatch_to_main_thread([this, alive, step] {
                // Tested again because the view can be destroyed between the posting and the
                // running of this step.
                if (auto a = alive.lock(); !a || !*a)
                    return;
                m_recorded_calls << QStringLiteral("import_progress:%1").arg(step);
                sv_import_progress(float(step) / 100);
            });
        }
        return true;
    };
    TkqThread::execute_in_thread(
        [files, local_target, result, progress]() mutable { svi_read_files(files, local_target, *result, progress); },
        [this, alive, result, local_target, node, pos, cancelled](TkqThread *) {
            if (auto a = alive.lock(); !a || !*a)
                return;
            if (!local_target.isEmpty()) {
                // Runs after a cancel too, because files already written stay in the folder and
                // have to show up. A local sheet's key is the prefix followed by its path.
                sheets().reload_sheets_with_select(
                    result->last_local_file.isEmpty() ? QString() : kGroupExtPrefix + result->last_local_file);
                TkqThread::dispatch_to_main_thread([this, alive, result] {
                    if (auto a = alive.lock(); !a || !*a)
                        return;
                    sv_import_progress_done();
                    svi_report_failed(*result);
                });
                return;
            }
            TkqThread::dispatch_to_main_thread([this, alive, result, node, pos, cancelled] {
                if (auto a = alive.lock(); !a || !*a)
                    return;
                // Comes before the test for a cancel, so that a stopped import also lowers the
                // running count. A cancelled library import then ends here, without storing sheets
                // or reporting failures.
                sv_import_progress_done();
                if (!*cancelled)
                    sv_finish_import(result.get(), node.isEmpty() ? kGroupInbox : node, pos);
            });
        });
}

// The result comes as a plain pointer because its type is private to this source file. First the
// sheets already in the library are asked about, then all accepted sheets are stored in one call,
// and the notes on space and failures come last.
void TkqSheetsView::sv_finish_import(void *data, const QString &group_guid, int pos)
{
    SviImportResult &r = *static_cast<SviImportResult *>(data);
    bool apply_to_all = false;
    int all_answer = MR_NONE;
    for (qsizetype i = 0; i < r.existing.size(); ++i) {
        const QString &file = r.existing.at(i).first;
        int answer = all_answer;
        if (!apply_to_all) {
            TkqMsgBoxRequest request;
            request.prompt = svi_text(r.existing.at(i).second ? "import_dup" : "import_old")
                                 .replace(QStringLiteral("%s"), QFileInfo(file).fileName());
            request.caption = svi_text("menu_import");
            request.type = TkqMsgDlgType::Confirmation;
            request.buttons = MB_YES | MB_NO;
            request.button_captions = {svi_text("import_yes"), svi_text("import_no")};
            // Offered only while another question follows, so a single file or the last one shows
            // no check box.
            if (i + 1 < r.existing.size())
                request.check_caption = svi_text("import_apply_to_all");
            bool checked = false;
            answer = msg_box_ex(request, checked);
            // The answer then holds for all remaining files, whichever of the two questions they
            // would have raised. With three files and No ticked on the first, the other two are
            // skipped without a box.
            if (checked) {
                apply_to_all = true;
                all_answer = answer;
            }
        }
        if (answer != MR_YES)
            continue;
        bool exists = false, same_version = false, full = false;
        QString content;
        int rank = 0;
        int64_t create_time = 0, update_time = 0;
        // The worker kept only the name of this file, so its content is read now, after the
        // answer.
        if (TkqNivraFile::import_sheet_from(
                file, false, exists, same_version, full, content, rank, create_time, update_time)) {
            svi_add(r, content, rank, create_time, update_time);
            if (full)
                r.space_full << file;
        }
    }
    if (!r.contents.isEmpty())
        sheets().import_sheets(r.contents, r.ranks, r.create_times, r.update_times, group_guid, pos);
    if (!r.space_full.isEmpty()) {
        TkqMsgBoxRequest request;
        request.prompt = svi_text("import_nivra_space_full") + QLatin1Char('\n') + r.space_full.join(QLatin1Char('\n'));
        request.caption = svi_text("menu_import");
        request.type = TkqMsgDlgType::Information;
        request.buttons = MB_OK;
        bool checked = false;
        msg_box_ex(request, checked);
    }
    svi_report_failed(r);
}

void TkqSheetsView::sv_import_progress(float fraction)
{
    if (m_imports_running == 0 || (m_imports_cancelled && *m_imports_cancelled))
        return; // a late step of an import that has finished or was cancelled
    if (!m_import_progress) {
        m_import_progress = new TkqProgressBar(this);
        m_import_cancel = new TkqCloseButton(this, form());
        m_import_cancel->OnClick = [this](QObject *) { cancel_imports(); };
    }
    // At scale 1 and a width of 300 the bar is 300 - 16 - 16 - 4 = 264 wide and ends at 272; the
    // button runs from 276 to 292, which leaves the same margin of 8 on the right. A very narrow
    // view gives a bar of width 0, not a negative one.
    const int margin = scale(8), h = scale(6), side = scale(16), gap = scale(4);
    const int bar_width = std::max(0, width() - 2 * margin - side - gap);
    m_import_progress->setGeometry(margin, height() - margin - h, bar_width, h);
    m_import_progress->set_position(fraction);
    m_import_progress->show();
    m_import_progress->raise();
    // Centres the button on the bar: at a height of 200 the bar spans 186 to 192 and the button
    // 181 to 197, both around 189.
    m_import_cancel->setGeometry(margin + bar_width + gap, height() - margin - h / 2 - side / 2, side, side);
    sv_theme_import_strip();
    m_import_cancel->show();
    m_import_cancel->raise();
}

// Does nothing until the first import has made the strip. The bar and its button are created
// together, so testing one is enough.
void TkqSheetsView::sv_theme_import_strip()
{
    if (!m_import_progress)
        return;
    m_import_progress->set_parent_color(colors().window_background());
    // On the list's own ground, like the cards around it.
    m_import_cancel->set_parent_color(colors().library_background());
    m_import_cancel->set_color(colors().library_background());
    m_import_cancel->set_mouseover_color(colors().titlebar_button_highlight_background());
    m_import_cancel->set_mousedown_color(colors().titlebar_button_mousedown_background());
    m_import_cancel->set_line_color(colors().gray_text());
    m_import_cancel->set_round_corner(scale(3));
}

// With two imports running, the first to finish only lowers the count and the strip stays for the
// other. The widgets are hidden, not deleted, and serve the next import.
void TkqSheetsView::sv_import_progress_done()
{
    if (m_imports_running > 0 && --m_imports_running == 0 && m_import_progress) {
        m_import_progress->hide();
        m_import_cancel->hide();
    }
}

// The running count is left alone: each stopped import lowers it itself when its worker ends.
// Until then sv_import_progress refuses late steps because the flag is set, so the strip stays
// hidden.
void TkqSheetsView::cancel_imports()
{
    if (m_imports_running == 0 || !m_imports_cancelled)
        return;
    // The workers stop at their next step; what they read is dropped.
    *m_imports_cancelled = true;
    m_recorded_calls << QStringLiteral("import_cancel");
    // No null test is needed, since import_nivra_sheets creates the strip right after raising the
    // count.
    m_import_progress->hide();
    m_import_cancel->hide();
}
