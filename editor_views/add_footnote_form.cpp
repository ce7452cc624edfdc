/*
 * Shows a modal dialog that edits a footnote's text, links and pictures in a small editor and
 * hands the text back when the user presses OK. show_add_footnote_dialog creates the form, loads
 * the text with init_with, runs it and reads the editor's content. In between, the form is the
 * editor's delegate: the editor's requests for pictures, link dialogs and context menus arrive
 * here and go on to the picture import, the link dialog or the desktop. The link and picture menus
 * share one remembered object, set when a menu opens and cleared when an action takes it. File
 * dialogs and the opening of links can be replaced through set_footnote_desktop. Controls exist
 * only between do_init and do_uninit, and m_btn_done being null marks the time outside that.
 */
#include "editor_views/add_footnote_form.h"

#include "editor/attachment_item.h"
#include "editor/editor_delegate.h"
#include "editor/image_item.h"
#include "editor_views/add_link_form.h"
#include "editor_views/editor_dialog_marker.h"
#include "editor_views/picture_import.h"

#include "core/delay.h"
#include "core/file_utils.h"
#include "core/guid.h"
#include "core/image_utils.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/file_reveal.h"
#include "core/text_utils.h"
#include "library/attachments.h"
#include "library/external_sheet.h"
#include "library/sheets.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/menus.h"
#include "ui/msg_box.h"
#include "ui/panels.h"
#include "ui/scroll_bars.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QCursor>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QShortcut>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>

#include <memory>

