/*
 * Runs a modal sign-in form for a blog account and hands the checked details back to the caller.
 * run_wordpress_account_form creates the form, prefills it when given values and executes it.
 * Edits in the fields pass through update_login, which enables the login button, and Enter moves
 * from field to field until it clicks that button. login then asks the blog through
 * TkqWordPressAPI, passes the address it reports through wordpress_accepted_home_url, and closes
 * the form with MR_OK only when an address comes out. The result travels in the form's public
 * members, which count only after MR_OK.
 */
#include "export/views/wordpress_account_form.h"
#include "export/views/publishing_dialog_kit.h"

#include "export/wordpress_api.h"
#include "ui/buttons.h"
#include "ui/dialog_keys.h"
#include "ui/images.h"
#include "ui/round_rect_edit.h"
#include "ui/single_line_editor.h"

#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>

#include <memory>

QString wordpress_accepted_home_url(const QString &typed_url, const QString &reported_url)
{
    // Strict parsing makes a malformed address invalid, where Qt's tolerant mode would try to
    // repair it. An empty answer fails the host test below.
    QUrl reported(reported_url.trimmed(), QUrl::StrictMode);
    const QString scheme = reported.scheme().toLower();
    if (!reported.isValid() || reported.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QString();
    // A user name or password inside the address would travel with every call.
    if (!reported.userInfo().isEmpty())
        return QString();
    // The typed side is judged after normalize_url, so what counts is the normalized address and
    // not the raw text. If that is https and the blog reports http, only the scheme changes; host
    // and path stay as reported.
    const QString endpoint = TkqWordPressAPI::normalize_url(typed_url.trimmed());
    if (endpoint.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) && scheme == QLatin1String("http"))
        reported.setScheme(QStringLiteral("https"));
    else
        reported.setScheme(scheme);
    return reported.toString();
}

// Looks at the typed text itself, ignoring outer blanks and letter case. An address typed without
// a scheme gives false.
bool wordpress_url_is_plain_http(const QString &typed_url)
{
    return typed_url.trimmed().startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
}

// A zero or negative init_width falls back to 500 unscaled pixels.
TWordPressAccountForm::TWordPressAccountForm(QWidget *owner, QWidget *parent_form, int init_width)
    : TkqBaseForm(owner, parent_form), m_width(init_width > 0 ? init_width : 500)
{
}

TWordPressAccountForm::~TWordPressAccountForm()
{
    // Inside a destructor this runs this class's own do_uninit. The null check there makes it
    // harmless if the buttons were already removed.
    do_uninit();
}

TkqRoundRectEdit *TWordPressAccountForm::make_edit()
{
    auto *edit = new TkqRoundRectEdit(this, this);
    edit->set_round_corner(5);
    // This can fire while do_init is still creating the other fields, which is why update_login
    // checks its pointers for null.
    edit->OnChange = [this](QObject *) { update_login(); };
    edit->OnKeyDown = [this, edit](QObject *, QKeyEvent *event, bool *handled) { field_key(edit, event, handled); };
    edit->select_all_on_enter();
    set_takes_dialog_key(edit, true, false);
    return edit;
}

void TWordPressAccountForm::do_init()
{
    set_caption(publishing_text("add_wordpress_title1"));
    m_image = new QLabel(this);
    m_lbl_title1 = new QLabel(publishing_text("add_wordpress_title2"), this);
    m_lbl_url = new QLabel(publishing_text("wordpress_url") + QLatin1Char(':'), this);
    m_lbl_username = new QLabel(publishing_text("wordpress_username") + QLatin1Char(':'), this);
    m_lbl_password = new QLabel(publishing_text("wordpress_password") + QLatin1Char(':'), this);
    // QLabel guesses the format by default, so text that looks like markup would be rendered as
    // such; plain text shows it literally.
    for (QLabel *label : {m_lbl_title1, m_lbl_url, m_lbl_username, m_lbl_password})
        label->setTextFormat(Qt::PlainText);
    m_edt_url = make_edit();
    m_edt_username = make_edit();
    m_edt_password = make_edit();
    m_edt_password->set_password_char(QStringLiteral("*"));
    m_btn_login = add_button(publishing_text("wordpress_login"), true, false);
    m_btn_login->setParent(this);
    m_btn_login->OnClick = [this](QObject *) { login(); };
    m_btn_login->show();
    m_btn_cancel = add_button(publishing_text("btn_cancel"), false, true);
    m_btn_cancel->setParent(this);
    // Cancel needs no handler because it carries its modal result. The login button has none,
    // since login must check the account before it calls done.
    m_btn_cancel->set_modal_result(MR_CANCEL);
    m_btn_cancel->show();
    // The chain links the inner editor widgets, not the round frames around them.
    setTabOrder(m_edt_url->editor(), m_edt_username->editor());
    setTabOrder(m_edt_username->editor(), m_edt_password->editor());
    setTabOrder(m_edt_password->editor(), m_btn_login);
    setTabOrder(m_btn_login, m_btn_cancel);
    do_theme_changed();
    do_place_controls();
}

