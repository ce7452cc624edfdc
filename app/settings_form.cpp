/*
 * Builds the preferences dialog: a panel of page buttons on the left and a scroll area holding one
 * widget per page. do_init() creates the frame and do_ppi_changed() leads to place_pages(), whose
 * init_page functions shown here create their controls on the first run and move or refill them on
 * later runs. Edits go straight to option(), and option messages come back through event() to
 * refresh the controls. m_self_changing is set while controls are refilled, so that handlers
 * testing it do not write the same values back. Value boxes and number fields live in keyed maps
 * whose entries are captured by pointer in callbacks, so an entry must stay in place as long as
 * the dialog lives. done() commits numbers still being typed and requests an upload if a change
 * was marked for syncing.
 */
#include "app/settings_form.h"

#include "app/settings_controls.h"
#include "core/api_scheduler.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/modal_keys.h"
#include "core/options.h"
#include "core/threads.h"
#include "service/views/service_view.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/input_form.h"
#include "ui/menus.h"
#include "ui/panels.h"
#include "ui/themed_controls.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtGui/QScreen>

#include <algorithm>

namespace {

// While this is empty, font_item_chosen() falls back to settings_dialog_font_choice(). It is
// shared by all settings dialogs, not held per instance.
TkqSettingsFontChooser g_settings_font_chooser;

QString settings_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// One page of the dialog: text_key names both the button caption and the page title, picture the
// button image without its dark-theme suffix.
struct TkqSettingsPageDef {
    int id;
    const char *text_key;
    const char *picture;
};

// The order here is the order of the buttons and also the index into m_page_buttons, m_pages and
// m_titles. An id is not an index: id 8 sits at index 7, and id 7 has no entry, so page_index(7)
// gives -1.
constexpr TkqSettingsPageDef kSettingsPages[] = {
    {0, "settings_general", "settings_general"},
    {1, "settings_adv", "settings_adv"},
    {2, "settings_theme", "settings_theme"},
    {3, "settings_space", "settings_space"},
    {4, "settings_privacy", "settings_privacy"},
    {5, "settings_publishing", "settings_pub"},
    {6, "connections_title", "settings_connections"},
    {8, "settings_account", "settings_account"},
};

// Counted in UTF-16 units, as settings_cut_text() counts, so a character outside the basic plane
// uses up two.
constexpr int kSettingsFooterMax = 128;

// Only the family of the chosen font is returned; size and style picked in the dialog are dropped.
// Cancelling gives no value, which the caller takes as "leave the setting alone".
std::optional<QString> settings_dialog_font_choice(QWidget *parent, const QFont &current)
{
    QFontDialog dialog(current, parent);
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    if (exec_modal(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedFont().family();
}

} // namespace

// Replaces the dialog used for "custom font"; passing an empty chooser brings the QFontDialog
// back.
void set_settings_font_chooser(TkqSettingsFontChooser chooser)
{
    g_settings_font_chooser = std::move(chooser);
}

// The order is the order of the entries in the font menu. build_font_menu() leaves out names that
// are not installed, except "Lora", so being in this list does not mean a font is available.
const QStringList &settings_builtin_fonts()
{
    static const QStringList names = {
        QStringLiteral("Lora"),
        QStringLiteral("Synonym"),
        QStringLiteral("Open Sans"),
        QStringLiteral("Nunito"),
        QStringLiteral("Merriweather"),
        QStringLiteral("Oxygen"),
        QStringLiteral("Inter"),
        QStringLiteral("Calibri"),
        QStringLiteral("Source Code Pro"),
    };
    return names;
}

TSettingsForm::TSettingsForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form) {}

TSettingsForm::~TSettingsForm()
{
    // Does nothing if the dialog was already taken down, because m_destroying is set by the first
    // call.
    do_uninit();
}

// ---- Construction ----

void TSettingsForm::do_init()
{
    // The order matters: place_pages() returns at once while m_pages is empty, so buttons, pages
    // and the service view have to exist before do_ppi_changed() lays them out.
    set_caption(settings_text("preferences"));
    m_left_panel = new TkqGradientPanel(this, this);
    if (caption_label()) {
        caption_label()->setParent(m_left_panel);
        caption_label()->show();
    }
    for (const TkqSettingsPageDef &def : kSettingsPages) {
        auto *button = new TkqPageButton(settings_text(def.text_key), this);
        button->setParent(m_left_panel);
        button->show();
        // active_page() reads the page id back from this property.
        button->setProperty("tag", def.id);
        const int id = def.id;
        button->OnClick = [this, id](QObject *) { set_page(id); };
        m_page_buttons.append(button);
        auto *page = new QWidget(page_holder());
        page->setAutoFillBackground(false);
        page->hide();
        m_pages.append(page);
        QLabel *title = create_label(settings_text(def.text_key), page);
        m_titles.append(title);
    }
    // The service view fills page 6 and does its own layout; place_pages() only passes on
    // geometry, theme and scale changes.
    m_service_view = TkqBaseView::Create<TkqServiceView>(page_of(6), this);
    m_service_view->setGeometry(page_of(6)->rect());
    do_ppi_changed();
    // Comes after the layout, since set_page() sizes the scrolled area from the positions of the
    // page's controls. Until here all pages are hidden and the scrolled area has no content height
    // to go by.
    set_page(0);
}

void TSettingsForm::do_uninit()
{
    if (m_destroying)
        return;
    // Set before anything is released: event(), place_pages(), do_theme_changed() and the delayed
    // popup test this flag and back out.
    m_destroying = true;
    // Nothing queued may run into a freed dialog.
    for (auto &entry : m_boxes) {
        if (entry.second.popup)
            delay().cancel(entry.second.popup);
        if (entry.second.reset)
            delay().cancel(entry.second.reset);
        // The registered callback captures this dialog and a pointer into m_boxes, so it must not
        // outlive either.
        if (entry.second.menu)
            menu_utils().unreigster_menu_callback(entry.second.menu);
    }
    // Deleted while the form and its members still exist. The null pointer then makes the later
    // checks for the view skip it.
    delete m_service_view;
    m_service_view = nullptr;
}

// ---- Factories ----

void TSettingsForm::apply_label_font(QLabel *label, int pt)
{
    // Starts from the label's own font and replaces family and size. It is applied again on layout
    // for the page titles, because the scaled point size can change with the screen.
    QFont font = label->font();
    set_default_ui_font(font);
    font.setPointSize(scale_font_size(pt));
    label->setFont(font);
}

QLabel *TSettingsForm::create_label(const QString &text, QWidget *page)
{
    auto *label = new QLabel(text, page);
    // Labels also show user text such as the export footer; as plain text, a footer like
    // "<b>x</b>" appears literally instead of being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    apply_label_font(label, 11);
    // do_theme_changed() recolours labels through this list, so a label created outside this
    // function keeps its old colour.
    m_labels.append(label);
    return label;
}

QLineEdit *TSettingsForm::create_edit(QWidget *page)
{
    auto *edit = new QLineEdit(page);
    // The visible frame is a TkqSettingsShape placed behind the edit by place_number(), so the
    // edit must not draw one of its own.
    edit->setFrame(false);
    QFont font = edit->font();
    set_default_ui_font(font);
    edit->setFont(font);
    m_edits.append(edit);
    return edit;
}

TkqCheckBox *TSettingsForm::create_check_box(const QString &caption, QWidget *page)
{
    auto *box = new TkqCheckBox(page, this);
    box->setText(caption);
    QFont font = box->font();
    set_default_ui_font(font);
    box->setFont(font);
    // This list serves recolouring; lookup by key goes through m_checks, which the page code fills
    // itself.
    m_checkboxes.append(box);
    return box;
}

TkqSettingsShape *TSettingsForm::create_shape(QWidget *page)
{
    auto *shape = new TkqSettingsShape(page);
    m_shapes.append(shape);
    return shape;
}

// ---- Pages ----

int TSettingsForm::page_index(int id) const
{
    // Turns a page id into the shared index of the page lists, or -1 for an unknown id, which the
    // page getters turn into a null pointer.
    for (int i = 0; i < int(std::size(kSettingsPages)); ++i) {
        if (kSettingsPages[i].id == id)
            return i;
    }
    return -1;
}

// Creates the scroll area on the first call, which comes from do_init() when it makes the first
// page. The returned widget is the parent of all pages.
QWidget *TSettingsForm::page_holder()
{
    if (!m_page_scroller) {
        // The pages keep their full height; a screen shorter than the dialog
        // scrolls them instead of cutting their last rows off.
        m_page_scroller = new QScrollArea(this);
        m_page_scroller->setFrameShape(QFrame::NoFrame);
        m_page_scroller->setAutoFillBackground(false);
        m_page_scroller->viewport()->setAutoFillBackground(false);
        // Made without a parent because setWidget() below hands it to the scroll area, which then
        // owns and deletes it.
        auto *holder = new QWidget();
        holder->setAutoFillBackground(false);
        m_page_scroller->setWidget(holder);
        // The holder's size is set by hand in place_pages() and fit_page_holder(); with automatic
        // resizing the scroll area would override that height.
        m_page_scroller->setWidgetResizable(false);
        m_page_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Drawn in the theme's colours over the platform's bar.
        m_page_bar = new TkqWinCtrlScrollBar(m_page_scroller, this, this);
    }
    return m_page_scroller->widget();
}

QWidget *TSettingsForm::page_panel(int id) const
{
    const int index = page_index(id);
    return index >= 0 && index < m_pages.size() ? m_pages[index] : nullptr;
}

TkqPageButton *TSettingsForm::page_button(int id) const
{
    const int index = page_index(id);
    return index >= 0 && index < m_page_buttons.size() ? m_page_buttons[index] : nullptr;
}

QLabel *TSettingsForm::page_title(int id) const
{
    const int index = page_index(id);
    return index >= 0 && index < m_titles.size() ? m_titles[index] : nullptr;
}

// Gives the id, not the index, of the selected button, or -1 when none is selected, for instance
// after set_page() was called with an unknown id.
int TSettingsForm::active_page() const
{
    for (TkqPageButton *button : m_page_buttons) {
        if (button->selected())
            return button->property("tag").toInt();
    }
    return -1;
}

// Selecting by comparison in one loop leaves at most one page shown. An id missing from
// kSettingsPages hides all of them.
void TSettingsForm::set_page(int id)
{
    for (int i = 0; i < m_page_buttons.size(); ++i) {
        const bool on = kSettingsPages[i].id == id;
        m_page_buttons[i]->set_selected(on);
        m_pages[i]->setVisible(on);
    }
    // Must follow the loop, because the height is taken from the page that is no longer hidden.
    fit_page_holder();
    // Every page starts at its top, whatever the last one was scrolled to.
    if (m_page_scroller)
        m_page_scroller->verticalScrollBar()->setValue(0);
}

// The pages scroll only as far as the shown page's last row and a margin
// below it: a short page does not scroll into blank space on a low screen.
void TSettingsForm::fit_page_holder()
{
    if (!m_page_scroller || m_pages.isEmpty())
        return;
    QWidget *holder = page_holder();
    int needed = 0;
    // Tests isHidden() and not isVisible(): before the dialog itself is on screen isVisible() is
    // false for every page, while isHidden() already tells which one was chosen.
    for (QWidget *page : std::as_const(m_pages))
        if (!page->isHidden())
            needed = page->childrenRect().bottom() + 1 + m_p30;
    const int full = m_pages.first()->height();
    // At least the visible height, at most the full page height. With 600 visible and 789 full, a
    // page needing 500 gives 600 and does not scroll, while one needing 760 gives 760 and scrolls
    // by 160.
    const int height = std::max(m_page_scroller->height(), std::min(needed, full));
    if (holder->height() != height)
        holder->resize(holder->width(), height);
}

// The x position that divides a page into captions on the left and controls on the right, as a
// fraction of the page's width, so it moves when a small screen narrows the page.
int TSettingsForm::value_line(QWidget *page, double fraction) const
{
    return int(page->width() * fraction);
}

// Right-aligns the caption so that it ends 5 scaled pixels before the value line. The controls
// start 10 after that line, which leaves a gap of 15 between them.
void TSettingsForm::place_caption(QLabel *caption, QWidget *page, int top)
{
    caption->adjustSize();
    caption->move(value_line(page) - scale(5) - caption->width(), top);
}

QLabel *TSettingsForm::caption(const QString &key, QWidget *page)
{
    // A reference into the map, so the assignment below stores the new label. Later layouts get
    // the same label back. The key is also the text key, and a second page asking for the same key
    // would get the label that sits on the first page.
    QLabel *&label = m_captions[key];
    if (!label)
        label = create_label(lang_res().get(key) + QLatin1Char(':'), page);
    return label;
}

// Places the button by its right edge and vertical centre. A negative extra_width trims it: with a
// standard width of 100, a needed width of 130 and -20, the button becomes 110 wide.
void TSettingsForm::place_button(TkqButton *button, QWidget *page, int right, int centre_y, int extra_width)
{
    const QSize size = button_size();
    const int width = std::max(size.width(), button->should_width()) + extra_width;
    button->setGeometry(right - width, centre_y - size.height() / 2, width, size.height());
}

bool TSettingsForm::eventFilter(QObject *watched, QEvent *event)
{
    // Only the value label and the arrow of a value box carry the "settings_box" property. They
    // lie over the frame, so a press on them would not reach its OnPress; it is handled here and
    // consumed.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        const QString key = watched->property("settings_box").toString();
        if (!key.isEmpty()) {
            if (TkqSettingsValueBox *box = value_box(key))
                value_box_pressed(*box);
            return true;
        }
    }
    return TkqBaseForm::eventFilter(watched, event);
}

