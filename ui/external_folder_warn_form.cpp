/*
 * Builds and lays out a notice whose OK button stays disabled until a box is ticked. The
 * constructor sets just a provisional size; do_init creates the labels, the box and the button,
 * and the layout and theme methods return early until those exist. Layout runs from top to bottom
 * in do_ppi_changed, each control starting from the bottom of the one before, and the form's
 * height is whatever that adds up to.
 */
#include "ui/external_folder_warn_form.h"

#include "core/fonts.h"
#include "core/lang_res.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/colors.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>

namespace {

const QColor kBulletColor(59, 136, 253);
const QColor kMarkedBackground(255, 255, 0);
// The marked points stay dark on yellow in every theme.
const QColor kMarkedText(0, 0, 0);

QString ui_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

} // namespace

TExternalFolderWarnForm::TExternalFolderWarnForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form)
{
    resize(400, 400);
}

// Virtual calls in a destructor stay within the class, so this runs the do_uninit below.
TExternalFolderWarnForm::~TExternalFolderWarnForm()
{
    do_uninit();
}

// Gives null for an index outside 0-2, and also before do_init has created the labels.
QLabel *TExternalFolderWarnForm::point_label(int index) const
{
    return index >= 0 && index < 3 ? m_points[index] : nullptr;
}

QLabel *TExternalFolderWarnForm::bullet_label(int index) const
{
    return index >= 0 && index < 3 ? m_bullets[index] : nullptr;
}

void TExternalFolderWarnForm::do_init()
{
    set_caption(ui_text("add_folder"));

    m_title = new QLabel(ui_text("add_folder_warn_title"), this);
    m_text = new QLabel(ui_text("add_folder_warn_text"), this);
    const char *point_keys[3] = {"add_folder_warn_text1", "add_folder_warn_text2", "add_folder_warn_text3"};
    for (int i = 0; i < 3; ++i) {
        m_bullets[i] = new QLabel(QStringLiteral("\u2022"), this);
        m_points[i] = new QLabel(ui_text(point_keys[i]), this);
    }
    for (QLabel *label : {m_title, m_text, m_points[0], m_points[1], m_points[2]}) {
        // Plain text keeps Qt from reading markup into a translated string.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    for (QLabel *label : {m_text, m_points[0], m_points[1], m_points[2]})
        label->setWordWrap(true);
    // A label does not paint its palette's Window colour unless told to; without this the yellow
    // set in do_theme_changed would not show on the last two points.
    for (QLabel *label : {m_points[1], m_points[2]})
        label->setAutoFillBackground(true);

    m_tos_cb = new TkqCheckBox(this, this);
    m_tos_cb->setText(ui_text("acknowledged"));
    m_tos_cb->setChecked(false);
    connect(m_tos_cb, &QAbstractButton::clicked, this, [this] { update_agree_button(); });

    m_agree_btn = add_button(ui_text("ai_privacy_btn_title"), true, false);
    // setParent hides a widget, hence the explicit show() below.
    m_agree_btn->setParent(this);
    m_agree_btn->set_modal_result(MR_OK);
    m_agree_btn->show();
    // The box has not been clicked yet, so the button's first, disabled state has to be set by
    // hand.
    update_agree_button();
    do_ppi_changed();
}

void TExternalFolderWarnForm::do_uninit()
{
    // The button is null if do_init never ran.
    if (m_agree_btn)
        remove_button(m_agree_btn);
}

void TExternalFolderWarnForm::keyPressEvent(QKeyEvent *event)
{
    // No Cancel button: Escape does what the caption's close button does.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    TkqBaseForm::keyPressEvent(event);
}

void TExternalFolderWarnForm::update_agree_button()
{
    m_agree_btn->setEnabled(m_tos_cb->isChecked());
}

void TExternalFolderWarnForm::set_font(QWidget *control, int pt, bool bold)
{
    QFont font = control->font();
    set_default_ui_font(font);
    font.setPointSize(scale_font_size(pt));
    font.setBold(bold);
    control->setFont(font);
}

void TExternalFolderWarnForm::do_theme_changed()
{
    // The labels are created together in do_init, so testing one stands for all of them.
    if (!m_title)
        return;
    const TkqColors &c = colors();
    const QColor text = kit_qcolor(c.text());
    for (QLabel *label : {m_title, m_text, m_points[0]}) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, text);
        label->setPalette(pal);
    }
    for (QLabel *label : {m_points[1], m_points[2]}) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, kMarkedText);
        pal.setColor(QPalette::Window, kMarkedBackground);
        label->setPalette(pal);
    }
    for (QLabel *bullet : m_bullets) {
        QPalette pal = bullet->palette();
        pal.setColor(QPalette::WindowText, kBulletColor);
        bullet->setPalette(pal);
    }
    m_tos_cb->set_font_color(c.text());
    m_tos_cb->set_color(c.window_background(fixed_theme()));
}

void TExternalFolderWarnForm::do_place_controls()
{
    do_ppi_changed();
}

int TExternalFolderWarnForm::place_wrapped(QLabel *label, int left, int top)
{
    const int w = width() - left - scale(30);
    const int h = label->heightForWidth(w);
    // heightForWidth can give -1 when a label has no width-dependent height; the size hint then
    // takes its place.
    label->setGeometry(left, top, w, h > 0 ? h : label->sizeHint().height());
    // QRect::bottom() is the last row inside, so 1 is added: a label at 100 that is 40 high has
    // bottom 139, and the next free row is 140.
    return label->geometry().bottom() + 1;
}

void TExternalFolderWarnForm::do_ppi_changed()
{
    if (!m_agree_btn)
        return;
    // The width first: the wrapped labels' heights depend on it.
    const int client_width = scale(400);
    // The height is kept for now and set at the end, once the wrapped text has been measured.
    if (width() != client_width)
        resize(client_width, height());

    set_font(m_title, 14, true);
    set_font(m_text, 11);
    for (int i = 0; i < 3; ++i) {
        set_font(m_bullets[i], 11);
        set_font(m_points[i], 11);
    }
    set_font(m_tos_cb, 11);
    set_font(m_agree_btn, 11);

    const int left = scale(30);
    m_title->setGeometry(left, real_top() + scale(20), client_width - 2 * left, m_title->sizeHint().height());
    int y = m_title->geometry().bottom() + 1;
    y = place_wrapped(m_text, left, y + scale(20));
    int gap = scale(20);
    for (int i = 0; i < 3; ++i) {
        QLabel *bullet = m_bullets[i];
        bullet->resize(bullet->sizeHint());
        bullet->move(left, y + gap);
        // The text starts after its bullet and wraps within what is left. Unscaled, a bullet 6
        // wide puts it at 30 + 6 + 5 = 41, with a width of 400 - 41 - 30 = 329.
        y = place_wrapped(m_points[i], left + bullet->width() + scale(5), y + gap);
        gap = scale(10);
    }

    // The box is as wide as its mark and caption, centred.
    m_tos_cb->Paint();
    // A long translation is capped at the space between the margins, 340 unscaled.
    const int cb_width = std::min(m_tos_cb->should_width(), client_width - 2 * left);
    m_tos_cb->setGeometry((client_width - cb_width) / 2, y + scale(30), cb_width, scale(17));
    y = m_tos_cb->geometry().bottom() + 1;

    m_agree_btn->set_round_corner(scale(6));
    m_agree_btn->setGeometry((client_width - scale(180)) / 2, y + scale(30), scale(180), scale(35));
    y = m_agree_btn->geometry().bottom() + 1;

    resize(client_width, y + scale(30));
}
