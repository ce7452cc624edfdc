/*
 * Builds the update offer, the up-to-date notice and the about dialog in code, and runs them
 * modally for the main window. Each dialog makes its controls in do_init and ends that step with
 * do_ppi_changed, the one place that computes the layout; do_place_controls leads there too.
 * Layout runs from top to bottom and takes the form's height from what was placed last. The two
 * update dialogs share their upper part through a base class, and their check box is read after
 * the modal loop to become the autoupdate setting.
 */
#include "app/update_dialogs.h"

#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/system_info.h"
#include "core/url_opener.h"
#include "core/window_message.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>

#include <memory>

namespace {

QString update_ui_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// Plain text format keeps Qt from reading markup into a text that happens to contain tags.
QLabel *update_make_label(QWidget *form, const char *name)
{
    auto *label = new QLabel(form);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Starts from the control's present font and sets bold either way, so a repeated layout gives the
// same result instead of adding to the last one.
void update_set_font(TkqBaseForm *form, QWidget *control, int pt, bool bold = false)
{
    QFont font = control->font();
    set_default_ui_font(font);
    font.setPointSize(form->scale_font_size(pt));
    font.setBold(bold);
    control->setFont(font);
}

// Changes only the colour role QLabel draws its text with; the rest of the label's palette stays.
void update_set_text_color(QLabel *label, TColor color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, kit_qcolor(color));
    label->setPalette(pal);
}

// The program's logo, light on dark in dark themes.
void update_load_logo(TkqBaseForm *form, QLabel *picture)
{
    register_image_resources();
    const QString name = colors().is_dark() ? QStringLiteral("about_logo_w") : QStringLiteral("about_logo");
    const QPixmap pixmap = TkqImages::load_image(name, form, true);
    picture->setPixmap(pixmap);
    // Without a picture the label still takes a square of 64 scaled units, so the texts placed
    // beside or below it keep their positions. Otherwise the size is in device-independent pixels:
    // a pixmap 128 wide at a ratio of 2 counts as 64.
    const QSize size =
        pixmap.isNull() ? QSize(form->scale(64), form->scale(64)) : (pixmap.deviceIndependentSize().toSize());
    picture->resize(size);
}

// Qt reports the main Return key and the keypad's Enter as different keys.
bool update_is_enter(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

// --- The shared part of the two update dialogs ---

TkqUpdateNoticeForm::TkqUpdateNoticeForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form)
{
    resize(400, 200);
}

bool TkqUpdateNoticeForm::get_check_update() const
{
    // Answers false before init_notice and after uninit_notice, so the choice has to be read while
    // the box exists.
    return m_checkupdate && m_checkupdate->isChecked();
}

// The box starts from the current setting, so closing the dialog untouched writes the same value
// back. The language texts are applied last, when the controls are made and named.
void TkqUpdateNoticeForm::init_notice()
{
    m_image = update_make_label(this, "Image1");
    m_title = update_make_label(this, "txt_name");
    m_hint = update_make_label(this, "lbl_updatehint");
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_checkupdate = new TkqCheckBox(this, this);
    m_checkupdate->setObjectName(QStringLiteral("cb_checkupdate"));
    m_checkupdate->setText(update_ui_text("TUpdateForm_cb_checkupdate_Caption"));
    m_checkupdate->setChecked(option().autoupdate());
    lang_res().apply_on_form(this);
}

// Only the box is deleted here; the labels are children of the form and go with it. The cleared
// pointer makes a second call harmless, which matters because the destructors run this step again.
void TkqUpdateNoticeForm::uninit_notice()
{
    delete m_checkupdate;
    m_checkupdate = nullptr;
}

void TkqUpdateNoticeForm::do_theme_changed()
{
    // A theme change may arrive before do_init has made the controls.
    if (!m_title)
        return;
    const TColor text = colors().text();
    update_set_text_color(m_title, text);
    update_set_text_color(m_hint, text);
    m_checkupdate->set_font_color(text);
    m_checkupdate->set_color(colors().window_background(fixed_theme()));
    update_load_logo(this, m_image);
}

// Returns the first free row under the check box, from which the derived forms go on. At scale 1 a
// logo 64 wide at 25 ends in column 88, so the texts start at 88 + 1 + 30 = 119 and the title is
// 400 - 119 - 20 = 261 wide.
int TkqUpdateNoticeForm::place_notice()
{
    const int client_width = scale(400);
    if (width() != client_width)
        resize(client_width, height());
    // Fonts come before any geometry, since the size hints and the wrapped height below depend on
    // them.
    update_set_font(this, m_title, 12);
    update_set_font(this, m_hint, 10);
    update_set_font(this, m_checkupdate, 10);
    update_load_logo(this, m_image);

    m_image->move(scale(25), scale(45));
    const int left = m_image->geometry().right() + 1 + scale(30);
    m_title->setGeometry(left, scale(50), client_width - left - scale(20), m_title->sizeHint().height());
    const int hint_width = client_width - left - scale(20);
    // The wrapped hint grows with its text, and the box below moves down with it. Qt answers -1
    // where height does not depend on width, hence the fallback to the size hint.
    const int hint_height = m_hint->heightForWidth(hint_width);
    m_hint->setGeometry(left,
                        m_title->geometry().bottom() + 1 + scale(15),
                        hint_width,
                        hint_height > 0 ? hint_height : m_hint->sizeHint().height());
    m_checkupdate->Paint();
    m_checkupdate->setGeometry(
        left, m_hint->geometry().bottom() + 1 + scale(25), client_width - left - scale(4), scale(17));
    return m_checkupdate->geometry().bottom() + 1;
}

// --- The offer of a newer build ---

TUpdateForm::TUpdateForm(QWidget *owner, QWidget *parent_form) : TkqUpdateNoticeForm(owner, parent_form) {}

// Cleanup is called here because the base destructors can no longer reach this class's override;
// the base part that remove_button needs is still alive at this point.
TUpdateForm::~TUpdateForm()
{
    do_uninit();
}

void TUpdateForm::do_init()
{
    m_btn_ok = add_button(update_ui_text("TUpdateForm_btn_ok_Caption"), true, false);
    m_btn_ok->setParent(this);
    // This result is what show_update_offer acts on; any other leaves the browser closed.
    m_btn_ok->set_modal_result(MR_OK);
    m_btn_ok->show();
    m_btn_cancel = add_button(update_ui_text("btn_cancel"), false, true);
    m_btn_cancel->setParent(this);
    m_btn_cancel->set_modal_result(MR_CANCEL);
    m_btn_cancel->show();
    init_notice();
    set_caption(update_ui_text("TUpdateForm_txt_name_Caption"));
    // Layout comes last: it returns at once unless both the buttons and the check box exist.
    do_ppi_changed();
}

void TUpdateForm::do_uninit()
{
    // The checks and the clearing below allow this to run once on its own and again from the
    // destructor.
    if (m_btn_ok)
        remove_button(m_btn_ok);
    if (m_btn_cancel)
        remove_button(m_btn_cancel);
    m_btn_ok = m_btn_cancel = nullptr;
    uninit_notice();
}

void TUpdateForm::do_place_controls()
{
    do_ppi_changed();
}

void TUpdateForm::do_ppi_changed()
{
    if (!m_btn_ok || !check_box())
        return;
    const int y = place_notice() + scale(30);
    const QSize size = button_size();
    const int gap = scale(15);
    // Centres the pair with its gap: in a width of 400, two buttons of 100 and a gap of 15 leave
    // 185, so the first starts at 92 and the second at 207.
    const int left = (width() - 2 * size.width() - gap) / 2;
    m_btn_ok->setGeometry(left, y, size.width(), size.height());
    m_btn_cancel->setGeometry(left + size.width() + gap, y, size.width(), size.height());
    resize(width(), m_btn_ok->geometry().bottom() + 1 + scale(20));
}

// --- The notice that the program is current ---

TUpToDateForm::TUpToDateForm(QWidget *owner, QWidget *parent_form) : TkqUpdateNoticeForm(owner, parent_form) {}

TUpToDateForm::~TUpToDateForm()
{
    do_uninit();
}

void TUpToDateForm::do_init()
{
    init_notice();
    set_caption(update_ui_text("menu_check_for_updates"));
    do_ppi_changed();
}

void TUpToDateForm::do_uninit()
{
    uninit_notice();
}

void TUpToDateForm::do_place_controls()
{
    do_ppi_changed();
}

void TUpToDateForm::do_ppi_changed()
{
    if (!check_box())
        return;
    resize(width(), place_notice() + scale(50));
}

void TUpToDateForm::keyPressEvent(QKeyEvent *event)
{
    // No Cancel button to click: Escape itself closes the notice.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // Escape does not discard the tick: show_up_to_date stores the box whatever the result is.
        done(MR_CANCEL);
        return;
    }
    TkqUpdateNoticeForm::keyPressEvent(event);
}