// The paddings are computed first because place_pages() and the page functions read them.
// do_init() calls this too, so they are set before the first layout.
void TSettingsForm::do_ppi_changed()
{
    m_p5 = scale(5);
    m_p10 = scale(10);
    m_p20 = scale(20);
    m_p30 = scale(30);
    m_p40 = scale(40);
    m_p60 = scale(60);
    place_pages(true);
}

// Lays out and refills all pages. With resize the dialog, the panel and the scroll area get new
// sizes; without it, as after a theme change, sizes stay and only pictures, colours and page
// contents are renewed.
void TSettingsForm::place_pages(bool resize)
{
    if (m_pages.isEmpty() || m_destroying)
        return;
    const TkqColors &c = colors();
    if (resize) {
        ++m_layout_count;
        // Never larger than the work area of its screen (a small or scaled
        // screen); the pages then scroll, and narrower pages lay out by
        // their own width.
        QSize size(scale(1068), scale(820));
        // An empty work area is ignored, since bounding to it would shrink the dialog to nothing.
        if (const QScreen *sc = screen(); sc && !sc->availableGeometry().isEmpty())
            size = size.boundedTo(sc->availableGeometry().size());
        this->resize(size);
        m_left_panel->setGeometry(0, 0, scale(200), height());
    }
    int top = scale(70);
    for (int i = 0; i < m_page_buttons.size(); ++i) {
        TkqPageButton *button = m_page_buttons[i];
        QString picture = QString::fromLatin1(kSettingsPages[i].picture);
        // Dark themes use a second set of button pictures named with this suffix, which is why
        // pictures are reloaded on each theme change.
        if (c.is_dark())
            picture += QStringLiteral("_w");
        button->set_image(TkqImages::load_image(picture, this, true));
        if (resize) {
            button->setGeometry(0, top, m_left_panel->width(), scale(49));
            QFont font = button->font();
            set_default_ui_font(font);
            font.setPointSize(scale_font_size(12));
            button->setFont(font);
        }
        button->set_font_color(c.text());
        button->set_color(c.settings_gradient_panel_button_background());
        button->set_sel_color(c.settings_gradient_panel_button_sel_background());
        button->set_bar_color(c.settings_gradient_panel_button_sel_bar());
        // Buttons stack by their real height: with scale() at 1:1 they start at 70, 119, 168 and
        // so on.
        top += button->height();
    }
    if (resize) {
        // The form draws its own one-pixel border here.
        const int left = m_left_panel->width();
        const int shown_h = height() - m_p30 - scale(1);
        // The height comes from the full design size and not from height(), so pages keep all
        // their rows when the dialog is cut to a small screen. At 1:1 a page is 867 by 789; on a
        // work area 700 high only 669 of that show, so the width also gives up room for the scroll
        // bar.
        QSize page_size(width() - left - scale(1), scale(820) - m_p30 - scale(1));
        // Only a vertical scroll bar, and room for it beside the pages.
        if (page_size.height() > shown_h)
            page_size.rwidth() -= m_page_scroller->verticalScrollBar()->sizeHint().width();
        page_holder()->resize(page_size);
        for (QWidget *page : m_pages)
            page->setGeometry(QRect(QPoint(0, 0), page_size));
        m_page_scroller->setGeometry(left, m_p30, width() - left - scale(1), shown_h);
    }
    if (m_page_bar) {
        m_page_bar->set_color(c.window_background());
        m_page_bar->update_position();
    }
    // Held through all page functions so that a number handler triggered by refilling does not
    // write to the settings.
    m_self_changing = true;
    // Titles come first because the general and advanced pages start their first row 30 scaled
    // pixels below the bottom of the title.
    for (int i = 0; i < m_titles.size(); ++i) {
        apply_label_font(m_titles[i], 20);
        m_titles[i]->adjustSize();
        m_titles[i]->move(m_p40, m_p10);
    }
    init_page_general();
    init_page_adv();
    init_page_theme();
    init_page_space();
    init_page_privacy();
    init_page_pub();
    init_page_account();
    if (m_service_view) {
        m_service_view->setGeometry(page_of(6)->rect());
        m_service_view->theme_changed();
        m_service_view->ppi_changed();
        m_service_view->place_controls();
    }
    m_self_changing = false;
    if (resize)
        fit_page_holder();
}