namespace add_footnote_form_impl {

QString fn_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// One instance for the whole process, built on first use and handed out by reference, so
// set_footnote_desktop can replace it. A member left empty means the real dialog or desktop call
// is used.
TkqFootnoteDesktop &footnote_desktop()
{
    static TkqFootnoteDesktop desktop;
    return desktop;
}

// An empty function here makes local_sheet() ask sheets() instead.
std::function<TkqExternalSheet *()> &local_sheet_source()
{
    static std::function<TkqExternalSheet *()> source;
    return source;
}

// Used only to build the filter of the open dialog. The dots are part of each entry, so a '*' in
// front makes a pattern such as "*.png".
const QStringList PICTURE_EXTENSIONS = {QStringLiteral(".bmp"),
                                        QStringLiteral(".jpg"),
                                        QStringLiteral(".jpeg"),
                                        QStringLiteral(".png"),
                                        QStringLiteral(".gif"),
                                        QStringLiteral(".ico"),
                                        QStringLiteral(".emf"),
                                        QStringLiteral(".wmf"),
                                        QStringLiteral(".tif"),
                                        QStringLiteral(".tiff"),
                                        QStringLiteral(".webp")};

// The extension keeps its dot and is cut at the last one: "Trip.old.JPG" gives ".jpg", and a name
// without a dot gives an empty string.
QString lower_extension(const QString &file)
{
    const QString name = QFileInfo(file).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

// A loose test, not a check of a valid address: an '@' somewhere inside and no space. "a@b"
// passes; "@b", "a@" and "a @b" don't.
bool email_like(const QString &url)
{
    return url.contains(QLatin1Char('@')) && !url.contains(QLatin1Char(' ')) && !url.startsWith(QLatin1Char('@')) &&
           !url.endsWith(QLatin1Char('@'));
}

QStringList real_open_pictures(QWidget *parent, const QString &filter)
{
    QFileDialog dialog(parent, QString(), QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    return run_file_dialog(dialog);
}

// The proposed name is split in two, its folder for where the dialog starts and its file name for
// the name field. value(0) turns an empty list into an empty string, which save_image_as takes as
// no choice made.
QString real_save_picture(QWidget *parent, const QString &proposed, const QString &filter)
{
    QFileDialog dialog(parent, QString(), QFileInfo(proposed).path(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(QFileInfo(proposed).fileName());
    return run_file_dialog(dialog).value(0);
}

// The single way out to the desktop for both web links and local pictures, so a replaced open_url
// sees both.
void desktop_open(const QUrl &url)
{
    if (footnote_desktop().open_url)
        footnote_desktop().open_url(url);
    else
        QDesktopServices::openUrl(url);
}

// Copies over an existing file.
bool copy_over(const QString &from, const QString &to)
{
    // QFile::copy refuses to write over an existing file, so the target has to go first. If it
    // can't be removed, nothing is copied.
    if (QFileInfo::exists(to) && !QFile::remove(to))
        return false;
    return QFile::copy(from, to);
}

} // namespace add_footnote_form_impl

// The whole set is replaced at once, so a member left empty in the new one goes back to the real
// dialog or desktop call.
void set_footnote_desktop(const TkqFootnoteDesktop &desktop)
{
    add_footnote_form_impl::footnote_desktop() = desktop;
}

void set_footnote_local_sheet_source(std::function<TkqExternalSheet *()> source)
{
    add_footnote_form_impl::local_sheet_source() = std::move(source);
}

// Gives the address to hand to the desktop, or an empty string if it must not be opened. The
// result can only start with http, https or mailto in any letter case: "a@b" becomes "mailto:a@b",
// while a plain file path without an '@' gives nothing.
QString footnote_openable_url(const QString &url)
{
    const QString upper = url.toUpper();
    // The upper-case copy serves only the comparison; the address is returned with its own letter
    // case, which matters in paths.
    if (upper.startsWith(QLatin1String("HTTP://")) || upper.startsWith(QLatin1String("HTTPS://")) ||
        upper.startsWith(QLatin1String("MAILTO:")))
        return url;
    if (add_footnote_form_impl::email_like(url))
        return QStringLiteral("mailto:") + url;
    return QString();
}

// Tests the same forms in the same order as footnote_openable_url, so the caption is empty exactly
// when that function would refuse the address. Keep the two in step, or the menu will offer links
// that don't open or hide ones that do.
QString footnote_open_link_caption(const QString &url)
{
    const QString upper = url.toUpper();
    QString shown;
    if (upper.startsWith(QLatin1String("HTTP://")) || upper.startsWith(QLatin1String("HTTPS://"))) {
        const QUrl parsed(url);
        shown = parsed.scheme() + QStringLiteral("://") + parsed.host() + QStringLiteral("/...");
    } else if (upper.startsWith(QLatin1String("MAILTO:"))) {
        // Skips the seven characters of "mailto:" and keeps 64 at most.
        shown = url.mid(7, 64).trimmed();
    } else if (add_footnote_form_impl::email_like(url)) {
        shown = url;
    } else {
        return QString();
    }
    return add_footnote_form_impl::fn_text("editor_open_link") + QStringLiteral(": ") + shown;
}

TAddFootnoteForm::TAddFootnoteForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form) {}

TAddFootnoteForm::~TAddFootnoteForm()
{
    // do_uninit returns at once if it has already run, so an earlier call does no harm here.
    do_uninit();
}

// ---- Building ----

void TAddFootnoteForm::build_menus()
{
    using namespace add_footnote_form_impl;
    // The menu is the context of the connection, so the connection goes when the menu does.
    auto item = [](QMenu *menu, const QString &caption, std::function<void()> action) {
        QAction *a = menu->addAction(caption);
        QObject::connect(a, &QAction::triggered, menu, [action] { action(); });
        return a;
    };
    m_menu_insert = new QMenu(this);
    m_menu_insert_img =
        item(m_menu_insert, fn_text("menu_insertimg") + QStringLiteral("..."), [this] { insert_image_chosen(); });
    m_menu_insert_link =
        item(m_menu_insert, fn_text("menu_insertlink") + QStringLiteral("..."), [this] { insert_link_chosen(); });

    auto remembered = [this] { return m_showing_editor_attachment_menu_ctrl.data(); };
    // Every menu action forgets the object it was opened for.
    auto on_ctrl = [this, remembered](std::function<void(TkqAttachmentItem *)> fn) {
        // The pointer is taken and the memory cleared before the action runs, since the action may
        // delete the object or open another dialog. If the object is already gone, nothing
        // happens.
        return [this, remembered, fn] {
            TkqAttachmentItem *ctrl = remembered();
            m_showing_editor_attachment_menu_ctrl.clear();
            if (ctrl)
                fn(ctrl);
        };
    };
    m_menu_image = new QMenu(this);
    m_menu_image_open =
        item(m_menu_image, fn_text("image_open"), on_ctrl([this](TkqAttachmentItem *c) { open_attachment(c->key()); }));
    m_menu_image->addSeparator();
    m_menu_image_copy =
        item(m_menu_image, fn_text("menu_copy"), on_ctrl([this](TkqAttachmentItem *c) { m_editor->copy_control(c); }));
    m_menu_image_cut =
        item(m_menu_image, fn_text("menu_cut"), on_ctrl([this](TkqAttachmentItem *c) { m_editor->cut_control(c); }));
    m_menu_image->addSeparator();
    // Not wrapped in on_ctrl, because save_image_as reads and clears the remembered object itself.
    m_menu_image_save = item(m_menu_image, fn_text("image_save"), [this] { save_image_as(); });
    m_menu_image->addSeparator();
    m_menu_image_delete = item(m_menu_image, fn_text("menu_delete"), on_ctrl([this](TkqAttachmentItem *c) {
                                   m_editor->delete_control(c, false);
                               }));

    m_menu_link = new QMenu(this);
    // Has no caption yet: popup_link_menu sets it for the link at hand each time the menu opens.
    m_menu_link_open = item(m_menu_link, QString(), on_ctrl([this](TkqAttachmentItem *c) {
                                if (auto *link = qobject_cast<TkqLinkItem *>(c))
                                    open_url(link->url());
                            }));
    m_menu_link->addSeparator();
    m_menu_link_edit = item(m_menu_link,
                            fn_text("menu_edit_group") + QStringLiteral("..."),
                            on_ctrl([this](TkqAttachmentItem *c) { m_editor->double_click_control(c); }));
    m_menu_link->addSeparator();
    m_menu_link_copy =
        item(m_menu_link, fn_text("menu_copy"), on_ctrl([this](TkqAttachmentItem *c) { m_editor->copy_control(c); }));
    m_menu_link_cut =
        item(m_menu_link, fn_text("menu_cut"), on_ctrl([this](TkqAttachmentItem *c) { m_editor->cut_control(c); }));
    m_menu_link->addSeparator();
    m_menu_link_delete = item(m_menu_link, fn_text("menu_delete"), on_ctrl([this](TkqAttachmentItem *c) {
                                  m_editor->delete_control(c, false);
                              }));

    m_menu_editor = new QMenu(this);
    m_menu_editor_openlink =
        item(m_menu_editor, fn_text("editor_open_link"), [this] { open_url(m_editor->cur_link(false)); });
    m_menu_editor_cut = item(m_menu_editor, fn_text("menu_cut"), [this] { m_editor->cut_sel(); });
    m_menu_editor_copy = item(m_menu_editor, fn_text("menu_copy"), [this] { m_editor->copy_sel(); });
    m_menu_editor_paste = item(m_menu_editor, fn_text("menu_paste"), [this] { m_editor->Paste(); });

    for (QMenu *menu : {m_menu_editor, m_menu_insert, m_menu_image, m_menu_link})
        menu_utils().init_menu(menu);
    menu_utils().register_menu_callback(m_menu_insert, [this](QObject *) {
        // Cleared a moment later: the click that closed the menu must not
        // open it again.
        delay().run(this, &TAddFootnoteForm::on_insert_menu_closed, 200);
    });
}

// The menus can be built before the editor because their actions reach m_editor through the form
// only when chosen. The theme and layout calls come last, as they return early or fail without the
// controls made above them.
void TAddFootnoteForm::do_init()
{
    using namespace add_footnote_form_impl;
    mark_editor_dialog(this);
    build_menus();
    m_roundrect_panel = new TkqRoundRectPanel(this);
    // Without tracking, moves would arrive only with a button held, and eventFilter could not
    // notice the mouse over the scroll bar's strip.
    m_roundrect_panel->setMouseTracking(true);
    m_roundrect_panel->installEventFilter(this);
    m_editor = new TkqRVTinyEditor(m_roundrect_panel, this);
    // From here on the editor calls back into this form; do_uninit must undo it.
    m_editor->set_delegate(this);
    m_editor->set_use_system_font(false);
    m_editor->set_word_wrap(true);
    m_editor_scrollbar = new TkqRVEScrollBar(m_roundrect_panel, this);
    m_editor_scrollbar->set_right_margin(scale(2));
    m_editor->set_vscrollbar(m_editor_scrollbar);
    m_editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_editor, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        prepare_editor_menu();
        menu_utils().popup_menu(m_menu_editor);
        m_menu_editor->popup(m_editor->mapToGlobal(at));
    });
    m_editor->installEventFilter(this);
    connect(m_editor, &TkqRVTinyEditor::key_down, this, [this](QKeyEvent *event, bool *handled) {
        editor_key(event, handled);
    });

    m_btn_insert = add_button(fn_text("menu_insert") + QStringLiteral("..."), false, false);
    m_btn_insert->setParent(this);
    m_btn_insert->set_draw_focus(true);
    m_btn_insert->OnClick = [this](QObject *) { insert_clicked(); };
    m_btn_insert->show();
    m_btn_done = add_button(fn_text("btn_ok"), true, false);
    m_btn_done->setParent(this);
    m_btn_done->set_modal_result(MR_OK);
    m_btn_done->show();
    m_btn_cancel = add_button(fn_text("btn_cancel"), false, true);
    m_btn_cancel->setParent(this);
    m_btn_cancel->set_modal_result(MR_CANCEL);
    m_btn_cancel->show();

    // Window shortcuts work whichever control of the dialog has the focus, for example the Insert
    // button. editor_key handles the same two keys when they reach the editor.
    auto shortcut = [this](const QKeySequence &keys, void (TAddFootnoteForm::*method)()) {
        auto *s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, [this, method] { (this->*method)(); });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_K), &TAddFootnoteForm::insert_link_chosen);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_M), &TAddFootnoteForm::insert_image_chosen);
    do_theme_changed();
    do_place_controls();
}

