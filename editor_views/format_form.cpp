/*
 * Builds a small dialog with a tip line, three check boxes and two buttons, and keeps the ticked
 * states in the database. One table drives both do_init, which loads each state, and store_choice,
 * which writes it back, so an index means the same option in the table, in m_cb and in the
 * getters. The getters read the boxes directly, so they can be called only after do_init has
 * created them.
 */
#include "editor_views/format_form.h"

#include "editor_views/form_fonts.h"
#include "core/lang_res.h"
#include "library/database.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/colors.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QLabel>

const QString kFormatRemoveSpacesKey = QStringLiteral("format_remove_spaces");
const QString kFormatRemoveEmptyLinesKey = QStringLiteral("format_remove_empty_lines");
const QString kFormatInsertEmptyLinesKey = QStringLiteral("format_insert_empty_lines");

namespace format_form_impl {

struct FormatChoice {
    const QString &key;
    bool default_value;
};

// The boxes in their order: caption and stored key are the same text.
const FormatChoice FORMAT_CHOICES[3] = {
    {kFormatRemoveSpacesKey, true},
    {kFormatRemoveEmptyLinesKey, true},
    {kFormatInsertEmptyLinesKey, false},
};

} // namespace format_form_impl

TFormatForm::TFormatForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form) {}

TFormatForm::~TFormatForm()
{
    // A virtual call inside a destructor runs this class's own version, so the buttons are handed
    // back while the members still exist.
    do_uninit();
}

bool TFormatForm::remove_spaces() const
{
    return m_cb[0]->isChecked();
}
bool TFormatForm::remove_empty_lines() const
{
    return m_cb[1]->isChecked();
}
bool TFormatForm::insert_empty_lines() const
{
    return m_cb[2]->isChecked();
}

void TFormatForm::do_init()
{
    using namespace format_form_impl;
    set_caption(lang_res().get(QStringLiteral("format")));
    m_lbl_tip = new QLabel(lang_res().get(QStringLiteral("format_rule")), this);
    m_lbl_tip->setTextFormat(Qt::PlainText);
    for (int i = 0; i < 3; ++i) {
        m_cb[i] = new TkqCheckBox(this, this);
        m_cb[i]->setText(lang_res().get(FORMAT_CHOICES[i].key));
        m_cb[i]->setEnabled(true);
        // Set before the signal is connected, so loading the stored states does not trigger
        // update_done; the single call after the buttons exist covers all three boxes.
        m_cb[i]->setChecked(db().load_info_bool(FORMAT_CHOICES[i].key, FORMAT_CHOICES[i].default_value));
        connect(m_cb[i], &QAbstractButton::toggled, this, [this] { update_done(); });
    }
    m_btn_done = add_button(lang_res().get(QStringLiteral("format")), true, false);
    m_btn_done->setParent(this);
    m_btn_done->set_modal_result(MR_OK);
    // Stored before the dialog closes.
    m_btn_done->OnClick = [this](QObject *) { store_choice(); };
    // Qt hides a widget that gets a new parent, so show() has to follow setParent().
    m_btn_done->show();
    m_btn_cancel = add_button(lang_res().get(QStringLiteral("btn_cancel")), false, true);
    m_btn_cancel->setParent(this);
    m_btn_cancel->set_modal_result(MR_CANCEL);
    m_btn_cancel->show();
    update_done();
    do_theme_changed();
    do_place_controls();
}

void TFormatForm::do_uninit()
{
    // Makes a repeated call harmless, and also a call before do_init. Clearing the pointers below
    // turns later update_done and do_place_controls calls into no-ops.
    if (!m_btn_done)
        return;
    remove_button(m_btn_done);
    remove_button(m_btn_cancel);
    m_btn_done = nullptr;
    m_btn_cancel = nullptr;
}

void TFormatForm::update_done()
{
    // One ticked box is enough: off, off, on enables the button, while all three off disables it.
    if (m_btn_done)
        m_btn_done->setEnabled(m_cb[0]->isChecked() || m_cb[1]->isChecked() || m_cb[2]->isChecked());
}

void TFormatForm::store_choice()
{
    // Runs only from the click on the done button, so cancelling leaves the stored states as they
    // were.
    for (int i = 0; i < 3; ++i)
        db().save_info(format_form_impl::FORMAT_CHOICES[i].key, m_cb[i]->isChecked());
}

void TFormatForm::do_theme_changed()
{
    // Before do_init the label and the boxes are still null.
    if (!m_lbl_tip)
        return;
    const TkqColors &c = colors();
    QPalette pal = m_lbl_tip->palette();
    pal.setColor(QPalette::WindowText, kit_qcolor(c.text()));
    m_lbl_tip->setPalette(pal);
    for (TkqCheckBox *cb : m_cb) {
        cb->set_font_color(c.text());
        cb->set_color(c.window_background());
    }
}

void TFormatForm::do_ppi_changed()
{
    do_place_controls();
}

void TFormatForm::do_place_controls()
{
    using namespace format_form_impl;
    // do_init creates this button after the label and the boxes, so a non-null pointer means those
    // exist too.
    if (!m_btn_done)
        return;
    const int m = scale(30);
    // The font must be set before sizeHint() is read, since the hint depends on it.
    set_dialog_ui_font(m_lbl_tip, scale_font_size(11));
    const QSize tip = m_lbl_tip->sizeHint();
    m_lbl_tip->setGeometry(m, real_top() + scale(25), tip.width(), tip.height());
    // QRect::bottom() is y + height - 1, hence the + 1 here and below. Unscaled, a box at 100 with
    // height 20 ends at 119 and the next one starts at 130.
    int top = m_lbl_tip->geometry().bottom() + 1 + scale(20);
    for (TkqCheckBox *cb : m_cb) {
        set_dialog_ui_font(cb, scale_font_size(11));
        cb->Paint(); // measures the caption
        const int w = std::max(cb->should_width(), cb->sizeHint().width());
        cb->setGeometry(m_lbl_tip->x() + scale(30), top, w, scale(20));
        top = cb->geometry().bottom() + 1 + scale(10);
    }
    // Wide enough for the tip with a margin on both sides: unscaled, a tip of 300 gives 500, one
    // of 480 gives 540.
    const int client_width = std::max(scale(500), tip.width() + 2 * m);
    const QSize size = button_size();
    const int done_width =
        std::max(size.width(), QFontMetrics(m_btn_done->font()).horizontalAdvance(m_btn_done->Caption()) + scale(20));
    const int row = m_cb[2]->geometry().bottom() + 1 + scale(40);
    // Centres both buttons and their gap as one group: unscaled, two buttons of 100 in a width of
    // 500 start at (500 - 100 - 100 - 15) / 2 = 142.
    const int left = (client_width - done_width - size.width() - scale(15)) / 2;
    m_btn_done->setGeometry(left, row, done_width, size.height());
    m_btn_cancel->setGeometry(m_btn_done->geometry().right() + 1 + scale(15), row, size.width(), size.height());
    resize(client_width, m_btn_done->geometry().bottom() + 1 + scale(20));
}