void TSettingsForm::do_theme_changed()
{
    // A theme change can arrive before do_init() has made the panel; there is nothing to colour
    // yet then.
    if (m_destroying || !m_left_panel)
        return;
    const TkqColors &c = colors();
    m_left_panel->update_color(c.settings_gradient_panel_from(), c.settings_gradient_panel_to());
    for (QLineEdit *edit : std::as_const(m_edits)) {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Text, kit_qcolor(c.text()));
        palette.setColor(QPalette::Base, kit_qcolor(c.editor_background()));
        edit->setPalette(palette);
    }
    for (QLabel *label : std::as_const(m_labels)) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, kit_qcolor(c.text()));
        label->setPalette(palette);
    }
    // These two labels are also in m_labels and were just given the normal text colour, so the
    // gray must be applied after that loop. They are null until their pages have been built.
    for (QLabel *label : {m_lbl_char, m_lbl_wordpermin}) {
        if (label) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, kit_qcolor(c.gray_text()));
            label->setPalette(palette);
        }
    }
    for (TkqSettingsShape *shape : std::as_const(m_shapes))
        shape->set_colors(c.editor_background(), c.editor_flag());
    for (auto &entry : m_numbers)
        entry.second.updown->set_arrow_color(c.gray_text());
    for (TkqCheckBox *box : std::as_const(m_checkboxes)) {
        box->set_color(c.window_background());
        box->set_font_color(c.text());
    }
    for (auto &entry : m_boxes) {
        if (entry.second.menu)
            menu_utils().init_menu(entry.second.menu);
    }
    // Repositions without resizing, which also reloads the light or dark pictures.
    place_pages(false);
}

void TSettingsForm::showEvent(QShowEvent *event)
{
    TkqBaseForm::showEvent(event);
    // A pending group is passed to the service view once the dialog is being shown, then cleared
    // so that showing it again does not connect a second time.
    if (!m_connect_group.isEmpty() && m_service_view) {
        m_service_view->connect_group(m_connect_group);
        m_connect_group.clear();
    }
}

void TSettingsForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // Escape does not discard anything: done() still commits typed numbers, and other changes
        // were stored when they were made.
        done(MR_CANCEL);
        return;
    }
    TkqBaseForm::keyPressEvent(event);
}

// Each way of closing that ends here commits the number edits, including one that still has the
// focus and has not sent editingFinished.
void TSettingsForm::done(int result)
{
    if (!m_closing) {
        // Makes the commit run once even if done() is called again, and stops popup_value_box()
        // from opening a menu on a closing dialog.
        m_closing = true;
        for (auto &entry : m_boxes) {
            if (entry.second.popup)
                delay().cancel(entry.second.popup);
            if (entry.second.reset)
                delay().cancel(entry.second.reset);
        }
        for (auto &entry : m_numbers) {
            if (entry.first != QLatin1String("reading_speed"))
                commit_number(entry.second);
        }
        auto found = m_numbers.find(QStringLiteral("reading_speed"));
        if (found != m_numbers.end())
            commit_number(found->second);
        // Checked after the last commit, because committing the reading speed can itself set this
        // flag. However many synced settings changed, closing asks for one upload.
        if (m_settings_need_sync)
            api_scheduler().set_need_upload_settings();
    }
    TkqBaseForm::done(result);
}