void TAddFootnoteForm::do_uninit()
{
    // m_btn_done doubles as the sign that do_init has run and do_uninit hasn't, so this is
    // harmless on a form never built or already taken down.
    if (!m_btn_done)
        return;
    // A delayed call still waiting would run on a form that is being destroyed, so each of the
    // three methods this form schedules is cancelled.
    delay().cancel(this, &TAddFootnoteForm::on_insert_menu_closed);
    delay().cancel(this, &TAddFootnoteForm::popup_insert_menu);
    delay().cancel(this, &TAddFootnoteForm::hover_check);
    menu_utils().unreigster_menu_callback(m_menu_insert);
    // The editor asks its owner nothing more.
    m_editor->set_delegate(nullptr);
    remove_button(m_btn_insert);
    remove_button(m_btn_done);
    remove_button(m_btn_cancel);
    // Also makes any later do_place_controls return at once.
    m_btn_done = nullptr;
}

// Needs a built form, since it uses m_editor directly. m_in_main_form is set before loading so
// that a picture request made during the load already finds the right local_sheet().
void TAddFootnoteForm::init_with(const QString &text, bool in_main_form)
{
    // Kept for done(), which compares it with the editor's content to see whether cancelling would
    // lose changes.
    m_original_text = text;
    m_in_main_form = in_main_form;
    m_editor->load_content(text);
}

