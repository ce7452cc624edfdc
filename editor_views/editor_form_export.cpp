// The separate sheet window's exports (pictures, PDF, DOCX, Markdown, TXT,
// the single-sheet file) and blog publishing of its sheet.

#include "editor_views/editor_form.h"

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
#include "library/nivra_file.h"
#include "library/sheet.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtWidgets/QFileDialog>

namespace {

// Sends the sheet out of the window as pictures, a file or a blog post. Each way first saves
// through prepare_to_close and stops if that fails. Apart from the picture export, the dialogs run
// in calls queued to the main thread, guarded by m_alive. File writers report through
// export_finished, possibly from inside their own export_content, so m_writers keeps them until a
// queued call frees them.
QString efx_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// "name|*.ext" as a dialog filter: "name (*.ext)".
QString efx_dialog_filter(const QString &pairs)
{
    // Names and patterns alternate: "PDF|*.pdf|All|*.*" becomes "PDF (*.pdf);;All (*.*)".
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList filters;
    // The test on i + 1 drops a last name that has no pattern.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
    return filters.join(QStringLiteral(";;"));
}

QString efx_filter_key(const QString &format)
{
    if (format == QLatin1String("pdf"))
        return QStringLiteral("export_pdf_filter");
    if (format == QLatin1String("docx"))
        return QStringLiteral("export_docx_filter");
    if (format == QLatin1String("md"))
        return QStringLiteral("export_md_filter");
    if (format == QLatin1String("txt"))
        return QStringLiteral("export_txt_filter");
    // The fallback for any format not named above; "jpg" does not come this far, since
    // export_sheet handles it earlier.
    return QStringLiteral("export_nivra_filter");
}

// Shared by all windows; while it is empty, publish_to_wordpress uses efx_real_post.
TkqEditorFormPoster &efx_poster()
{
    static TkqEditorFormPoster poster;
    return poster;
}

bool efx_real_post(const TkqPublishingAccount &account, const TkqWordPressPostChoice &choice, const QString &content,
                   QString &post_url)
{
    TkqExportWordPress writer(account.url,
                              account.username,
                              account.password,
                              choice.blog_title,
                              choice.publish_categories.join(QLatin1Char('\n')),
                              choice.featured_image_file,
                              account.comment_open,
                              choice.draft);
    // Standard exceptions from the writer become a plain false, so the caller has a single failure
    // path with one message.
    try {
        writer.export_content(content, QString());
    } catch (const std::exception &) {
        return false;
    }
    post_url = writer.post_url();
    return writer.post_succ();
}

} // namespace

void set_editor_form_poster(TkqEditorFormPoster poster)
{
    efx_poster() = std::move(poster);
}

QString editor_form_export_name(const QString &title, const QString &format)
{
    QString name = sanitize_file_name(title).trimmed();
    // Nothing left, or only dots: a hidden or unusable name otherwise (the
    // single-sheet file too, which would be ".nivra").
    if (name.isEmpty() || name.count(QLatin1Char('.')) == name.size())
        name = efx_text("no_title");
    // A title "Plan" with format "md" gives "Plan.md". A title "..." has 3 dots in 3 characters
    // and is replaced by the "no_title" text before the extension is added.
    return name + QLatin1Char('.') + format;
}

// The text is shown as given, so callers translate it first, whereas caption_key is looked up
// here.
void TEditorForm::message_box(const QString &text, const QString &caption_key, int type)
{
    TkqMsgBoxRequest request;
    request.prompt = text;
    request.caption = lang_res().get(caption_key);
    request.type = TkqMsgDlgType(type);
    request.parent = this;
    request.buttons = MB_OK;
    request.button_captions = QStringList{efx_text("btn_ok")};
    // msg_box_ex needs somewhere to put a check box state; this box makes no use of it.
    bool checked = false;
    msg_box_ex(request, checked);
}

void TEditorForm::export_sheet(const QString &format)
{
    if (!m_sheet || !prepare_to_close())
        return;
    // The image export works from the guid and brings its own dialog, so it skips the save dialog
    // and the writers.
    if (format == QLatin1String("jpg")) {
        if (open_sheets_image_export({m_sheet_guid}, this))
            message_box(efx_text("export_done"), QStringLiteral("menu_export"), int(TkqMsgDlgType::Information));
        return;
    }
    // After the menu has closed: the save dialog is modal.
    const QString content = m_sheet->content();
    // Keys typed before it shows are the dialog's, not the sheet's.
    QPointer<QWidget> window(this);
    // Paired with dialog_done in the queued call, which ends the hold also when the dialog was
    // cancelled.
    type_ahead().hold_for_dialog(window);
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::dispatch_to_main_thread([this, alive, format, content, window] {
        if (auto a = alive.lock(); a && *a)
            export_dialog_step(format, content);
        // Tested again through the guarded pointer, because the modal dialog ran an event loop in
        // which the window may have been freed.
        if (window)
            type_ahead().dialog_done(window);
    });
}