void TWordPressAccountForm::do_uninit()
{
    // m_btn_login doubles as the mark that the form is built. Once it is null, update_login, login
    // and do_place_controls return at once.
    if (!m_btn_login)
        return;
    remove_button(m_btn_login);
    remove_button(m_btn_cancel);
    m_btn_login = nullptr;
    m_btn_cancel = nullptr;
}

// Call this only after do_init, because the edits are used without a null check.
void TWordPressAccountForm::init_with(const QString &url, const QString &username, const QString &password)
{
    const QString values[] = {url, username, password};
    TkqRoundRectEdit *edits[] = {m_edt_url, m_edt_username, m_edt_password};
    for (int i = 0; i < 3; ++i) {
        edits[i]->clear_all();
        edits[i]->load_content(values[i]);
    }
    update_login();
}

void TWordPressAccountForm::update_login()
{
    if (!m_btn_login || !m_edt_url || !m_edt_username || !m_edt_password)
        return;
    m_btn_login->setEnabled(!m_edt_url->get_content().isEmpty() && !m_edt_username->get_content().isEmpty() &&
                            !m_edt_password->get_content().isEmpty());
}

void TWordPressAccountForm::field_key(TkqRoundRectEdit *field, QKeyEvent *event, bool *handled)
{
    // Keypad Enter arrives as Key_Enter with the keypad modifier, which is not in this mask, so it
    // works like Return.
    const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                       !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
    if (!enter)
        return;
    *handled = true;
    // Enter in the password field with the button disabled does nothing further, but the key still
    // counts as handled.
    if (field == m_edt_url)
        m_edt_username->set_focus();
    else if (field == m_edt_username)
        m_edt_password->set_focus();
    else if (m_btn_login->isEnabled())
        m_btn_login->click();
}

void TWordPressAccountForm::login()
{
    // login is public and can be called without the button, so the enabled state is tested again
    // here. Any answer but Yes to the warning below leaves the form open with nothing sent.
    if (!m_btn_login || !m_btn_login->isEnabled())
        return;
    const QString typed = m_edt_url->get_content().trimmed();
    // Over plain http the password travels readable: the user decides first.
    if (wordpress_url_is_plain_http(typed) && publishing_box(publishing_text("wordpress_http_warn"),
                                                             publishing_text("add_account"),
                                                             TkqMsgDlgType::Warning,
                                                             MB_YES | MB_NO,
                                                             this) != MR_YES)
        return;
    // Both live outside the block so that the wait object is destroyed before the form closes or
    // the error box opens.
    QString fault;
    bool accepted = false;
    {
        TkqPublishingWaitCursor wait;
        m_username = m_edt_username->get_content();
        m_password = m_edt_password->get_content();
        TkqWordPressAPI api(typed);
        // auth_user gets m_title to fill, and after a failure its content is shown as the error
        // detail. Without clearing, the title left by an attempt whose address was refused could
        // appear as the next attempt's error.
        m_title.clear();
        m_url.clear();
        QString reported;
        bool comment_open = false;
        // Zero means the login succeeded. The form still refuses the account if the reported
        // address is not acceptable.
        if (api.auth_user(m_username, m_password, m_title, reported, comment_open) == 0) {
            m_url = wordpress_accepted_home_url(typed, reported);
            m_comment_open = comment_open;
            accepted = !m_url.isEmpty();
            if (!accepted)
                fault = publishing_text("wordpress_bad_home_url");
        } else {
            fault = m_title.isEmpty() ? publishing_text("add_wordpress_failed")
                                      : publishing_text("add_wordpress_err") + QStringLiteral("\n\n") + m_title;
        }
    }
    if (accepted) {
        done(MR_OK);
        return;
    }
    publishing_box(fault, publishing_text("add_account"), TkqMsgDlgType::Error, MB_OK, this);
}