bool TSettingsForm::event(QEvent *event)
{
    if (event->type() == TkqMessageEvent::event_type() && !m_destroying) {
        // The refresh may run later than this event, when the dialog could be gone, so the closure
        // holds a guarded pointer and tests it and m_destroying again before touching anything.
        QPointer<TSettingsForm> self(this);
        auto refresh = [self](std::function<void(TSettingsForm &)> work) {
            TkqThread::ensure_in_main_thread([self, work] {
                if (self && !self->m_destroying) {
                    self->m_self_changing = true;
                    work(*self);
                    self->m_self_changing = false;
                }
            });
        };
        switch (static_cast<TkqMessageEvent *>(event)->msg()) {
        case MSG_OPTION_EXPORT_FOOTER:
            refresh([](TSettingsForm &f) { f.update_export_footer(); });
            break;
        case MSG_OPTION_READING_SPEED:
            // The lookup adds an empty entry if the page has not been built; refresh_number()
            // returns at once for a field without an edit.
            refresh([](TSettingsForm &f) { f.refresh_number(f.m_numbers[QStringLiteral("reading_speed")]); });
            break;
        // One function refreshes all three export check boxes, so it does not matter which of the
        // options changed.
        case MSG_OPTION_EXPORT_IGNORE_EMPTY_LINES:
        case MSG_OPTION_EXPORT_MULTIPLE_TO_SINGLE:
        case MSG_OPTION_SHOW_AVATAR_WHEN_EXPORT:
            refresh([](TSettingsForm &f) { f.update_export_checks(); });
            break;
        case MSG_OPTION_SHOW_IMAGE_SIZE:
            refresh([](TSettingsForm &f) { f.update_image_size(); });
            break;
        case MSG_OPTION_ADD_IMAGE_TYPE:
            refresh([](TSettingsForm &f) { f.update_image_type(); });
            break;
        case MSG_OPTION_SELECT_TAVLO_ON_START:
            refresh([](TSettingsForm &f) { f.update_startup_show(); });
            break;
        default:
            more_pages_message(static_cast<TkqMessageEvent *>(event)->msg());
            break;
        }
    }
    // The base class gets the message as well, whether or not it was handled above.
    return TkqBaseForm::event(event);
}

// ---- Value boxes ----

TkqSettingsValueBox &TSettingsForm::make_value_box(const QString &key, QWidget *page)
{
    // Returns the existing box on later calls, so page functions can call this on each layout. A
    // filled value label marks the box as built; the page given on a later call is then ignored.
    TkqSettingsValueBox &box = m_boxes[key];
    if (box.value)
        return box;
    box.shape = create_shape(page);
    box.value = create_label(QString(), page);
    box.arrow = new QLabel(page);
    box.menu = new QMenu(this);
    menu_utils().init_menu(box.menu);
    // The callbacks below keep this address, so entries of m_boxes must not be erased while the
    // dialog can still receive clicks.
    TkqSettingsValueBox *pointer = &box;
    box.shape->OnPress = [this, pointer] { value_box_pressed(*pointer); };
    // The frame reports presses through OnPress, but these two widgets cover parts of it and are
    // siblings, not children, so their presses are caught by eventFilter().
    for (QWidget *part : {static_cast<QWidget *>(box.value), static_cast<QWidget *>(box.arrow)})
        part->installEventFilter(this);
    box.value->setProperty("settings_box", key);
    box.arrow->setProperty("settings_box", key);
    connect(box.menu, &QMenu::aboutToShow, this, [pointer] {
        menu_utils().popup_menu(pointer->menu);
        // From here until shortly after the menu closes, value_box_pressed() ignores presses.
        pointer->showing = true;
    });
    menu_utils().register_menu_callback(box.menu, [this, pointer](QObject *) { value_box_menu_closed(*pointer); });
    return box;
}

// Looks up without creating: an unknown key gives null and leaves the map unchanged, unlike
// m_boxes[key].
TkqSettingsValueBox *TSettingsForm::value_box(const QString &key)
{
    auto found = m_boxes.find(key);
    return found == m_boxes.end() ? nullptr : &found->second;
}

void TSettingsForm::place_value_box(TkqSettingsValueBox &box, int left, int top)
{
    box.value->adjustSize();
    box.value->move(left, top);
    refit_value_box(box);
}

// Ticks the menu item of the choice and shows its caption in the box.
void TSettingsForm::show_value_box_choice(TkqSettingsValueBox &box, int index)
{
    // An index outside the menu unticks all items but leaves the shown text as it was.
    const QList<QAction *> items = box.menu->actions();
    for (int i = 0; i < items.size(); ++i)
        items[i]->setChecked(i == index);
    if (index >= 0 && index < items.size())
        box.value->setText(items[index]->text());
    refit_value_box(box);
}

// Must be called after the label's text or position changed, since frame and arrow are derived
// from the label. At 1:1 scale a label at (400, 100) of 80 by 20 gets a frame at (395, 95) of 130
// by 30, which leaves 45 to the right of the text for the arrow.
void TSettingsForm::refit_value_box(TkqSettingsValueBox &box)
{
    box.value->adjustSize();
    const QRect label = box.value->geometry();
    box.shape->setGeometry(label.left() - m_p5, label.top() - m_p5, label.width() + scale(50), label.height() + m_p10);
    // The frame is created before the label but is pushed to the bottom anyway, so that it can
    // never cover the text.
    box.shape->lower();
    const TkqImageArray flags = picture_ppi(this) >= 168 ? images().group_flags_2x() : images().group_flags();
    // The arrow is the second picture of the set; with fewer pictures it keeps what it had.
    if (flags.size() > 1)
        box.arrow->setPixmap(flags[1]);
    box.arrow->adjustSize();
    const QRect shape = box.shape->geometry();
    // QRect::right() is the last pixel inside, hence the + 1. In the example above the frame ends
    // at 525, so an arrow 10 wide starts at 505.
    box.arrow->move(shape.right() + 1 - box.arrow->width() - m_p10,
                    shape.top() + (shape.height() - box.arrow->height()) / 2);
    box.arrow->raise();
}

// Queues the popup instead of opening it at once. The delayed procedure is created on the first
// press and reused, which also lets done() and do_uninit() cancel it.
void TSettingsForm::value_box_pressed(TkqSettingsValueBox &box)
{
    if (box.showing)
        return;
    if (!box.popup) {
        QPointer<TSettingsForm> self(this);
        TkqSettingsValueBox *pointer = &box;
        box.popup = make_delay_proc([self, pointer] {
            if (self && !self->m_destroying)
                self->popup_value_box(*pointer);
        });
    }
    // A second press during the wait drops the queued popup and starts the wait again, so a double
    // click opens the menu once.
    delay().cancel(box.popup);
    delay().run(box.popup, 200);
}

void TSettingsForm::popup_value_box(TkqSettingsValueBox &box)
{
    // Tested again because the menu may have opened or the dialog may have started closing during
    // the delay.
    if (box.showing || m_closing || !box.shape->parentWidget())
        return;
    box.menu->popup(box.shape->mapToGlobal(QPoint(0, box.shape->height())));
}