// --- About ---

TAboutForm::TAboutForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form)
{
    resize(400, 300);
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::do_init()
{
    m_image = update_make_label(this, "Image1");
    m_name = update_make_label(this, "txt_name");
    m_version = update_make_label(this, "txt_version");
    m_copyright = update_make_label(this, "txt_copyright");
    m_copyright2 = update_make_label(this, "txt_copyright2");
    lang_res().apply_on_form(this);
    set_caption(update_ui_text("about"));
    // Name and version are set after the language texts, so those cannot overwrite them.
    m_name->setText(QStringLiteral("Nivra"));
    m_version->setText(update_ui_text("version") + QLatin1Char(' ') +
                       file_product_version(QCoreApplication::applicationFilePath()));
    // Centring works because the layout gives each text label the full width of the form.
    for (QLabel *label : {m_image, m_name, m_version, m_copyright, m_copyright2})
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    do_ppi_changed();
}

void TAboutForm::do_theme_changed()
{
    if (!m_name)
        return;
    update_set_text_color(m_name, colors().text());
    for (QLabel *label : {m_version, m_copyright, m_copyright2})
        update_set_text_color(label, colors().gray_text());
    update_load_logo(this, m_image);
}

void TAboutForm::do_place_controls()
{
    do_ppi_changed();
}

void TAboutForm::do_ppi_changed()
{
    if (!m_name)
        return;
    const int client_width = scale(400);
    if (width() != client_width)
        resize(client_width, height());
    update_set_font(this, m_name, 12, true);
    for (QLabel *label : {m_version, m_copyright, m_copyright2})
        update_set_font(this, label, 9);
    update_load_logo(this, m_image);
    m_image->move((client_width - m_image->width()) / 2, scale(50));
    int y = m_image->geometry().bottom() + 1;
    // Puts a label the given gap below the previous one and moves y to the first row under it. At
    // scale 1 a logo 64 high at 50 leaves y at 114, so the name goes to 134; if it is 20 high, y
    // becomes 154 and the version goes to 159.
    const auto place = [&](QLabel *label, int gap) {
        label->setGeometry(0, y + scale(gap), client_width, label->sizeHint().height());
        y = label->geometry().bottom() + 1;
    };
    place(m_name, 20);
    place(m_version, 5);
    place(m_copyright, 40);
    place(m_copyright2, 5);
    resize(client_width, y + scale(20));
}

void TAboutForm::keyPressEvent(QKeyEvent *event)
{
    // With no button on this form, the keys close it themselves; other keys go on to the base
    // form.
    if (event->key() == Qt::Key_Escape || update_is_enter(event)) {
        event->accept();
        done(MR_OK);
        return;
    }
    TkqBaseForm::keyPressEvent(event);
}

// --- What the main window runs ---

QString update_download_url()
{
    return web_origin() + QStringLiteral("/download");
}

int show_update_offer(QWidget *main_window)
{
    // The pointer owns the form although it has a parent, so it is gone on return and does not
    // pile up under the main window; it lives long enough for the box to be read after exec.
    const std::unique_ptr<TUpdateForm> form(TkqBaseForm::CreateWithParentForm<TUpdateForm>(main_window));
    const int result = form->exec();
    if (result == MR_OK) {
        // The browser comes up over a window that no longer fills the screen.
        if (send_window_message(main_window, MSG_GET_FULLSCREEN) == 1)
            post_window_message(main_window, MSG_TOGGLE_FULLSCREEN);
        open_url(update_download_url());
    }
    option().set_autoupdate(form->get_check_update());
    return result;
}

int show_up_to_date(QWidget *main_window)
{
    const std::unique_ptr<TUpToDateForm> form(TkqBaseForm::CreateWithParentForm<TUpToDateForm>(main_window));
    const int result = form->exec();
    option().set_autoupdate(form->get_check_update());
    return result;
}

int show_about(QWidget *main_window)
{
    const std::unique_ptr<TAboutForm> form(TkqBaseForm::CreateWithParentForm<TAboutForm>(main_window));
    return form->exec();
}

#include "moc_update_dialogs.cpp"