void TAddFootnoteForm::do_theme_changed()
{
    if (!m_editor)
        return;
    const TkqColors &c = colors();
    m_roundrect_panel->set_parent_color(c.window_background());
    m_roundrect_panel->set_color(c.editor_background());
    m_roundrect_panel->set_border_color(c.editor_flag());
    m_editor->theme_changed();
    m_editor_scrollbar->set_color(c.editor_background());
    menu_utils().theme_changed();
}

void TAddFootnoteForm::do_ppi_changed()
{
    do_place_controls();
}

void TAddFootnoteForm::do_place_controls()
{
    if (!m_btn_done)
        return;
    const int client_width = scale(600);
    m_editor->reset_rvs(option().font_size());
    m_roundrect_panel->set_round_corner(scale(5));
    m_roundrect_panel->setGeometry(scale(25), real_top() + scale(10), client_width - scale(50), scale(250));
    const QRect panel = m_roundrect_panel->geometry();
    // Leaves a strip at the panel's right for the scroll bar. At a scale of 1 the panel is 600 -
    // 50 = 550 wide and the editor runs from 10 for 550 - 18 = 532, to 542, which leaves the 8 the
    // scroll bar takes. eventFilter and hover_check rely on that strip.
    m_editor->setGeometry(scale(10), scale(2), panel.width() - scale(18), panel.height() - scale(4));
    m_editor->adjust_attachments_size();
    m_editor_scrollbar->resize(scale(8), m_editor->height());
    m_editor_scrollbar->update_scrollbar(m_editor->y(), m_editor->height());
    const QSize size = button_size();
    // Measured from the caption, as its length depends on the language; OK and Cancel keep the
    // common button size.
    const int insert_width = QFontMetrics(m_btn_insert->font()).horizontalAdvance(m_btn_insert->Caption()) + scale(20);
    // QRect::right() and bottom() name the last pixel inside, so 1 is added to get the true edge.
    // With the panel at 25 and 550 wide, right() is 574 and the button ends at 575, flush with the
    // panel.
    m_btn_insert->setGeometry(
        panel.right() + 1 - insert_width, panel.bottom() + 1 + scale(10), insert_width, size.height());
    const int row = m_btn_insert->geometry().bottom() + 1 + scale(30);
    // Centres the two buttons and the gap of 15 between them. With buttons 80 wide at a scale of
    // 1, OK starts at (600 - 160 - 15) / 2 = 212.
    const int ok_left = (client_width - size.width() * 2 - scale(15)) / 2;
    m_btn_done->setGeometry(ok_left, row, size.width(), size.height());
    m_btn_cancel->setGeometry(m_btn_done->geometry().right() + 1 + scale(15), row, size.width(), size.height());
    // The height follows from the last row, so a change to any distance above resizes the dialog
    // by itself.
    resize(client_width, m_btn_done->geometry().bottom() + 1 + scale(20));
}