// Keeps the box marked as showing for a short time after the menu is gone. A press that arrives in
// that time, such as the one on the box that closed the menu, is dropped by value_box_pressed().
void TSettingsForm::value_box_menu_closed(TkqSettingsValueBox &box)
{
    // The click that closed the menu must not open it again.
    if (!box.reset) {
        QPointer<TSettingsForm> self(this);
        TkqSettingsValueBox *pointer = &box;
        box.reset = make_delay_proc([self, pointer] {
            if (self)
                pointer->showing = false;
        });
    }
    delay().run(box.reset, 200);
}

// ---- Numbers ----

TkqSettingsNumber &TSettingsForm::make_number(const QString &key, QWidget *page, int min, int max, int step,
                                              std::function<int()> get, std::function<void(int)> set)
{
    // Creates the field on the first call and returns it unchanged later, so range, step, get and
    // set from later calls have no effect. Callers set caption, percent and marks_sync on the
    // result themselves.
    TkqSettingsNumber &field = m_numbers[key];
    if (field.edit)
        return field;
    field.get = std::move(get);
    field.set = std::move(set);
    field.shape = create_shape(page);
    field.edit = create_edit(page);
    field.edit->setObjectName(key);
    field.updown = new TkqUpDown(page);
    field.updown->set_range(min, max);
    field.updown->set_increment(step);
    TkqSettingsNumber *pointer = &field;
    // Qt sends editingFinished on Return and when the edit loses focus, so a value is stored once
    // the user is done and not on each keystroke.
    connect(field.edit, &QLineEdit::editingFinished, this, [this, pointer] { commit_number(*pointer); });
    // Arrows and typed values both end in number_changing(), which keeps clamping and storing in
    // one place.
    field.updown->OnChanging = [this, pointer](int value) { number_changing(*pointer, value); };
    return field;
}

// Gives null for a field that has not been built, without adding an entry.
TkqSettingsNumber *TSettingsForm::number(const QString &key)
{
    auto found = m_numbers.find(key);
    return found == m_numbers.end() ? nullptr : &found->second;
}

void TSettingsForm::place_number(TkqSettingsNumber &field, int left, int top)
{
    QFont font = field.edit->font();
    font.setPointSize(scale_font_size(11));
    field.edit->setFont(font);
    // Takes the caption's height so that both sit on one line; the caption therefore has to be
    // sized before this call. With left 400, top 100 and height 20 at 1:1, the edit is 60 wide,
    // the frame spans 395 to 465 and the up-down begins at 465.
    const int height = field.caption ? field.caption->height() : field.edit->sizeHint().height();
    field.edit->setGeometry(left, top, m_p60, height);
    field.shape->setGeometry(left - m_p5, top - m_p5, m_p60 + m_p10, height + m_p10);
    field.shape->lower();
    field.updown->setGeometry(field.shape->geometry().right() + 1, top - m_p5, scale(16), height + m_p10);
}

void TSettingsForm::refresh_number(TkqSettingsNumber &field)
{
    if (!field.edit)
        return;
    const int value = field.get();
    // Silent, because a report would go through OnChanging and write the value just read back to
    // the settings.
    field.updown->set_position_silently(value);
    field.edit->setText(field.percent ? settings_percent_text(value) : QString::number(value));
}

// Sends typed text through the same path as the arrows. With a line height of 140, typing "5"
// parses to 500, set_position() reports it, number_changing() clamps it to 400 and stores that,
// and the edit then shows "4".
void TSettingsForm::commit_number(TkqSettingsNumber &field)
{
    if (!field.edit)
        return;
    const std::optional<int> typed =
        field.percent ? settings_parse_percent(field.edit->text()) : settings_parse_int(field.edit->text());
    // Text that is no number is not stored. An unchanged value is not stored either, so merely
    // passing through the edit neither writes the option nor marks it for syncing.
    if (!typed || *typed == field.get())
        return;
    field.updown->set_position(*typed);
}

void TSettingsForm::number_changing(TkqSettingsNumber &field, int value)
{
    if (m_self_changing)
        return;
    // The up-down passes on positions outside its range, so this is where the limits are enforced.
    // std::clamp requires minimum() not to exceed maximum().
    const int clamped = std::clamp(value, field.updown->minimum(), field.updown->maximum());
    field.set(clamped);
    if (field.marks_sync)
        m_settings_need_sync = true;
    m_self_changing = true;
    // Reads the value back through get(), so edit and up-down show what the option holds and not
    // what was typed.
    refresh_number(field);
    m_self_changing = false;
}

// ---- Page 0: typography ----

void TSettingsForm::init_page_general()
{
    // Runs on each layout and theme change: controls are created once, then moved and refilled
    // from the options.
    QWidget *page = page_of(0);
    const int line = value_line(page);
    const int left = line + m_p10;
    QLabel *title = page_title(0);

    QLabel *font_caption = caption(QStringLiteral("font"), page);
    const int font_top = title->geometry().bottom() + 1 + m_p30;
    place_caption(font_caption, page, font_top);
    TkqSettingsValueBox &font_box = make_value_box(QStringLiteral("font"), page);
    // Only the label is moved here; update_font() sets its text and then fits the frame and arrow
    // around it.
    font_box.value->move(left, font_top);
    update_font();

    // A row of the number table. For rows with percent set, min, max and step are in percent, so
    // 120 to 400 by 10 means 1.2 to 4 by 0.1 in the edit. gap is the space above the row, larger
    // where a new group starts.
    struct Row {
        const char *key;
        int min, max, step;
        int (TkqOption::*get)() const;
        void (TkqOption::*set)(int);
        bool percent;
        int gap;
    };
    const Row rows[] = {
        {"line_height", 120, 400, 10, &TkqOption::line_height, &TkqOption::set_line_height, true, m_p40},
        {"para_spacing", 0, 200, 10, &TkqOption::para_spacing, &TkqOption::set_para_spacing, true, m_p20},
        {"line_width", 20, 200, 1, &TkqOption::line_width, &TkqOption::set_line_width, false, m_p20},
        {"firstline_indent", 0, 15, 1, &TkqOption::firstline_indent, &TkqOption::set_firstline_indent, false, m_p20},
        {"menu_heading1", 8, 30, 1, &TkqOption::font_size_heading1, &TkqOption::set_font_size_heading1, false, m_p40},
        {"menu_heading2", 8, 30, 1, &TkqOption::font_size_heading2, &TkqOption::set_font_size_heading2, false, m_p20},
        {"menu_heading3", 8, 30, 1, &TkqOption::font_size_heading3, &TkqOption::set_font_size_heading3, false, m_p20},
        {"normal_text", 8, 30, 1, &TkqOption::font_size, &TkqOption::set_font_size, false, m_p20},
        {"table_text", 8, 30, 1, &TkqOption::font_size_table, &TkqOption::set_font_size_table, false, m_p20},
    };
    // Carries the lower edge of the row above. If the font row ends at 100, the first row starts
    // at 140; with a height of 20 it ends at 160 and the next one starts at 180.
    int bottom = font_box.value->geometry().bottom() + 1;
    for (const Row &row : rows) {
        const QString key = QString::fromLatin1(row.key);
        QLabel *label = caption(key, page);
        const int top = bottom + row.gap;
        place_caption(label, page, top);
        // Copied out of the row because the callbacks outlive this local table.
        auto get = row.get;
        auto set = row.set;
        TkqSettingsNumber &field = make_number(
            key,
            page,
            row.min,
            row.max,
            row.step,
            [get] { return (option().*get)(); },
            [set](int value) { (option().*set)(value); });
        // Both are set before the next two calls: place_number() takes its height from the
        // caption, and refresh_number() needs percent to choose the notation.
        field.caption = label;
        field.percent = row.percent;
        place_number(field, left, top);
        refresh_number(field);
        bottom = field.edit->geometry().bottom() + 1;
    }
    // The loop above has just built this field, so its edit and up-down exist.
    TkqSettingsNumber &width_field = m_numbers[QStringLiteral("line_width")];
    if (!m_lbl_char)
        m_lbl_char = create_label(QLatin1Char('(') + settings_text("characters") + QLatin1Char(')'), page);
    apply_label_font(m_lbl_char, 11);
    m_lbl_char->adjustSize();
    m_lbl_char->move(width_field.updown->geometry().right() + 1 + m_p5, width_field.edit->y());

    if (!m_btn_reset) {
        m_btn_reset = add_button(settings_text("reset_settings"), false, false);
        m_btn_reset->setParent(page);
        m_btn_reset->OnClick = [this](QObject *) { reset_general(); };
        m_btn_reset->show();
    }
    // Anchored to the bottom right of the full page, so on a low screen the button may have to be
    // scrolled into view.
    const QSize size = button_size();
    const int width = std::max(size.width(), m_btn_reset->should_width());
    m_btn_reset->setGeometry(
        page->width() - m_p40 - width, page->height() - m_p30 - size.height(), width, size.height());
}

