// The settings' account page (page 8): avatar, name, how the user signed
// in, a new password, signing out and deleting the account. Signing out and
// a new password end the dialog with result 5; the caller signs the user
// out. Deleting the account waits for the cloud on the main thread.

#include "app/settings_form.h"

#include "core/file_utils.h"
#include "core/image_utils.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/msg_box.h"
#include "library/database.h"
#include "library_views/groups_dialogs.h"
#include "library_views/password_forms.h"
#include "sync/api_caller.h"
#include "sync/user_mgr.h"
#include "ui/base_form.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/input_form.h"
#include "ui/menus.h"
#include "ui/msg_box.h"
#include "ui/panels.h"

#include <QtCore/QBuffer>
#include <QtCore/QPointer>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <cmath>
#include <memory>

namespace {

TkqSettingsAvatarPicker g_settings_avatar_picker;

// Longest side of the finished avatar in pixels. Twice this value is also the size above which a
// JPEG is decoded at a reduced scale.
constexpr int kAccountAvatarMax = 300;

QString spa_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// Null when the current user manager is of another class, so callers must check the result before
// using it.
TkqUserMgr *spa_user()
{
    return dynamic_cast<TkqUserMgr *>(&user_mgr());
}

void spa_color_label(QLabel *label, TColor color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kit_qcolor(color));
    label->setPalette(palette);
}

QString spa_dialog_picker(QWidget *parent)
{
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("All (*.jpg *.jpeg *.png *.bmp)"),
                           QStringLiteral("JPEG Image File (*.jpg)"),
                           QStringLiteral("JPEG Image File (*.jpeg)"),
                           QStringLiteral("Portable Network Graphics (*.png)"),
                           QStringLiteral("Bitmaps (*.bmp)")});
    // value(0) yields an empty string when the list of chosen files is empty, and change_avatar()
    // takes that as no choice.
    return run_file_dialog(dialog).value(0);
}

// Whether anything of this account has not reached the cloud yet.
bool spa_has_pending_uploads()
{
    TkqDB &database = db();
    // The checks run until one of them finds something. sign_out_clicked() uses the answer to
    // decide whether it has to ask first.
    return !database.get_unsynced_new_sheets().isEmpty() ||
           database.get_unsynced_modified_or_toobig_sheets_count() > 0 || database.has_uploading_sheets() ||
           !database.get_need_upload_attachment().isEmpty();
}

} // namespace

// Setting an empty picker brings the file dialog back, since change_avatar() falls back to
// spa_dialog_picker().
void set_settings_avatar_picker(TkqSettingsAvatarPicker picker)
{
    g_settings_avatar_picker = std::move(picker);
}