// ---- Insert button and menu ----

void TAddFootnoteForm::insert_clicked()
{
    // The flag outlives the menu by 200 ms. A click that closes the menu and also lands on the
    // button finds it still set and is dropped, so the button works as a toggle.
    if (m_showing_insert_menu)
        return;
    delay().run(this, &TAddFootnoteForm::popup_insert_menu, 100);
}

void TAddFootnoteForm::popup_insert_menu()
{
    // Tested again, since the menu may have been opened during the 100 ms since the click.
    if (m_showing_insert_menu || !m_btn_insert)
        return;
    m_showing_insert_menu = true;
    menu_utils().popup_menu(m_menu_insert);
    m_menu_insert->popup(m_btn_insert->mapToGlobal(QPoint(0, m_btn_insert->height() + scale(2))));
}

void TAddFootnoteForm::on_insert_menu_closed()
{
    // The only place the flag is cleared. If the menu's close callback were lost, the Insert
    // button would stay dead.
    m_showing_insert_menu = false;
}

void TAddFootnoteForm::insert_image_chosen()
{
    using namespace add_footnote_form_impl;
    QStringList patterns;
    for (const QString &ext : PICTURE_EXTENSIONS)
        patterns << QLatin1Char('*') + ext;
    // Filters are separated by '|' here and turned into Qt's ";;" when the dialog is called.
    const QString filter =
        QStringLiteral("Images (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")|WebP (*.webp)");
    const auto open = footnote_desktop().open_pictures ? footnote_desktop().open_pictures : real_open_pictures;
    QStringList files;
    // Names that aren't existing plain files are dropped, which matters most with a replaced
    // open_pictures. A cancelled dialog leaves the list empty.
    for (const QString &file : open(this, QString(filter).replace(QLatin1Char('|'), QLatin1String(";;"))))
        if (QFileInfo(file).isFile())
            files << file;
    insert_image_files(files);
}

void TAddFootnoteForm::insert_link_chosen()
{
    QString text, url, title;
    // The selected text is offered as the link's text. If the dialog returns false, the editor is
    // left untouched.
    if (show_add_link_dialog(
            m_editor->get_selected_text_in_single_line(), QString(), QString(), text, url, title, this))
        m_editor->insert_link(text, url, title);
}

// ---- Pictures ----

TkqExternalSheet *TAddFootnoteForm::local_sheet() const
{
    // Null means there is no external sheet to work with: the dialog was opened outside the main
    // form, or the cast below finds no sheet of that type. Callers pass the null on to the import.
    if (!m_in_main_form)
        return nullptr;
    if (add_footnote_form_impl::local_sheet_source())
        return add_footnote_form_impl::local_sheet_source()();
    return dynamic_cast<TkqExternalSheet *>(sheets().editing_external_sheet());
}