void TSettingsForm::update_font()
{
    TkqSettingsValueBox *box = value_box(QStringLiteral("font"));
    if (!box)
        return;
    box->value->setText(option().font_name());
    refit_value_box(*box);
    // The whole menu is rebuilt because the ticked item and the extra entry for a font outside the
    // list both depend on the current name.
    build_font_menu();
}

void TSettingsForm::build_font_menu()
{
    QMenu *menu = m_boxes[QStringLiteral("font")].menu;
    // Deletes the actions the menu owns, so no pointer to one of its items may be used after this.
    menu->clear();
    const QString current = option().font_name();
    const QStringList installed = QFontDatabase::families();
    auto add = [this, menu, &current](const QString &name) {
        QAction *item = menu->addAction(name);
        item->setCheckable(true);
        item->setChecked(name == current);
        connect(item, &QAction::triggered, this, [this, item] { font_item_chosen(item); });
    };
    for (const QString &name : settings_builtin_fonts()) {
        // "Lora" is offered even if the system does not list it; the other built-in names need an
        // installed family.
        if (name == QLatin1String("Lora") || installed.contains(name))
            add(name);
    }
    const QString ui_font = default_ui_font_name();
    // Here the interface font is one of the built-in ones: listed once.
    const QList<QAction *> listed = menu->actions();
    if (std::none_of(listed.begin(), listed.end(), [&ui_font](const QAction *a) { return a->text() == ui_font; }))
        add(ui_font);
    // A font picked through the custom entry gets its own item behind a separator, so the current
    // choice can be shown ticked.
    if (current != ui_font && !settings_builtin_fonts().contains(current)) {
        menu->addSeparator();
        add(current);
    }
    menu->addSeparator();
    QAction *custom = menu->addAction(settings_text("custom_font") + QStringLiteral("..."));
    // Marks the item that opens the chooser. The property is tested, not the caption, because the
    // caption is translated.
    custom->setProperty("settings_custom_font", true);
    connect(custom, &QAction::triggered, this, [this, custom] { font_item_chosen(custom); });
    menu_utils().init_menu(menu);
}

void TSettingsForm::font_item_chosen(QAction *item)
{
    if (!item->property("settings_custom_font").toBool()) {
        // The item's text is read before update_font(), which clears the menu the item belongs to.
        option().set_font_name(item->text());
        update_font();
        return;
    }
    // The chooser opens on the current family and size, though only a family comes back from it.
    QFont current(option().font_name());
    current.setPointSize(option().font_size());
    const TkqSettingsFontChooser chooser =
        g_settings_font_chooser ? g_settings_font_chooser : settings_dialog_font_choice;
    const std::optional<QString> family = chooser(this, current);
    // A cancelled chooser or an empty family leaves the setting and the menu as they are.
    if (!family || family->isEmpty())
        return;
    option().set_font_name(*family);
    update_font();
}

void TSettingsForm::reset_general()
{
    TkqOption &o = option();
    o.set_font_name(QString());
    o.set_font_size_heading1(17);
    o.set_font_size_heading2(16);
    o.set_font_size_heading3(15);
    o.set_font_size(15);
    o.set_font_size_table(15);
    // Stored in percent, so the edit shows 1.4.
    o.set_line_height(140);
    o.set_para_spacing(0);
    o.set_line_width(64);
    o.set_firstline_indent(0);
    // The options are already written; the flag keeps the refresh from being taken for user input.
    m_self_changing = true;
    update_font();
    // These keys must match the rows of init_page_general(). A name without a field would only add
    // an empty entry, which refresh_number() skips without notice.
    for (const char *key : {"line_height",
                            "para_spacing",
                            "line_width",
                            "firstline_indent",
                            "menu_heading1",
                            "menu_heading2",
                            "menu_heading3",
                            "normal_text",
                            "table_text"})
        refresh_number(m_numbers[QString::fromLatin1(key)]);
    m_self_changing = false;
}

// ---- Page 1: display, start-up, images, export, reading speed ----