// Turns a picture file into a square avatar of at most 300 pixels a side: find the kind, decode,
// flatten onto white, crop, shrink, then pass through JPEG. A null image means that a step failed,
// and the caller has no way to tell which.
QImage settings_avatar_picture(const QString &file_name)
{
    uint8_t kind = IMAGE_KIND_NONE;
    try {
        // A file whose kind can't be read counts as no picture, so the exception doesn't reach the
        // click handler that started this.
        kind = image_type_of_file(file_name);
    } catch (...) {
        return QImage();
    }
    const char *format = kind == IMAGE_KIND_JPEG  ? "jpeg"
                         : kind == IMAGE_KIND_GIF ? "gif"
                         : kind == IMAGE_KIND_BMP ? "bmp"
                         : kind == IMAGE_KIND_PNG ? "png"
                                                  : nullptr;
    if (!format)
        return QImage();
    // The reader keeps Qt's allocation limit: an oversized picture fails
    // here instead of exhausting memory.
    QImageReader reader(file_name, format);
    // Holds the reader to the decoder named above, rather than letting it choose another from the
    // content.
    reader.setDecideFormatFromContent(false);
    // A large JPEG is decoded at a reduced scale (the decoder's own DCT
    // scaling), still at least twice the avatar's size on its shorter side.
    const QSize full = reader.size();
    // When the size can't be read from the header, QSize is -1 by -1. The shorter side is then -1,
    // no scaling is asked for and read() decides alone.
    const int shorter = std::min(full.width(), full.height());
    if (kind == IMAGE_KIND_JPEG && shorter > 2 * kAccountAvatarMax) {
        // A 2400 by 1200 picture has a shorter side of 1200, so the factor is 600 / 1200 = 0.5 and
        // it is decoded at 1200 by 600. Rounding up keeps the shorter side from falling below 600.
        const double factor = double(2 * kAccountAvatarMax) / shorter;
        reader.setScaledSize(QSize(int(std::ceil(full.width() * factor)), int(std::ceil(full.height() * factor))));
    }
    const QImage decoded = reader.read();
    if (decoded.isNull())
        return QImage();
    // Transparent parts (PNG, GIF) are drawn over white: a JPEG has no alpha.
    QImage opaque(decoded.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        // The inner block ends the painter before the picture is read by the crop below.
        QPainter painter(&opaque);
        painter.drawImage(0, 0, decoded);
    }
    QImage square;
    if (!crop_square_bitmap32(opaque, square) || square.isNull())
        return QImage();
    // Only larger squares are resized: one of 200 pixels stays at 200. If fitting fails, the uncut
    // square is used further on instead of giving up.
    if (square.width() > kAccountAvatarMax) {
        QImage fitted;
        if (fit_bitmap32(square, fitted, kAccountAvatarMax, kAccountAvatarMax, CL_NONE, TkqDrawMode::Opaque) &&
            !fitted.isNull())
            square = fitted;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The picture is encoded here and decoded again below, so the caller gets it exactly as the
    // JPEG data holds it, losses included.
    if (!square.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", 85))
        return QImage();
    return QImage::fromData(bytes, "JPEG");
}

// Builds the page's widgets on the first call and, on every call, sets their texts, colours and
// places again from the current user, theme and page size. It can therefore be repeated after any
// of these change. m_img_avatar doubles as the mark that the widgets exist.
void TSettingsForm::init_page_account()
{
    QWidget *page = page_of(8);
    if (!page)
        return;
    const TkqColors &c = colors();
    TkqUserMgr *user = spa_user();
    // Without a user this is false, so the page is laid out as for an account with no password to
    // change.
    const bool email = user && user->email_login();
    QLabel *title = page_title(8);

    if (!m_img_avatar) {
        m_img_avatar = new TkqAvatarView(page, this);
        m_img_avatar->OnEdit = [this](QObject *) { change_avatar(); };
        m_img_avatar->show();
        m_lbl_username = create_label(QString(), page);
        m_btn_editname = add_button(QString(), false, false);
        // Qt hides a widget when its parent changes, so each button moved onto the page needs the
        // show() that follows.
        m_btn_editname->setParent(page);
        m_btn_editname->OnClick = [this](QObject *) { edit_name_clicked(); };
        m_btn_editname->show();
        m_lbl_prompt = create_label(spa_text("account_for_export"), page);
        m_lbl_logintype = new QLabel(page);
        m_lbl_logintype->setTextFormat(Qt::PlainText);
        m_btn_logout = add_button(spa_text("signout"), false, false);
        m_btn_logout->setParent(page);
        m_btn_logout->OnClick = [this](QObject *) { sign_out_clicked(); };
        m_btn_logout->show();
        // Not one of the form's dialog buttons: those take the button look
        // on every theme change.
        m_btn_more = new TkqButton(page, this);
        m_btn_more->set_caption(spa_text("more") + QStringLiteral("..."));
        m_btn_more->OnClick = [this](QObject *) {
            // While the menu is open, a click on the button doesn't ask for it a second time. The
            // flag follows the menu's own show and hide signals below, so it is also cleared when
            // the menu closes without a choice.
            if (!m_showing_more_menu)
                popup_more_menu();
        };
        m_btn_more->show();
        m_more_menu = new QMenu(this);
        QAction *remove = m_more_menu->addAction(spa_text("delete_account") + QStringLiteral("..."));
        connect(remove, &QAction::triggered, this, [this] { delete_account_clicked(); });
        connect(m_more_menu, &QMenu::aboutToShow, this, [this] { m_showing_more_menu = true; });
        connect(m_more_menu, &QMenu::aboutToHide, this, [this] { m_showing_more_menu = false; });
        menu_utils().init_menu(m_more_menu);
    }
    // The change-password button exists for e-mail accounts only.
    if (email && !m_btn_changepassword) {
        m_btn_changepassword = add_button(spa_text("change_password") + QStringLiteral("..."), false, false);
        m_btn_changepassword->setParent(page);
        m_btn_changepassword->OnClick = [this](QObject *) { change_password_clicked(); };
        m_btn_changepassword->show();
    } else if (!email && m_btn_changepassword) {
        // Taken out of the form's buttons before it is freed. The null pointer keeps the layout
        // below from touching it and lets a later call build it again for an e-mail account.
        remove_button(m_btn_changepassword);
        delete m_btn_changepassword;
        m_btn_changepassword = nullptr;
    }

    const int size = scale(80);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the first free
    // one: a title at y 20 with height 30 has bottom 49, and the space below starts at 50. The
    // other bottom() and right() sums here work the same way.
    m_img_avatar->setGeometry(m_p40, title->geometry().bottom() + 1 + m_p40, size, size);
    m_img_avatar->set_color(c.window_background());
    m_img_avatar->set_text_color(0xFFFFFF);
    if (user)
        m_img_avatar->set_image(user->avatar());

    // The caption must be set before the widths are measured in the next step.
    m_btn_editname->set_caption(spa_text(email ? "editname2" : "editname"));
    // The buttons of the right column share the width of the widest caption, so their edges line
    // up in whichever language is loaded.
    int button_width = std::max(m_btn_editname->should_width(), m_btn_logout->should_width());
    if (m_btn_changepassword)
        button_width = std::max(button_width, m_btn_changepassword->should_width());
    const int button_left = page->width() - scale(50) - button_width;
    const int button_height = button_size().height();

    // The font comes before the text: the name is shortened further down by this label's metrics.
    apply_label_font(m_lbl_username, 14);
    const int name_height = scale(26);
    const int name_left = m_img_avatar->geometry().right() + 1 + m_p10;
    const int name_top = m_img_avatar->y() + (size - name_height) / 2;
    // The 70 is the 50 of the right margin plus a gap of 20 before the buttons. On a very narrow
    // page the width stops at 20 instead of going negative.
    const int name_width = std::max(scale(20), page->width() - name_left - button_width - scale(70));
    m_lbl_username->setGeometry(name_left, name_top, name_width, name_height);
    // Read through user_mgr() and not through user, so the name appears even when spa_user() gives
    // null. The tooltip carries it in full when the label has to shorten it.
    const QString name = user_mgr().name();
    m_lbl_username->setText(m_lbl_username->fontMetrics().elidedText(name, Qt::ElideRight, name_width));
    m_lbl_username->setToolTip(name);
    spa_color_label(m_lbl_username, c.text());

    m_btn_editname->setGeometry(button_left, name_top + (name_height - button_height) / 2, button_width, button_height);
    if (m_btn_changepassword)
        m_btn_changepassword->setGeometry(
            button_left, m_btn_editname->geometry().bottom() + 1 + m_p20, button_width, button_height);
    // Fixed to the page's bottom edge rather than stacked under the other buttons, so it doesn't
    // move when the password button comes or goes.
    m_btn_logout->setGeometry(button_left, page->height() - m_p30 - button_height, button_width, button_height);

    apply_label_font(m_lbl_prompt, 11);
    m_lbl_prompt->setWordWrap(true);
    m_lbl_prompt->setGeometry(
        m_p40, m_img_avatar->geometry().bottom() + 1 + m_p20, page->width() - m_p40 - scale(50), scale(50));
    spa_color_label(m_lbl_prompt, c.text());

    const int login_type = user ? user->login_type() : 0;
    const char *login_keys[] = {nullptr, "login_wechat", "login_apple", "login_email", "login_google"};
    // The login type is the index into the table, and the range check keeps unknown values from
    // reading outside it. Type 3 gives "login_email", while 0 (also used when there is no user)
    // and 5 give null, which hides the label below.
    const char *login_key = login_type >= 1 && login_type <= 4 ? login_keys[login_type] : nullptr;
    apply_label_font(m_lbl_logintype, 11);
    spa_color_label(m_lbl_logintype, c.gray_text());
    if (login_key)
        m_lbl_logintype->setText(spa_text("login_type") + QLatin1Char(' ') + spa_text(login_key));
    // Sized only after font and text are set, since both decide how large the label becomes.
    m_lbl_logintype->adjustSize();
    m_lbl_logintype->move(m_p40, m_lbl_prompt->geometry().bottom() + 1 + m_p10);
    m_lbl_logintype->setVisible(login_key != nullptr);

    // The More link: a plain underlined text button.
    QFont link_font = m_btn_more->font();
    link_font.setFamily(QStringLiteral("Segoe UI"));
    link_font.setPointSize(scale_font_size(10));
    link_font.setUnderline(true);
    m_btn_more->setFont(link_font);
    m_btn_more->set_draw_border(false);
    m_btn_more->set_round_corner(0);
    m_btn_more->set_parent_color(c.window_background());
    // Hovering and pressing keep the background and text colours of the resting state, so the
    // button goes on looking like plain text.
    m_btn_more->set_mouseover_color(c.window_background());
    m_btn_more->set_mousedown_color(c.window_background());
    m_btn_more->set_font_color(c.text());
    m_btn_more->set_mouseover_text_color(c.text());
    m_btn_more->set_mousedown_text_color(c.text());
    m_btn_more->set_color(c.window_background());
    // Measured in the underlined font on the caption as it is displayed, so the clickable area is
    // hardly wider than the words.
    const int link_width =
        QFontMetrics(link_font).horizontalAdvance(caption_display_text(m_btn_more->Caption())) + scale(4);
    // Shares its top and height with the sign-out button, which must have been placed by now.
    m_btn_more->setGeometry(m_p40, m_btn_logout->y(), link_width, button_height);
}

// Opens the menu about 100 ms after the click, at the lower left corner of the button.
void TSettingsForm::popup_more_menu()
{
    QPointer<TSettingsForm> self(this);
    delay().run(make_delay_proc([self] {
                    // The dialog may have closed or been destroyed during the delay. The QPointer
                    // is tested first, since the other checks read members of the form.
                    if (self && !self->m_destroying && !self->m_closing && self->m_btn_more)
                        self->m_more_menu->popup(self->m_btn_more->mapToGlobal(QPoint(0, self->m_btn_more->height())));
                }),
                100);
}

// Ends quietly when there is no user, no file was chosen or the file gives no usable picture. The
// result goes to the user manager, from which init_page_account() reads the avatar; the view isn't
// set here.
void TSettingsForm::change_avatar()
{
    TkqUserMgr *user = spa_user();
    if (!user)
        return;
    // A copy, so registering another picker while this one is open doesn't replace the function
    // being run.
    const TkqSettingsAvatarPicker picker = g_settings_avatar_picker ? g_settings_avatar_picker : spa_dialog_picker;
    const QString file = picker(this);
    if (file.isEmpty())
        return;
    const QImage avatar = settings_avatar_picture(file);
    if (avatar.isNull())
        return;
    user->update_avatar(avatar);
}

void TSettingsForm::edit_name_clicked()
{
    TkqUserMgr *user = spa_user();
    if (!user)
        return;
    const QString current = user->name();
    QString text = current;
    // The dialog edits text in place, and current keeps the old name for comparison. A cancelled
    // or unchanged entry sends no update.
    if (!input_text(spa_text("preferences"), spa_text("name"), text, false, {}, this) || text == current)
        return;
    user->update_name(text);
}

// Warns first, then runs the password form. Cancelling either one leaves the settings open and the
// user signed in; only a finished change ends the dialog.
void TSettingsForm::change_password_clicked()
{
    if (groups_view_box(spa_text("change_password_warn"),
                        spa_text("change_password"),
                        TkqMsgDlgType::Information,
                        MB_OK | MB_CANCEL,
                        {spa_text("btn_ok"), spa_text("btn_cancel")},
                        0,
                        this) != MR_OK)
        return;
    // The pointer frees the form on both ways out, whether it was cancelled or accepted.
    std::unique_ptr<TChangePasswordForm> form(TkqBaseForm::CreateWithParentForm<TChangePasswordForm>(this));
    if (form->exec() != MR_OK)
        return;
    done(5);
}

void TSettingsForm::sign_out_clicked()
{
    // The question appears only when uploads are pending; otherwise the dialog ends at once. The
    // Yes button carries the sign-out caption, so any answer other than MR_YES keeps the settings
    // open.
    if (spa_has_pending_uploads() && groups_view_box(spa_text("exit_account_warn"),
                                                     spa_text("signout"),
                                                     TkqMsgDlgType::Warning,
                                                     MB_YES | MB_CANCEL,
                                                     {spa_text("signout"), spa_text("btn_cancel")},
                                                     1,
                                                     this) != MR_YES)
        return;
    done(5);
}

// Needs two confirmations before the cloud is asked. If the request fails, an error is shown and
// the settings stay open, so the user can try again.
void TSettingsForm::delete_account_clicked()
{
    const QString caption = spa_text("delete_account");
    if (groups_view_box(spa_text("delete_account_warn"),
                        caption,
                        TkqMsgDlgType::Information,
                        MB_OK | MB_CANCEL,
                        {spa_text("btn_ok"), spa_text("btn_cancel")},
                        1,
                        this) != MR_OK)
        return;
    if (msg_box_with_warnings(spa_text("delete_account_warn2"),
                              caption,
                              {spa_text("delete_account_confirm1"), spa_text("delete_account_confirm2")},
                              MB_OK | MB_CANCEL,
                              MB_CANCEL,
                              {spa_text("btn_ok"), spa_text("btn_cancel")},
                              this) != MR_OK)
        return;
    // The call below blocks the window until it returns. The cursor is restored before the result
    // is looked at, so the error box doesn't appear under a wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool deleted = api_caller().delete_account();
    QApplication::restoreOverrideCursor();
    if (!deleted) {
        groups_view_box(
            spa_text("delete_account_failed"), caption, TkqMsgDlgType::Error, MB_OK, {spa_text("btn_ok")}, 0, this);
        return;
    }
    // The message is posted and Qt's queue is run before done(), so events already waiting are
    // handled while the dialog is still open.
    messages().post_message(MSG_ACCOUNT_DELETED);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Not 5: the account is gone, and that result would have the caller sign the user out.
    done(MR_CANCEL);
}
