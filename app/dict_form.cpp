/*
 * Runs a modal form in which the user ticks spelling dictionaries, and stores the outcome as codes
 * joined by semicolons. One static table fills the list and two hashes that translate between the
 * shown names and the codes. A tick by the user reaches item_checked, which either records the
 * ticked names in m_snapshot or undoes what goes over the limit; m_reverting mutes it while code
 * changes the ticks. The list must exist before a value is set or read, so do_init has to run
 * first.
 */
#include "app/dict_form.h"

#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/themed_controls.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>

#include <memory>

namespace {

// Enforced only in item_checked, as the user ticks; a stored value naming more languages still
// loads with all of them ticked.
constexpr int kDictMaxTicked = 2;

QString dict_ui_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

void dict_set_font(TkqBaseForm *form, QWidget *control, int pt)
{
    QFont font = control->font();
    set_default_ui_font(font);
    font.setPointSize(form->scale_font_size(pt));
    control->setFont(font);
}

} // namespace

const QList<TDictForm::Entry> &TDictForm::entries()
{
    // The order here is the order of the rows and of the codes in the result. Names and codes must
    // each stay unique, since both serve as hash keys and a duplicate would replace the earlier
    // pair.
    static const QList<Entry> list = {
        {"Bahasa Indonesia (Indonesia)", "id_id"},
        {"Bokmål (Norge)", "nb_no"},
        {"Čeština (Česká Republika)", "cs_cz"},
        {"Dansk (Danmark)", "da_dk"},
        {"Deutsch (Deutschland)", "de_de"},
        {"English (Australia)", "en_au"},
        {"English (Canada)", "en_ca"},
        {"English (New Zealand)", "en_nz"},
        {"English (United Kindom)", "en_gb"},
        {"English (United States)", "en_us"},
        {"Español (España)", "es_es"},
        {"Français (France)", "fr_fr"},
        {"Hrvatski (Hrvatska)", "hr_hr"},
        {"Italiano (Italia)", "it_it"},
        {"Magyar (Magyarország)", "hu_hu"},
        {"Nederlands (Nederland)", "nl_nl"},
        {"Polski (Polska)", "pl_pl"},
        {"Português (Brasil)", "pt_br"},
        {"Português (Portugal)", "pt_pt"},
        {"Русский (Россия)", "ru_ru"},
        {"Română (România)", "ro_ro"},
        {"Svenska (Sverige)", "sv_se"},
        {"한국어 (대한민국)", "ko_kr"},
    };
    return list;
}

TDictForm::TDictForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form)
{
    resize(350, 400);
}

TDictForm::~TDictForm()
{
    // A virtual call in a destructor runs this class's own version. It may follow an earlier
    // do_uninit, which the null checks there allow for.
    do_uninit();
}

void TDictForm::do_init()
{
    set_caption(dict_ui_text("menu_dict"));
    m_lbl_hint = new QLabel(dict_ui_text("upto3dict"), this);
    m_lbl_hint->setObjectName(QStringLiteral("lbl_hint"));
    m_lbl_hint->setTextFormat(Qt::PlainText);
    m_lbl_hint->setWordWrap(true);
    m_lbl_hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_shape = new QFrame(this);
    m_shape->setObjectName(QStringLiteral("shape"));
    m_shape->setAutoFillBackground(true);

    m_clb_dict = new TkqCheckListBox(nullptr, this, this);
    m_clb_dict->setFrameShape(QFrame::NoFrame);
    // The list is the frame's sibling, laid over it, so the frame has to stay at the bottom of the
    // stacking order or it could hide the rows.
    m_shape->lower();

    m_done_btn = add_button(dict_ui_text("btn_ok"), true, false);
    m_done_btn->setParent(this);
    m_done_btn->set_modal_result(MR_OK);
    m_done_btn->show();
    m_cancel_btn = add_button(dict_ui_text("btn_cancel"), false, true);
    m_cancel_btn->setParent(this);
    m_cancel_btn->set_modal_result(MR_CANCEL);
    m_cancel_btn->show();

    for (const Entry &e : entries()) {
        // The names hold Cyrillic, Hangul and accented letters and need UTF-8; the codes are plain
        // ASCII.
        const QString name = QString::fromUtf8(e.name);
        const QString code = QString::fromLatin1(e.code);
        m_dict.insert(name, code);
        m_dict_names.insert(code, name);
        m_clb_dict->add_item(name, false);
    }
    m_snapshot.clear();
    // Connected only after the rows are in, so filling the list doesn't run item_checked.
    connect(m_clb_dict, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) { item_checked(item); });
    do_theme_changed();
    do_ppi_changed();
}

void TDictForm::do_uninit()
{
    if (m_done_btn)
        remove_button(m_done_btn);
    if (m_cancel_btn)
        remove_button(m_cancel_btn);
    // With the pointers null, a second call removes nothing and do_ppi_changed returns early.
    m_done_btn = m_cancel_btn = nullptr;
    m_dict.clear();
    m_dict_names.clear();
    m_snapshot.clear();
}

// Walks the rows, not the order of ticking: German ticked after US English still gives
// "de_de;en_us".
QString TDictForm::dictionaries() const
{
    QStringList codes;
    for (int i = 0; i < m_clb_dict->count(); ++i) {
        const QListWidgetItem *item = m_clb_dict->item(i);
        if (item->checkState() == Qt::Checked)
            codes << m_dict.value(item->text());
    }
    return codes.isEmpty() ? QStringLiteral("en_us") : codes.join(QLatin1Char(';'));
}