void TSettingsForm::init_page_adv()
{
    // Works downwards with top as the upper edge of the next row. Like the general page it runs
    // again on each layout, so everything that creates or connects sits behind a test for the
    // first run.
    QWidget *page = page_of(1);
    TkqOption &o = option();
    const int left = value_line(page) + m_p10;
    QLabel *title = page_title(1);
    const int min_height = scale(17);

    struct Switch {
        const char *key;
        bool (TkqOption::*get)() const;
        void (TkqOption::*set)(bool);
    };
    // The first eight entries are the display switches in the order shown, and the loop further
    // down counts on that. A new display switch must go in among them and that count must grow;
    // the last three are placed one by one.
    static const Switch switches[] = {
        {"fav", &TkqOption::show_fav, &TkqOption::set_show_fav},
        {"introduction", &TkqOption::show_introduction, &TkqOption::set_show_introduction},
        {"mindmapmodebtn", &TkqOption::show_mindmapbtn, &TkqOption::set_show_mindmapbtn},
        {"tablebtn", &TkqOption::show_tablebtn, &TkqOption::set_show_tablebtn},
        {"show_card_buttons", &TkqOption::show_card_buttons, &TkqOption::set_show_card_buttons},
        {"show_creation_date", &TkqOption::show_creation_date, &TkqOption::set_show_creation_date},
        {"show_tags_on_card", &TkqOption::show_tags, &TkqOption::set_show_tags},
        {"show_insight", &TkqOption::show_insight, &TkqOption::set_show_insight},
        {"autopair", &TkqOption::complete_quotes, &TkqOption::set_complete_quotes},
        {"settings_export_multiple", &TkqOption::export_multiple_to_single, &TkqOption::set_export_multiple_to_single},
        {"export_ignore_empty", &TkqOption::export_ignore_empty_lines, &TkqOption::set_export_ignore_empty_lines},
    };
    // Finds or creates the check box for a key. Handlers are connected only at creation, otherwise
    // each layout would add another one.
    auto check = [&](const QString &key) -> TkqCheckBox * {
        TkqCheckBox *&box = m_checks[key];
        if (!box) {
            box = create_check_box(lang_res().get(key), page);
            box->setObjectName(key);
            for (const Switch &sw : switches) {
                if (key == QLatin1String(sw.key)) {
                    auto set = sw.set;
                    // clicked is sent for user actions and not by setChecked(), so filling the
                    // boxes from the options does not come through here.
                    connect(box, &QAbstractButton::clicked, this, [this, set](bool on) {
                        if (!m_self_changing)
                            (option().*set)(on);
                    });
                }
            }
            if (key == QLatin1String("show_avatar_export1")) {
                connect(box, &QAbstractButton::clicked, this, [this](bool on) {
                    // The option is a number: a ticked box stores 0 and an unticked one 2.
                    // update_export_checks() shows a tick for 0 only.
                    if (!m_self_changing)
                        option().set_show_avatar_when_export(on ? 0 : 2);
                });
            }
        }
        return box;
    };
    auto place_check = [&](TkqCheckBox *box, int top, int height) {
        QFont font = box->font();
        font.setPointSize(scale_font_size(11));
        box->setFont(font);
        // Takes the larger of the box's own width and the text plus 30 scaled pixels, so a longer
        // translation is not cut off.
        const int width = std::max(box->should_width(), box->fontMetrics().horizontalAdvance(box->text()) + scale(30));
        box->setGeometry(left, top, width, std::max(height, min_height));
    };

    // Display switches: their states come from the settings at each build.
    QLabel *show_caption = caption(QStringLiteral("show"), page);
    int top = title->geometry().bottom() + 1 + m_p30;
    place_caption(show_caption, page, top);
    const int row_height = show_caption->height();
    for (int i = 0; i < 8; ++i) {
        TkqCheckBox *box = check(QString::fromLatin1(switches[i].key));
        box->setChecked((o.*switches[i].get)());
        place_check(box, top, row_height);
        top = box->geometry().bottom() + 1 + m_p10;
    }
    // The loop has already added a gap of 10 after the last box; this turns it into 40. A box
    // ending at 300 left top at 310, and it becomes 340.
    top += m_p40 - m_p10;

    // Start-up view.
    QLabel *startup_caption = caption(QStringLiteral("on_startup"), page);
    place_caption(startup_caption, page, top);
    if (!m_lbl_startup_show)
        m_lbl_startup_show = create_label(settings_text("show"), page);
    m_lbl_startup_show->adjustSize();
    m_lbl_startup_show->move(left, top);
    TkqSettingsValueBox &startup = make_value_box(QStringLiteral("startup_show"), page);
    // An empty menu means the first run; without the test each layout would append the same items
    // again.
    if (startup.menu->isEmpty()) {
        QAction *tavlo = startup.menu->addAction(settings_text("tavlo"));
        QAction *last = startup.menu->addAction(settings_text("last_opened_folder"));
        for (QAction *item : {tavlo, last})
            item->setCheckable(true);
        // Stores the option only. Text and ticks are set by update_startup_show(), which event()
        // runs on the matching message.
        connect(tavlo, &QAction::triggered, this, [] { option().set_select_tavlo_on_start(true); });
        connect(last, &QAction::triggered, this, [] { option().set_select_tavlo_on_start(false); });
        menu_utils().init_menu(startup.menu);
    }
    startup.value->move(m_lbl_startup_show->geometry().right() + 1 + m_p10 + m_p5, top);
    update_startup_show();
    // The frame has its place only after update_startup_show() has fitted it to the text, so the
    // next row is measured after that call.
    top = startup.shape->geometry().bottom() + 1 + m_p40;

    // Images.
    QLabel *image_caption = caption(QStringLiteral("menu_insertimg"), page);
    place_caption(image_caption, page, top);
    if (!m_lbl_imgsize_cap)
        m_lbl_imgsize_cap = create_label(settings_text("setting_image_as"), page);
    if (!m_lbl_imgtype_cap)
        m_lbl_imgtype_cap = create_label(settings_text("setting_image_addtype"), page);
    m_lbl_imgsize_cap->adjustSize();
    m_lbl_imgtype_cap->adjustSize();
    // Both image rows share one value column, set by the wider caption. With left at 400 and
    // captions of 90 and 120, both values start at 535.
    const int image_value_left = left + std::max(m_lbl_imgsize_cap->width(), m_lbl_imgtype_cap->width()) + m_p10 + m_p5;
    m_lbl_imgsize_cap->move(left, top);
    TkqSettingsValueBox &size_box = make_value_box(QStringLiteral("imgsize"), page);
    if (size_box.menu->isEmpty()) {
        // The order must match the indices in update_image_size(), which ticks items by position.
        const std::pair<const char *, const char *> sizes[] = {{"setting_image_as_small", "small"},
                                                               {"setting_image_as_medium", "medium"},
                                                               {"setting_image_as_medium_plus", "medium+"},
                                                               {"setting_image_as_large", "large"}};
        for (const auto &[text, value] : sizes) {
            QAction *item = size_box.menu->addAction(settings_text(text));
            item->setCheckable(true);
            const QString stored = QString::fromLatin1(value);
            connect(item, &QAction::triggered, this, [this, stored] {
                option().set_show_image_size(stored);
                m_settings_need_sync = true;
            });
        }
        menu_utils().init_menu(size_box.menu);
    }
    size_box.value->move(image_value_left, top);
    update_image_size();
    top = size_box.shape->geometry().bottom() + 1 + m_p10 + m_p5;
    m_lbl_imgtype_cap->move(left, top);
    TkqSettingsValueBox &type_box = make_value_box(QStringLiteral("imgtype"), page);
    if (type_box.menu->isEmpty()) {
        // The order must match update_image_type(): 1 is item 0, -1 is item 1 and 0 is item 2.
        const std::pair<const char *, int> types[] = {{"setting_image_compress", 1},
                                                      {"setting_image_original", -1},
                                                      {"setting_image_ask", 0}};
        for (const auto &[text, value] : types) {
            QAction *item = type_box.menu->addAction(settings_text(text));
            item->setCheckable(true);
            const int stored = value;
            connect(item, &QAction::triggered, this, [stored] { option().set_add_image_type(stored); });
        }
        menu_utils().init_menu(type_box.menu);
    }
    type_box.value->move(image_value_left, top);
    update_image_type();
    top = type_box.shape->geometry().bottom() + 1 + m_p40;

    // Typing.
    QLabel *auto_caption = caption(QStringLiteral("auto"), page);
    place_caption(auto_caption, page, top);
    TkqCheckBox *autopair = check(QStringLiteral("autopair"));
    autopair->setChecked(o.complete_quotes());
    place_check(autopair, top, auto_caption->height());
    top = autopair->geometry().bottom() + 1 + m_p40;

    // Export.
    QLabel *export_caption = caption(QStringLiteral("menu_export"), page);
    place_caption(export_caption, page, top);
    TkqCheckBox *multiple = check(QStringLiteral("settings_export_multiple"));
    place_check(multiple, top, export_caption->height());
    top = multiple->geometry().bottom() + 1 + m_p10;
    TkqCheckBox *empty_lines = check(QStringLiteral("export_ignore_empty"));
    place_check(empty_lines, top, export_caption->height());
    top = empty_lines->geometry().bottom() + 1 + m_p10;
    QLabel *image_export_caption = caption(QStringLiteral("setting_export_to_img"), page);
    place_caption(image_export_caption, page, top);
    TkqCheckBox *avatar = check(QStringLiteral("show_avatar_export1"));
    place_check(avatar, top, image_export_caption->height());
    // Ticks the three export boxes placed above in one go, through the same function that event()
    // uses.
    update_export_checks();
    top = avatar->geometry().bottom() + 1 + m_p20;

    // Footer.
    QLabel *footer_caption = caption(QStringLiteral("export_footer"), page);
    place_caption(footer_caption, page, top);
    // Label and button are created together, so update_export_footer() may use the button once the
    // label exists.
    if (!m_lbl_export_footer_value) {
        m_lbl_export_footer_value = create_label(QString(), page);
        m_btn_edit_footer = add_button(settings_text("editname"), false, false);
        m_btn_edit_footer->setParent(page);
        m_btn_edit_footer->OnClick = [this](QObject *) { edit_footer(); };
        m_btn_edit_footer->show();
    }
    // The width of 10 is provisional. update_export_footer() computes the real one from the
    // label's x and the button's width, so it has to run after both are placed.
    m_lbl_export_footer_value->setGeometry(left, top, 10, footer_caption->height());
    place_button(m_btn_edit_footer, page, page->width() - m_p40, top + footer_caption->height() / 2, -m_p20);
    update_export_footer();
    top += footer_caption->height() + m_p40;

    // Reading speed.
    QLabel *speed_caption = caption(QStringLiteral("reading_speed"), page);
    place_caption(speed_caption, page, top);
    TkqSettingsNumber &speed = make_number(
        QStringLiteral("reading_speed"),
        page,
        10,
        2000,
        1,
        [] { return option().reading_speed(); },
        [](int value) { option().set_reading_speed(value); });
    speed.caption = speed_caption;
    // Makes a changed reading speed request an upload when the dialog closes.
    speed.marks_sync = true;
    place_number(speed, left, top);
    refresh_number(speed);
    if (!m_lbl_wordpermin) {
        m_lbl_wordpermin = create_label(QLatin1Char('(') + settings_text("words_per_min") + QLatin1Char(')'), page);
        m_btn_reset_readingspeed = add_button(settings_text("reset"), false, false);
        m_btn_reset_readingspeed->setParent(page);
        m_btn_reset_readingspeed->OnClick = [this](QObject *) {
            // Writes the option directly, past the edit; the field is refreshed when event() gets
            // the reading speed message. The sync flag has to be set by hand here because
            // number_changing() is not involved.
            option().set_reading_speed(284);
            m_settings_need_sync = true;
        };
        m_btn_reset_readingspeed->show();
    }
    m_lbl_wordpermin->adjustSize();
    m_lbl_wordpermin->move(speed.updown->geometry().right() + 1 + m_p5, top);
    place_button(m_btn_reset_readingspeed, page, page->width() - m_p40, top + speed_caption->height() / 2, -m_p20);
}