void TAddFootnoteForm::insert_image_files(const QStringList &files)
{
    for (const TkqImportedPicture &picture : import_picture_files(files, local_sheet()))
        m_editor->insert_image(picture.key, picture.original_name, picture.w, picture.h);
}

// The result says whether anything was taken. Dropping a.png with b.txt inserts the picture,
// ignores the text file and returns true; b.txt alone returns false.
bool TAddFootnoteForm::drop_files(const QStringList &files)
{
    QStringList pictures;
    for (const QString &file : files)
        if (picture_file_extension(file))
            pictures << file;
    if (pictures.isEmpty())
        return false;
    insert_image_files(pictures);
    return true;
}

bool TAddFootnoteForm::load_image(const QString &key, const QString &original_name, const QString &size,
                                  QImage &picture, int &status, int &progress)
{
    return load_sheet_picture(key, original_name, size, local_sheet() != nullptr, picture, status, progress);
}

bool TAddFootnoteForm::get_image_size(const QString &key, int &w, int &h)
{
    // Zeroed first, so a missing file leaves 0 by 0 and not the caller's old values.
    w = h = 0;
    const QString file = attachments().get_attachment_filename(key, true);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return false;
    return image_size_of_file(file, w, h);
}

// Mind the order of the out parameters: the key stands between the width and the height.
void TAddFootnoteForm::save_pasted_image(const QImage &picture, int &w, QString &key, int &h)
{
    const TkqImportedPicture pasted = import_pasted_picture(picture, local_sheet());
    key = pasted.key;
    w = pasted.w;
    h = pasted.h;
}

void TAddFootnoteForm::open_attachment(const QString &key)
{
    const QString temp = attachments().get_temp_filename(key);
    // The temp file may not exist, for example if the attachment isn't here yet; then nothing
    // opens.
    if (temp.isEmpty() || !QFileInfo(temp).isFile())
        return;
    // Keys and names come from synced text: only a picture is handed to
    // the desktop, never a program or a script.
    try {
        if (image_type_of_file(temp) == IMAGE_KIND_NONE)
            return;
    } catch (const std::exception &) {
        // A file whose type can't be read counts as no picture.
        return;
    }
    add_footnote_form_impl::desktop_open(QUrl::fromLocalFile(temp));
}

void TAddFootnoteForm::save_image_as()
{
    using namespace add_footnote_form_impl;
    auto *image = qobject_cast<TkqImageItem *>(m_showing_editor_attachment_menu_ctrl.data());
    m_showing_editor_attachment_menu_ctrl.clear();
    if (!image)
        return;
    // The stored name may hold folders; only its last part is proposed, so "a/b/pic.png" becomes
    // "pic.png".
    const QString name = QFileInfo(image->original_name()).fileName();
    const QString ext = lower_extension(name);
    // For "Pic.PNG" the filter reads "PNG (*.png)". A name without an extension gets no filter.
    const QString filter =
        ext.isEmpty() ? QString() : ext.mid(1).toUpper() + QStringLiteral(" (*") + ext + QLatin1Char(')');
    const auto save = footnote_desktop().save_picture ? footnote_desktop().save_picture : real_save_picture;
    QString target = save(this, name, filter);
    if (target.isEmpty())
        return;
    // The extension is added only if the chosen name has none: for a .png picture "beach" becomes
    // "beach.png", while "beach.jpg" stays as typed and the content isn't converted.
    if (!ext.isEmpty() && QFileInfo(target).suffix().isEmpty())
        target += ext;
    const QString source = attachments().get_attachment_filename(image->key(), true);
    if (source.isEmpty() || !QFileInfo(source).isFile() || !copy_over(source, target))
        return;
    QFile copy(target);
    // setFileTime works only on an open file. Opening for reading and writing keeps the content,
    // where writing alone would empty it. If opening fails, the copy is kept with the time it has
    // and is still shown.
    if (copy.open(QIODevice::ReadWrite))
        copy.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    reveal_file_in_file_manager(target);
}

// ---- Links ----

bool TAddFootnoteForm::edit_link(TkqLinkItem *ctrl, QString &text, QString &url, QString &title)
{
    if (!ctrl)
        return false;
    // The dialog starts from the link's present values and writes the new ones to the out
    // parameters; a false result means the link is to stay as it is.
    return show_add_link_dialog(ctrl->text(), ctrl->url(), ctrl->title(), text, url, title, this);
}