// Does nothing until do_init has made the labels. It ends with a new layout because fonts and
// picture determine the sizes measured there.
void TWordPressAccountForm::do_theme_changed()
{
    if (!m_lbl_url)
        return;
    const TkqColors &c = colors();
    setAutoFillBackground(false);
    m_image->setPixmap(
        TkqImages::load_image(c.is_dark() ? QStringLiteral("pub_wp_acc_w") : QStringLiteral("pub_wp_acc"), this, true));
    publishing_label_style(m_lbl_title1, scale_font_size(12), c.text());
    for (QLabel *label : {m_lbl_url, m_lbl_username, m_lbl_password})
        publishing_label_style(label, scale_font_size(11), c.text());
    for (TkqRoundRectEdit *edit : {m_edt_url, m_edt_username, m_edt_password}) {
        edit->set_parent_color(c.window_background());
        edit->set_color(c.editor_background());
        edit->set_border_color(c.editor_flag());
        edit->set_focused_border_color(c.sheet_card_selected_focus_background());
    }
    do_place_controls();
}

void TWordPressAccountForm::do_ppi_changed()
{
    // Font sizes and the picture depend on the scale, so they are set again before the layout.
    do_theme_changed();
}

void TWordPressAccountForm::do_place_controls()
{
    if (!m_btn_login)
        return;
    const int client_width = scale(m_width);
    // Without a picture a 48 by 48 scaled square is reserved, so the title and fields keep their
    // places.
    const QPixmap picture = m_image->pixmap();
    const QSize picture_size =
        picture.isNull() ? QSize(scale(48), scale(48)) : picture.deviceIndependentSize().toSize();
    m_image->setGeometry(scale(30), real_top() + scale(25), picture_size.width(), picture_size.height());
    const QRect pic = m_image->geometry();
    const QSize title_size = m_lbl_title1->sizeHint();
    // QRect::right() is left plus width minus 1, hence the + 1 here and below. The title's bottom
    // edge lands on the picture's middle.
    m_lbl_title1->setGeometry(pic.right() + 1 + scale(15),
                              pic.top() + pic.height() / 2 - title_size.height(),
                              title_size.width(),
                              title_size.height());
    QLabel *labels[] = {m_lbl_url, m_lbl_username, m_lbl_password};
    TkqRoundRectEdit *edits[] = {m_edt_url, m_edt_username, m_edt_password};
    int widest = 0;
    for (QLabel *label : labels)
        widest = std::max(widest, label->sizeHint().width());
    const int caption_left = scale(30);
    // All fields start right of the widest caption. Unscaled, a widest caption of 80 gives 30 + 80
    // + 10 = 120, and at a client width of 500 the fields are 500 - 120 - 60 = 320 wide; they
    // never go below 60.
    const int edit_left = caption_left + widest + scale(10);
    const int edit_height = scale(30);
    int top = pic.bottom() + 1 + scale(25);
    for (int i = 0; i < 3; ++i) {
        const QSize size = labels[i]->sizeHint();
        labels[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        labels[i]->setGeometry(caption_left, top, widest, edit_height);
        (void)size;
        edits[i]->set_font_size(11);
        edits[i]->setGeometry(edit_left, top, std::max(scale(60), client_width - edit_left - scale(60)), edit_height);
        edits[i]->place_controls();
        top += edit_height + scale(25);
    }
    const QSize size = button_size();
    const int row = m_edt_password->geometry().bottom() + 1 + scale(30);
    // Centres the two buttons and their gap as one group. With buttons 100 wide in 500, left is
    // (500 - 200 - 15) / 2 = 142, and Cancel starts at 142 + 100 + 15 = 257.
    const int left = (client_width - size.width() * 2 - scale(15)) / 2;
    m_btn_login->setGeometry(left, row, size.width(), size.height());
    m_btn_cancel->setGeometry(m_btn_login->geometry().right() + 1 + scale(15), row, size.width(), size.height());
    // The width is fixed by m_width, while the height follows from where the button row ends.
    resize(client_width, m_btn_login->geometry().bottom() + 1 + scale(20));
    update_login();
}

std::optional<TkqWordPressAccountEntry> run_wordpress_account_form(QWidget *parent_form, int init_width,
                                                                   const QString &url, const QString &username,
                                                                   const QString &password)
{
    std::unique_ptr<TWordPressAccountForm> form(
        parent_form ? TkqBaseForm::CreateWithParentForm<TWordPressAccountForm>(parent_form, init_width)
                    : TkqBaseForm::Create<TWordPressAccountForm>(nullptr, init_width));
    // With all three values empty this is skipped, and the layout's own call to update_login sets
    // the button state.
    if (!url.isEmpty() || !username.isEmpty() || !password.isEmpty())
        form->init_with(url, username, password);
    form->theme_changed();
    if (form->exec() != MR_OK)
        return std::nullopt;
    // The values follow the field order of TkqWordPressAccountEntry. Four of them are strings, so
    // a swapped pair would still compile. They are copied before form is destroyed on return.
    return TkqWordPressAccountEntry{
        form->m_url, form->m_title, form->m_username, form->m_password, form->m_comment_open};
}