void TDictForm::set_dictionaries(const QString &value)
{
    const QStringList codes = value.toLower().split(QLatin1Char(';'));
    // Each setCheckState below can emit itemChanged; without the flag, item_checked would
    // overwrite m_snapshot or show the limit message halfway through loading.
    m_reverting = true;
    for (int i = 0; i < m_clb_dict->count(); ++i)
        m_clb_dict->item(i)->setCheckState(Qt::Unchecked);
    m_snapshot.clear();
    for (const QString &raw : codes) {
        // For "EN_US; xx" the lookups are "en_us", which is found, and "xx", which gives an empty
        // name and is skipped. An empty value ticks nothing in the same way.
        const QString name = m_dict_names.value(raw.trimmed());
        if (name.isEmpty())
            continue;
        const QList<QListWidgetItem *> found = m_clb_dict->findItems(name, Qt::MatchExactly);
        for (QListWidgetItem *item : found)
            item->setCheckState(Qt::Checked);
        if (!m_snapshot.contains(name))
            m_snapshot << name;
    }
    m_reverting = false;
}

// Counts the ticks over the whole list instead of relying on the changed item, since itemChanged
// reports other changes to a row as well.
void TDictForm::item_checked(QListWidgetItem *)
{
    if (m_reverting)
        return;
    QStringList ticked;
    for (int i = 0; i < m_clb_dict->count(); ++i) {
        if (m_clb_dict->item(i)->checkState() == Qt::Checked)
            ticked << m_clb_dict->item(i)->text();
    }
    if (ticked.size() <= kDictMaxTicked) {
        m_snapshot = ticked;
        return;
    }
    TkqMsgBoxRequest request;
    request.prompt = dict_ui_text("upto3dict");
    request.caption = dict_ui_text("menu_dict");
    request.parent = this;
    request.buttons = MB_OK;
    request.button_captions = {dict_ui_text("btn_ok")};
    bool checked = false;
    msg_box_ex(request, checked);
    // Back to the last accepted choice.
    m_reverting = true;
    for (int i = 0; i < m_clb_dict->count(); ++i) {
        QListWidgetItem *item = m_clb_dict->item(i);
        if (item->checkState() == Qt::Checked && !m_snapshot.contains(item->text()))
            item->setCheckState(Qt::Unchecked);
    }
    m_reverting = false;
}

void TDictForm::do_theme_changed()
{
    // The list is created after the label and the frame, so once it exists the other two can be
    // used as well.
    if (!m_clb_dict)
        return;
    const TkqColors &c = colors();
    QPalette hint = m_lbl_hint->palette();
    hint.setColor(QPalette::WindowText, kit_qcolor(c.text()));
    m_lbl_hint->setPalette(hint);
    QPalette frame = m_shape->palette();
    frame.setColor(QPalette::Window, kit_qcolor(c.window_background(fixed_theme())));
    m_shape->setPalette(frame);
    // The selector matches the object name given in do_init; renaming the frame there would lose
    // its border.
    m_shape->setStyleSheet(
        QStringLiteral("QFrame#shape { border: 1px solid %1; background: %2; }")
            .arg(kit_qcolor(c.editor_flag()).name(), kit_qcolor(c.window_background(fixed_theme())).name()));
    m_clb_dict->set_color(c.window_background(fixed_theme()));
    QPalette list = m_clb_dict->palette();
    list.setColor(QPalette::Base, kit_qcolor(c.window_background(fixed_theme())));
    list.setColor(QPalette::Text, kit_qcolor(c.text()));
    m_clb_dict->setPalette(list);
}

void TDictForm::do_place_controls()
{
    do_ppi_changed();
}

void TDictForm::do_ppi_changed()
{
    if (!m_clb_dict || !m_done_btn)
        return;
    const int client_width = scale(350);
    if (width() != client_width)
        resize(client_width, height());
    // Fonts come before the geometry, because the wrapped height of the hint depends on them.
    dict_set_font(this, m_lbl_hint, 11);
    dict_set_font(this, m_clb_dict, 11);
    const int left = scale(25);
    const int inner = client_width - scale(50);
    const int hint_height = m_lbl_hint->heightForWidth(inner);
    m_lbl_hint->setGeometry(left, scale(45), inner, hint_height > 0 ? hint_height : m_lbl_hint->sizeHint().height());
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 to reach the first row
    // below it.
    m_shape->setGeometry(left, m_lbl_hint->geometry().bottom() + 1 + scale(10), inner, scale(280));
    const int margin = scale(3);
    m_clb_dict->setGeometry(m_shape->geometry().adjusted(margin, margin, -margin, -margin));
    m_clb_dict->update_scrollbar();
    const int button_width = scale(100);
    const int button_height = button_size().height();
    const int gap = scale(15);
    // Centres the two buttons and their gap as one block. At a scale of 1, (350 - 200 - 15) / 2
    // gives 67, so OK starts at 67 and Cancel at 182.
    const int x = (client_width - 2 * button_width - gap) / 2;
    const int y = m_shape->geometry().bottom() + 1 + scale(20);
    m_done_btn->setGeometry(x, y, button_width, button_height);
    m_cancel_btn->setGeometry(x + button_width + gap, y, button_width, button_height);
    // The height is set last, as it follows from the hint's wrapped height and everything stacked
    // below it.
    resize(client_width, m_done_btn->geometry().bottom() + 1 + scale(20));
}

bool choose_spelling_dictionaries(QWidget *parent_form)
{
    const std::unique_ptr<TDictForm> form(TkqBaseForm::CreateWithParentForm<TDictForm>(parent_form));
    form->set_dictionaries(option().spelling_dict());
    if (form->exec() != MR_OK)
        return false;
    // Reached only on OK, so any other way out leaves the setting untouched. The stored text isn't
    // empty even with no ticks, as dictionaries() then gives "en_us".
    option().set_spelling_dict(form->dictionaries());
    return true;
}

#include "moc_dict_form.cpp"