// Addresses that footnote_openable_url refuses are ignored without a message. Both the link menu
// and the editor's own menu open links through here.
void TAddFootnoteForm::open_url(const QString &url)
{
    const QString target = footnote_openable_url(url);
    if (!target.isEmpty())
        add_footnote_form_impl::desktop_open(QUrl(target));
}

void TAddFootnoteForm::popup_link_menu(TkqLinkItem *ctrl, int x, int y)
{
    if (!ctrl)
        return;
    m_showing_editor_attachment_menu_ctrl = ctrl;
    const QString caption = footnote_open_link_caption(ctrl->url());
    m_menu_link_open->setText(caption);
    // The menu is reused for every link, so visibility is set both ways each time. A link that
    // can't be opened can still be edited, copied, cut or deleted.
    m_menu_link_open->setVisible(!caption.isEmpty());
    menu_utils().popup_menu(m_menu_link);
    m_menu_link->popup(QPoint(x, y));
}

void TAddFootnoteForm::popup_image_menu(TkqImageItem *ctrl, const QString &, int x, int y)
{
    if (!ctrl)
        return;
    m_showing_editor_attachment_menu_ctrl = ctrl;
    // With a negative status there is no picture to open, copy, cut or save, and of the actions
    // only Delete remains.
    const bool has_picture = ctrl->status() >= 0;
    for (QAction *a : {m_menu_image_open, m_menu_image_copy, m_menu_image_cut, m_menu_image_save})
        a->setVisible(has_picture);
    menu_utils().popup_menu(m_menu_image);
    m_menu_image->popup(QPoint(x, y));
}

// Has to run before each opening of the menu, as it reads the state of that moment.
void TAddFootnoteForm::prepare_editor_menu()
{
    const bool live = m_editor->isEnabled() && m_editor->isVisible();
    // A selected picture or link counts as a selection even when no text is selected.
    const bool selection = m_editor->selection_exists() || m_editor->selected_control();
    m_menu_editor_openlink->setVisible(!m_editor->cur_link(false).isEmpty());
    m_menu_editor_cut->setEnabled(selection && live);
    m_menu_editor_copy->setEnabled(selection && live);
    m_menu_editor_paste->setEnabled(live && m_editor->caret_item() >= 0);
}

// ---- Keys, hover and hub ----

void TAddFootnoteForm::editor_key(QKeyEvent *event, bool *handled)
{
    // The keypad flag is masked out, then exactly Ctrl is required, so Ctrl+Shift+C is left to the
    // editor.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::ControlModifier)
        return;
    switch (event->key()) {
    case Qt::Key_A:
        m_editor->sel_all();
        break;
    case Qt::Key_C:
        m_editor->copy_sel();
        break;
    case Qt::Key_X:
        m_editor->cut_sel();
        break;
    case Qt::Key_K:
        insert_link_chosen();
        break;
    case Qt::Key_M:
        insert_image_chosen();
        break;
    default:
        // Returns without touching *handled, so other Ctrl keys, Ctrl+V among them, go on to the
        // editor.
        return;
    }
    *handled = true;
}