void TEditorForm::export_dialog_step(const QString &format, const QString &content)
{
    const QString title = TkqSheet::get_title_of_sheet_content(content);
    QFileDialog dialog(this, efx_text("menu_export"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(format);
    dialog.setNameFilter(efx_dialog_filter(lang_res().get(efx_filter_key(format))));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.selectFile(editor_form_export_name(title, format));
    // Cancel returns an empty list, for which value(0) gives an empty string.
    const QString file = editor_form_run_file_dialog(dialog).value(0);
    if (file.isEmpty())
        return;
    // Links resolved, so a link cannot lead into a system folder.
    const QString folder = QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath();
    // canonicalFilePath() is empty for a folder that does not exist, so that case ends in the same
    // error message as a system folder.
    if (folder.isEmpty() || is_system_folder(folder)) {
        message_box(efx_text("cannot_save"), QStringLiteral("menu_export"), int(TkqMsgDlgType::Error));
        return;
    }
    // Rebuilt on the resolved folder, so that the folder just checked is also the one written to.
    const QString target = QDir(folder).filePath(QFileInfo(file).fileName());
    if (format == QLatin1String("nivra")) {
        // Works from the guid and not from the content passed in, and its result is reported at
        // once, without a writer.
        report_file_export(TkqNivraFile::export_single_sheet(m_sheet_guid, target), target, title, this);
        return;
    }
    start_writer(format, content, target);
}

void TEditorForm::start_writer(const QString &format, const QString &content, const QString &file)
{
    std::unique_ptr<TkqExport> made = create_export_writer(format);
    // A format whose writer is not there does nothing.
    if (!made)
        return;
    // From here m_writers stands for ownership: the writer is deleted by the queued call in
    // export_finished or, if the window goes first, by the destructor.
    TkqExport *writer = made.release();
    writer->m_delegate = this;
    // Must come before export_content, which may report at once; export_finished ignores writers
    // it does not find in the table.
    m_writers.insert(writer, false);
    try {
        writer->export_content(content, file);
    } catch (const std::exception &) {
        // A writer that reported and then threw is not reported a second time as failed.
        if (m_writers.contains(writer) && !m_writers.value(writer))
            export_finished(writer, false, file);
    }
}

void TEditorForm::export_finished(TkqExport *exporter, bool file_exists, const QString &file_name)
{
    auto it = m_writers.find(exporter);
    // Unknown writers and repeated reports are dropped, so each export gives one result and one
    // deletion.
    if (it == m_writers.end() || it.value())
        return;
    it.value() = true;
    // The writer may report from inside its export_content: it is freed
    // once that call has returned.
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::dispatch_to_main_thread([this, alive, exporter, file_exists, file_name] {
        if (auto a = alive.lock(); !a || !*a)
            return;
        // Deletes only if the entry was still there, so the writer cannot be freed twice.
        if (m_writers.remove(exporter))
            delete exporter;
        // Success needs both the writer's word and the file on disk.
        report_file_export(file_exists && QFileInfo::exists(file_name), file_name, QString(), this);
    });
}

// ---- Publishing ----------------------------------------------------------------------

void TEditorForm::publishing()
{
    if (!m_sheet || !prepare_to_close())
        return;
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::dispatch_to_main_thread([this, alive] {
        if (auto a = alive.lock(); !a || !*a)
            return;
        const TkqPublishingChoice choice = choose_publishing_account(this);
        if (choice.account) {
            // Accounts of any other type are passed over without a message.
            if (choice.account->account_type == QLatin1String("wp"))
                publish_to_wordpress(*choice.account);
        } else if (choice.go_add_account) {
            option().show_settings_form(5, this, QString());
        }
    });
}

void TEditorForm::publish_to_wordpress(const TkqPublishingAccount &account)
{
    if (!m_sheet)
        return;
    // The reference leads to an account held elsewhere; the copy stays valid while the modal
    // dialog runs its own event loop.
    const TkqPublishingAccount copy = account;
    const TkqWordPressPostChoice choice = show_wordpress_post_dialog({m_sheet_guid}, copy, this);
    if (!choice.accepted)
        return;
    QString url;
    // The text is read only now, after the dialog, so the post carries the sheet as it is at this
    // moment.
    const bool ok = efx_poster() ? efx_poster()(copy, choice, m_sheet->content(), url)
                                 : efx_real_post(copy, choice, m_sheet->content(), url);
    if (!ok) {
        message_box(efx_text("link_error"), QStringLiteral("menu_publishing"), int(TkqMsgDlgType::Error));
        return;
    }
    // The address comes from the remote site: only a web page opens.
    if (url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
        url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        open_url(url);
}