void TSettingsForm::update_startup_show()
{
    TkqSettingsValueBox *box = value_box(QStringLiteral("startup_show"));
    if (!box)
        return;
    const bool tavlo = option().select_tavlo_on_start();
    box->value->setText(settings_text(tavlo ? "tavlo" : "last_opened_folder"));
    const QList<QAction *> items = box->menu->actions();
    // Before the menu is filled there is nothing to tick. Item 0 stands for the true value of the
    // option, in the order init_page_adv() adds them.
    if (items.size() == 2) {
        items[0]->setChecked(tavlo);
        items[1]->setChecked(!tavlo);
    }
    refit_value_box(*box);
}

void TSettingsForm::update_image_size()
{
    TkqSettingsValueBox *box = value_box(QStringLiteral("imgsize"));
    if (!box)
        return;
    const QString size = option().show_image_size();
    // A stored text that is none of the three named here counts as large, so some choice is always
    // ticked.
    const int index = size == QLatin1String("small")     ? 0
                      : size == QLatin1String("medium")  ? 1
                      : size == QLatin1String("medium+") ? 2
                                                         : 3;
    show_value_box_choice(*box, index);
}

void TSettingsForm::update_image_type()
{
    TkqSettingsValueBox *box = value_box(QStringLiteral("imgtype"));
    if (!box)
        return;
    const int type = option().add_image_type();
    // Only the sign counts: a positive value selects compressing, a negative one the original, and
    // zero asks.
    const int index = type > 0 ? 0 : type < 0 ? 1 : 2;
    show_value_box_choice(*box, index);
}

void TSettingsForm::update_export_checks()
{
    // Saved and restored instead of cleared, because place_pages() and event() call this with the
    // flag already set and still need it afterwards.
    const bool was = m_self_changing;
    m_self_changing = true;
    TkqOption &o = option();
    if (TkqCheckBox *box = check_box(QStringLiteral("settings_export_multiple")))
        box->setChecked(o.export_multiple_to_single());
    if (TkqCheckBox *box = check_box(QStringLiteral("export_ignore_empty")))
        box->setChecked(o.export_ignore_empty_lines());
    if (TkqCheckBox *box = check_box(QStringLiteral("show_avatar_export1")))
        box->setChecked(o.show_avatar_when_export() == 0);
    m_self_changing = was;
}

TkqCheckBox *TSettingsForm::check_box(const QString &key) const
{
    auto found = m_checks.find(key);
    return found == m_checks.end() ? nullptr : found->second;
}

void TSettingsForm::update_export_footer()
{
    if (!m_lbl_export_footer_value)
        return;
    QWidget *page = page_of(1);
    QLabel *label = m_lbl_export_footer_value;
    // The 55 covers the button's right margin of 40 and a gap of 15 before it. On a page 867 wide
    // with the label at 400 and a button of 90, 322 remain; the lower limit keeps a narrow page
    // from giving a negative width.
    const int width = std::max(scale(20), page->width() - label->x() - m_btn_edit_footer->width() - scale(55));
    label->resize(width, label->height());
    const QString footer = option().export_footer();
    // A footer that does not fit ends in an ellipsis, and the tooltip carries the full text.
    label->setText(label->fontMetrics().elidedText(footer, Qt::ElideRight, width));
    label->setToolTip(footer);
}

void TSettingsForm::edit_footer()
{
    QString text = option().export_footer();
    // text goes in as the current footer and comes back edited; when the input is cancelled,
    // neither the option nor the sync flag is touched.
    if (!input_text(settings_text("preferences"), settings_text("export_footer"), text, false, {}, this))
        return;
    // Longer input is shortened without a message. If the cut at 128 units would split a surrogate
    // pair, 127 are kept.
    option().set_export_footer(settings_cut_text(text, kSettingsFooterMax));
    m_settings_need_sync = true;
}