bool TAddFootnoteForm::eventFilter(QObject *watched, QEvent *event)
{
    // Tab leaves the editor for the Insert button; the widget's own focus
    // chain would take it before the editor sees the key.
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Shift+Tab and Ctrl+Tab don't match and take their normal way.
        if (key->key() == Qt::Key_Tab && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            m_btn_insert->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    // The panel gets this filter before the editor and scroll bar exist, hence the test for
    // m_editor. The event's position is in the panel's coordinates, the same ones the editor's
    // geometry uses.
    if (watched == m_roundrect_panel && event->type() == QEvent::MouseMove && m_editor && m_editor->isVisible() &&
        !m_editor_scrollbar->isVisible()) {
        const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
        const QRect strip(
            m_editor->geometry().right() + 1, m_editor->y(), m_editor_scrollbar->width(), m_editor->height());
        if (strip.contains(at))
            delay().run(this, &TAddFootnoteForm::hover_check, 60);
    }
    return TkqBaseForm::eventFilter(watched, event);
}

void TAddFootnoteForm::hover_check()
{
    if (!m_editor || !m_editor->isVisible())
        return;
    // The cursor is read afresh after the 60 ms, so a mouse that only crossed the strip on its way
    // elsewhere doesn't bring up the scroll bar.
    const QPoint at = m_roundrect_panel->mapFromGlobal(QCursor::pos());
    const QRect strip(m_editor->geometry().right() + 1, m_editor->y(), m_editor_scrollbar->width(), m_editor->height());
    if (strip.contains(at))
        m_editor->show_vscrollbar();
}

void TAddFootnoteForm::show_hub_error(const QString &text)
{
    msg_box(text,
            QStringLiteral("Nivra"),
            TkqMsgDlgType::Error,
            MB_OK,
            MB_OK,
            {add_footnote_form_impl::fn_text("btn_ok")},
            this);
}

// Takes messages only once the editor exists. Those handled here return true and stop, even an
// attachment message without a key; the rest go to the base class.
bool TAddFootnoteForm::event(QEvent *event)
{
    if (event->type() == TkqMessageEvent::event_type() && m_editor) {
        auto *message = static_cast<TkqMessageEvent *>(event);
        const QString key = message->userinfo() ? message->userinfo()->value(QStringLiteral("key")) : QString();
        switch (message->msg()) {
        case MSG_ATTACHMENT_READY:
            if (!key.isEmpty())
                m_editor->attachment_ready(key);
            return true;
        case MSG_ATTACHMENT_MISSING:
            if (!key.isEmpty())
                m_editor->attachment_not_exists(key);
            return true;
        case MSG_ATTACHMENT_UPLOADED:
            if (!key.isEmpty())
                m_editor->attachment_uploaded(key);
            return true;
        case MSG_ATTACHMENT_UPLOAD_TEMP_FAILED:
            if (!key.isEmpty())
                m_editor->attachment_upload_temp_failed(key);
            return true;
        case MSG_IMAGE_TOO_BIG:
            // The size put in place of %s is 20971520 bytes, which is 20 × 1024 × 1024.
            show_hub_error(add_footnote_form_impl::fn_text("image_too_big")
                               .replace(QLatin1String("%s"), format_size(20971520, 0)));
            return true;
        case MSG_SPACE_FULL:
            show_hub_error(add_footnote_form_impl::fn_text("space_full"));
            return true;
        case MSG_UPLOAD_LIMITED:
            show_hub_error(add_footnote_form_impl::fn_text("upload_limited"));
            return true;
        default:
            break;
        }
    }
    return TkqBaseForm::event(event);
}

void TAddFootnoteForm::done(int result)
{
    using namespace add_footnote_form_impl;
    // Only cancelling asks, and only if the content differs from what init_with was given; OK
    // closes at once.
    if (result == MR_CANCEL && m_editor && m_editor->get_content() != m_original_text) {
        const int answer = msg_box(fn_text("footnote_save_warn"),
                                   fn_text("menu_insertfootnote"),
                                   TkqMsgDlgType::Warning,
                                   MB_OK | MB_CANCEL,
                                   MB_CANCEL,
                                   {fn_text("table_btn_discard"), fn_text("table_btn_keep")},
                                   this);
        // Discard is the OK button of this box and Keep its Cancel button. For anything but
        // Discard the base done() isn't called, so the dialog stays open with the text intact.
        if (answer != MR_OK)
            return;
    }
    TkqBaseForm::done(result);
}

bool show_add_footnote_dialog(const QString &text, QString &result, bool in_main_form, QWidget *parent_form)
{
    // The form belongs to this function and is destroyed on every return, so the content must be
    // copied out first.
    std::unique_ptr<TAddFootnoteForm> form(parent_form
                                               ? TkqBaseForm::CreateWithParentForm<TAddFootnoteForm>(parent_form)
                                               : TkqBaseForm::Create<TAddFootnoteForm>(nullptr));
    form->set_caption(add_footnote_form_impl::fn_text("menu_insertfootnote"));
    form->init_with(text, in_main_form);
    // On cancel, result is left as the caller had it.
    if (form->exec() != MR_OK)
        return false;
    result = form->editor()->get_content();
    // True if the text changed or if it was and stays empty, so OK on a new empty footnote still
    // counts. "a" to "" gives true, "a" to "a" false. result must not be the same string as text,
    // since text is compared after result is written.
    return result != text || (result.isEmpty() && text.isEmpty());
}
