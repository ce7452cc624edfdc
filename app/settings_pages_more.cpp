// The settings pages after Advanced: the theme grid (page 2), cloud storage
// and local folders (page 3) and the folder-lock password (page 4). Each page
// is rebuilt from the stored values whenever the dialog lays itself out or
// hears that those values changed; its controls only write the values.

#include "app/settings_form.h"
#include "app/settings_controls.h"

#include "core/display_utils.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/text_utils.h"
#include "core/threads.h"
#include "core/url_opener.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "library/external_folders.h"
#include "library/groups.h"
#include "library_views/groups_dialogs.h"
#include "library_views/local_folder_add.h"
#include "sync/user_mgr.h"
#include "ui/panels.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/menus.h"
#include "ui/select_items_panel.h"
#include "ui/themed_controls.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <cmath>

namespace {

QString spm_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// Works on a copy of the label's palette and changes only the text role, so the other colours stay
// as they were. The colour is fixed at the moment of the call, which is why the page builders call
// this again on every pass.
void spm_color_label(QLabel *label, TColor color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kit_qcolor(color));
    label->setPalette(palette);
}

// A word-wrapping label as wide as given, as tall as its text needs.
void spm_wrap(QLabel *label, int left, int top, int width)
{
    // Word wrap goes on first because heightForWidth measures the text under the label's current
    // wrap setting. The width is held to at least 1, so a page narrower than its margins still
    // gives a valid rectangle.
    label->setWordWrap(true);
    label->setGeometry(left, top, std::max(1, width), label->heightForWidth(std::max(1, width)));
}

// The used share of the storage, for the bar: at most 1, and 1 when the
// figures give no number.
float spm_space_fraction(int64_t used, int64_t total)
{
    // Dividing as doubles lets a total of 0 come out as infinity or NaN instead of trapping, and
    // the test below turns both into a full bar. For example, 50 of 200 gives 0.25, 300 of 200
    // gives 1, and a negative used size gives 0.
    const double fraction = double(used) / double(total);
    if (!std::isfinite(fraction) || fraction > 1.0)
        return 1.0f;
    return float(std::max(0.0, fraction));
}

// Takes a list off the page and frees it once its events are done.
void spm_drop_list(TkqListView *&list)
{
    if (!list)
        return;
    // Signals are cut before the list is hidden and detached, so none of those steps can call back
    // into the form. Deletion is deferred because this may run while one of the list's own events
    // is still being handled. The pointer is passed by reference, so the caller's member is null
    // afterwards.
    list->disconnect();
    list->hide();
    list->setParent(nullptr);
    list->deleteLater();
    list = nullptr;
}

// Rows are selected whole and one at a time, which lets remove_external_folder take the first
// selected row as the only one. Colours are set once here, so a list follows a theme change only
// by being made again.
TkqListView *spm_make_list(QWidget *page, QWidget *form, const QFont &font, TColor background)
{
    auto *list = new TkqListView(page, form, page);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setFont(font);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, kit_qcolor(background));
    palette.setColor(QPalette::Text, kit_qcolor(colors().text()));
    list->setPalette(palette);
    list->setFrameShape(QFrame::NoFrame);
    list->show();
    return list;
}

} // namespace

// Turns an announcement into rebuilds of the parts that show the changed values. Messages may
// arrive off the main thread, so nothing is touched directly: each piece of work goes to the main
// thread and checks there that the form still exists and is not being torn down.
bool TSettingsForm::more_pages_message(int msg)
{
    QPointer<TSettingsForm> self(this);
    // Wraps a refresh method that takes no arguments. The weak pointer is tested when the work
    // runs, not when the message arrives, since the form may be destroyed in between.
    auto later = [self](void (TSettingsForm::*work)()) {
        TkqThread::ensure_in_main_thread([self, work] {
            if (self && !self->m_destroying) {
                // The old value is restored rather than set to false, because refreshes nest:
                // update_appearance raises the same flag itself, and an inner one must not clear
                // it for the outer one. While it is set, theme_item_chosen ignores selections, so
                // a refresh does not write settings back.
                const bool was = self->m_self_changing;
                self->m_self_changing = true;
                (self.data()->*work)();
                self->m_self_changing = was;
            }
        });
    };
    switch (msg) {
    case MSG_THEME_APPLIED:
        later(&TSettingsForm::update_appearance);
        return true;
    case MSG_USER_INFO_CHANGED:
        // Storage figures, the lock password, the account and the publishing accounts are all tied
        // to the user, so all four are refreshed. Each call is queued separately and tests the
        // form again for itself.
        later(&TSettingsForm::init_page_space);
        later(&TSettingsForm::init_page_privacy);
        later(&TSettingsForm::init_page_account);
        later(&TSettingsForm::update_pub_accounts);
        return true;
    case MSG_AVATAR_CHANGED:
        TkqThread::ensure_in_main_thread([self] {
            if (self && !self->m_destroying && self->m_img_avatar) {
                // The avatar is reached through TkqUserMgr, so with another implementation behind
                // user_mgr() the cast gives null and the picture is left unchanged.
                if (auto *user = dynamic_cast<TkqUserMgr *>(&user_mgr()))
                    self->m_img_avatar->set_image(user->avatar());
            }
        });
        return true;
    case MSG_SPACE_SAVED:
        // The whole page is rebuilt, not just the bar, because the storage block can appear or
        // vanish and everything below it then moves.
        later(&TSettingsForm::init_page_space);
        return true;
    case MSG_EXTERNAL_FOLDERS_CHANGED:
        later(&TSettingsForm::update_external_folders);
        return true;
    case MSG_LOCK_PASSWORD_CHANGED:
        later(&TSettingsForm::init_page_privacy);
        return true;
    default:
        return false;
    }
}

// ---- Page 2: appearance and the theme grid ----

void TSettingsForm::init_page_theme()
{
    // Can run any number of times: controls are created on the first pass only, while fonts,
    // colours and positions are set on every pass. This is how the page follows a new scale or
    // theme.
    QWidget *page = page_of(2);
    QLabel *title = page_title(2);
    if (!m_lbl_appearance)
        m_lbl_appearance = create_label(spm_text("menu_appearance") + QLatin1Char(':'), page);
    apply_label_font(m_lbl_appearance, 11);
    m_lbl_appearance->adjustSize();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 used throughout these
    // layouts. A title at y 20 with height 30 has bottom() 49, so the next free row is 50 and,
    // with m_p30 at 30, the caption lands at 80.
    m_lbl_appearance->move(m_p40, title->geometry().bottom() + 1 + m_p30);

    TkqSettingsValueBox &box = make_value_box(QStringLiteral("appearance"), page);
    // Filling the menu only while it is empty keeps later layouts from adding the items twice.
    if (box.menu->isEmpty()) {
        // The numbers are the stored theme modes: 0 follows the system, 1 is light, 2 is dark.
        // Each is also kept as the item's data, which update_appearance compares to set the check
        // mark. The null key stands for the separator.
        const std::pair<const char *, int> modes[] = {
            {"menu_matchsys", 0}, {nullptr, -1}, {"menu_light", 1}, {"menu_dark", 2}};
        for (const auto &[key, mode] : modes) {
            if (!key) {
                box.menu->addSeparator();
                continue;
            }
            QAction *item = box.menu->addAction(spm_text(key));
            item->setCheckable(true);
            item->setData(mode);
            // A plain copy, because a lambda cannot capture a structured binding before C++20.
            const int chosen = mode;
            connect(item, &QAction::triggered, this, [chosen] { option().set_theme_mode(chosen); });
        }
        menu_utils().init_menu(box.menu);
    }
    // Only the height matters here. The horizontal position is provisional, and update_appearance
    // at the end of this method works out the real one from the width of the text.
    box.value->move(0, m_lbl_appearance->y());

    const TkqColors &c = colors();
    if (!m_themes_panel) {
        m_themes_panel = new QWidget(page);
        m_themes_panel->setAutoFillBackground(true);
        m_themes_panel->show();
    }
    QPalette palette = m_themes_panel->palette();
    palette.setColor(QPalette::Window, kit_qcolor(c.window_background()));
    m_themes_panel->setPalette(palette);
    const int top = m_lbl_appearance->geometry().bottom() + 1 + m_p20;
    // Linux draws no rounded window corners, so the panel stops short of
    // the dialog's one-pixel border.
    m_themes_panel->setGeometry(0, top, page->width() - scale(1), page->height() - top - scale(1));

    if (!m_sel_panel) {
        m_sel_panel = TkqBaseView::Create<TkqSelectItemsPanel>(m_themes_panel, this);
        m_sel_panel->set_cols(2);
        // Picking a picture goes through theme_item_chosen, which decides between the light and
        // the dark setting by the current mode. The two small buttons below write their own
        // setting directly, whatever the mode.
        m_sel_panel->on_item_selected2 = [this](TkqSelectItemsPanel *, int, const QString &tag) {
            theme_item_chosen(tag);
        };
        m_sel_panel->on_btn1_clicked = [](TkqSelectItemsPanel *, int, const QString &tag) {
            option().set_theme_light(tag);
        };
        m_sel_panel->on_btn2_clicked = [](TkqSelectItemsPanel *, int, const QString &tag) {
            option().set_theme_dark(tag);
        };
        m_sel_panel->show();
    }
    QFont font = m_sel_panel->font();
    font.setFamily(QStringLiteral("Segoe UI"));
    font.setPointSize(scale_font_size(11));
    m_sel_panel->setFont(font);
    m_sel_panel->set_color(c.window_background());
    m_sel_panel->setGeometry(m_themes_panel->rect());
    m_sel_panel->set_left_margin(m_p40);
    m_sel_panel->set_right_margin(m_p40 + scale(1));
    m_sel_panel->set_top_margin(m_p10);
    m_sel_panel->place_controls();
    // Comes last because it needs the value box, the caption and the grid to exist: it aligns the
    // first two and fills the third.
    update_appearance();
}

void TSettingsForm::update_appearance()
{
    TkqSettingsValueBox *box = value_box(QStringLiteral("appearance"));
    // A theme message can come before this page has been built, in which case there is nothing to
    // refresh.
    if (!box || !m_lbl_appearance)
        return;
    const bool was = m_self_changing;
    m_self_changing = true;
    const int mode = option().theme_mode();
    // A stored mode other than 1 or 2 is shown as following the system.
    const char *key = mode == 2 ? "menu_dark" : mode == 1 ? "menu_light" : "menu_matchsys";
    box->value->setText(spm_text(key));
    spm_color_label(box->value, colors().text());
    for (QAction *item : box->menu->actions()) {
        if (!item->isSeparator())
            item->setChecked(item->data().toInt() == mode);
    }
    QWidget *page = page_of(2);
    box->value->adjustSize();
    // The box is aligned to the right margin from the width of its text. With a page 600 wide,
    // text 70 wide and no scaling, the box is 120 wide and the text starts at 600 - 120 - 40 =
    // 440.
    const int box_width = box->value->width() + scale(50);
    box->value->move(page->width() - box_width - m_p40, m_lbl_appearance->y());
    refit_value_box(*box);
    // Must follow refit_value_box, since it reads the frame's position. The caption thus keeps its
    // distance from the box however long the chosen text is.
    m_lbl_appearance->move(box->shape->x() - m_p10 - m_lbl_appearance->width(), m_lbl_appearance->y());
    // The mode decides which themes are listed and which buttons they carry, so the grid is
    // rebuilt along with the box.
    update_themes();
    m_self_changing = was;
}

void TSettingsForm::update_themes()
{
    if (!m_sel_panel)
        return;
    QList<const TkqColor *> themes;
    colors().all_colors(themes);
    const TkqOption &o = option();
    const int mode = o.theme_mode();
    const QString light = o.theme_light();
    const QString dark = o.theme_dark();
    const bool system_dark = mode == 0 && is_system_dark_mode();
    auto picture = [this](const char *name) {
        return TkqImages::load_image(QLatin1String(name), this, true).toImage();
    };
    const QImage btn1 = picture("themesel_light"), btn1_sel = picture("themesel_light_checked");
    const QImage btn2 = picture("themesel_dark"), btn2_sel = picture("themesel_dark_checked");

    m_sel_panel->begin_update_items();
    m_sel_panel->clear();
    m_sel_panel->set_cols(2);
    // Stays -1 when the stored theme is not among those listed.
    int selected = -1;
    for (const TkqColor *theme : std::as_const(themes)) {
        const QString key = theme->key();
        const QImage preview = TkqImages::load_image(theme->preview_image(), this, true).toImage();
        int index = -1;
        // Light mode lists light themes with the light button only, and dark mode does the same
        // for dark ones. Otherwise every theme is listed with both buttons, and a theme can be
        // marked on either.
        if (mode == 1) {
            if (!theme->is_light())
                continue;
            index = m_sel_panel->add_item(
                preview, btn1, btn1_sel, QImage(), QImage(), key, QString(), 0, 0, key == light, false);
            if (key == light)
                selected = index;
        } else if (mode == 2) {
            if (!theme->is_dark())
                continue;
            index = m_sel_panel->add_item(
                preview, QImage(), QImage(), btn2, btn2_sel, key, QString(), 0, 0, false, key == dark);
            if (key == dark)
                selected = index;
        } else {
            index = m_sel_panel->add_item(
                preview, btn1, btn1_sel, btn2, btn2_sel, key, QString(), 0, 0, key == light, key == dark);
            // When following the system, both stored themes are marked, but the selected one is
            // the theme for the side now in use: the dark theme while the system is dark,
            // otherwise the light one.
            if ((system_dark && key == dark) || (!system_dark && key == light))
                selected = index;
        }
    }
    m_sel_panel->end_update_items();
    m_sel_panel->set_loaded(true);

    // The selection is handed to the main thread's queue, so it may be applied after
    // update_appearance has put its flag back. The work therefore raises the flag itself; without
    // it, theme_item_chosen could take the selection for a user's choice and save it.
    QPointer<TSettingsForm> self(this);
    TkqThread::dispatch_to_main_thread([self, selected] {
        if (!self || self->m_destroying || !self->m_sel_panel)
            return;
        self->m_sel_panel->update();
        const bool was = self->m_self_changing;
        self->m_self_changing = true;
        self->m_sel_panel->set_selected_item(selected);
        self->m_self_changing = was;
    });
}

void TSettingsForm::theme_item_chosen(const QString &key)
{
    if (m_self_changing)
        return;
    TkqOption &o = option();
    const int mode = o.theme_mode();
    // A pick changes the theme for the side in use, never the mode. With mode 0 on a dark system,
    // it replaces the dark theme and leaves the light one alone.
    const bool dark = mode == 2 || (mode == 0 && is_system_dark_mode());
    if (dark)
        o.set_theme_dark(key);
    else
        o.set_theme_light(key);
}

// ---- Page 3: cloud storage and local folders ----

void TSettingsForm::init_page_space()
{
    QWidget *page = page_of(3);
    if (!page)
        return;
    const TkqColors &c = colors();
    QLabel *title = page_title(3);
    const int right = page->width() - m_p40;
    if (!m_lbl_space_hint)
        m_lbl_space_hint = create_label(spm_text("cloud_space_hint"), page);
    apply_label_font(m_lbl_space_hint, 11);
    spm_wrap(m_lbl_space_hint, title->x(), title->geometry().bottom() + 1 + m_p30, right - title->x());
    // The lower edge of what has been placed so far. Each branch below leaves it at the last
    // storage control shown, so the folder block moves up when there are no storage figures.
    int bottom = m_lbl_space_hint->geometry().bottom() + 1;

    const int64_t total = user_mgr().space();
    if (total > 0) {
        const int64_t used = user_mgr().used_space();
        if (!m_lbl_space_text)
            m_lbl_space_text = create_label(QString(), page);
        QString text = spm_text("cloud_space_text");
        text.replace(text.indexOf(QLatin1String("%s")), 2, format_size(used, 2));
        // The first placeholder is already replaced by the used size, so the search now finds the
        // one for the total. A translation without it simply shows no total.
        const int second = text.indexOf(QLatin1String("%s"));
        if (second >= 0)
            text.replace(second, 2, format_size(total, 2));
        m_lbl_space_text->setText(text);
        apply_label_font(m_lbl_space_text, 11);
        spm_color_label(m_lbl_space_text, c.text());
        m_lbl_space_text->adjustSize();
        const int left = m_lbl_space_hint->x() + m_p40;
        m_lbl_space_text->move(left, bottom + m_p20);
        if (!m_space_progress) {
            m_space_progress = new TkqProgressBar(page);
            m_space_progress->show();
        }
        m_space_progress->set_parent_color(c.window_background());
        m_space_progress->set_position(spm_space_fraction(used, total));
        m_space_progress->setGeometry(left, m_lbl_space_text->geometry().bottom() + 1 + m_p10, right - left, m_p30);
        if (!m_lbl_clean)
            m_lbl_clean = create_label(spm_text("garbage_collection_hint"), page);
        apply_label_font(m_lbl_clean, 11);
        spm_wrap(m_lbl_clean, left, m_space_progress->geometry().bottom() + 1 + m_p10, m_space_progress->width());
        spm_color_label(m_lbl_clean, c.gray_text());
        bottom = m_lbl_clean->geometry().bottom() + 1;
    } else {
        for (QLabel **label : {&m_lbl_space_text, &m_lbl_clean}) {
            if (*label) {
                // The label leaves the form's list before it is deleted, or that list would keep a
                // dangling pointer. Setting the member to null lets a later pass create the label
                // again once there is storage to show.
                m_labels.removeAll(*label);
                delete *label;
                *label = nullptr;
            }
        }
        delete m_space_progress;
        m_space_progress = nullptr;
    }

    if (!m_lbl_external_folder)
        m_lbl_external_folder = create_label(spm_text("settings_external_folder_title"), page);
    apply_label_font(m_lbl_external_folder, 11);
    spm_wrap(m_lbl_external_folder, title->x(), bottom + 2 * m_p30, right - title->x());
    if (!m_lbl_external_folder_hint)
        m_lbl_external_folder_hint = create_label(spm_text("settings_external_folder_hint"), page);
    apply_label_font(m_lbl_external_folder_hint, 11);
    const int hint_left = title->x() + m_p40;
    spm_wrap(m_lbl_external_folder_hint,
             hint_left,
             m_lbl_external_folder->geometry().bottom() + 1 + m_p20,
             right - hint_left);
    spm_color_label(m_lbl_external_folder_hint, c.gray_text());

    // A new list on every build; the old one stops reporting first.
    spm_drop_list(m_external_folder_list);
    QFont font;
    font.setFamily(QStringLiteral("Segoe UI"));
    font.setPointSize(scale_font_size(11));
    m_external_folder_list = spm_make_list(page, this, font, c.window_background());
    const int ppi = picture_ppi(this);
    // Icons follow the screen density: 96 and 120 take the plain set, 144 the 1.5x set, and 168 or
    // more the 2x set.
    const TkqImageArray icons = ppi >= 168  ? images().group_images_2x()
                                : ppi > 120 ? images().group_images_1_5x()
                                            : images().group_images();
    m_external_folder_list->set_images(icons);
    const int list_top = m_lbl_external_folder_hint->geometry().bottom() + 1 + m_p20;
    // Keeps scale(170) free below the list for the buttons and the format row, but never makes the
    // list lower than m_p60. Unscaled, a page 600 high with the list at 300 gives 130; a page 400
    // high would give -70 and gets 60.
    const int list_height = std::max(m_p60, page->height() - list_top - scale(170));
    m_external_folder_list->setGeometry(hint_left, list_top, right - hint_left, list_height);
    // Connected on every pass, because the list is new each time and the old one's connections
    // went with it.
    connect(m_external_folder_list, &QListWidget::itemSelectionChanged, this, [this] {
        update_remove_external_folder();
    });

    // Both buttons are created together, so testing one covers both. Changing a widget's parent
    // hides it in Qt, hence the explicit show() calls.
    if (!m_btn_del_external_folder) {
        m_btn_del_external_folder = add_button(spm_text("menu_remove_external_folder"), false, false);
        m_btn_del_external_folder->setParent(page);
        m_btn_del_external_folder->OnClick = [this](QObject *) { remove_external_folder(); };
        m_btn_del_external_folder->show();
        m_btn_add_external_folder = add_button(spm_text("add_folder") + QStringLiteral("..."), false, false);
        m_btn_add_external_folder->setParent(page);
        m_btn_add_external_folder->OnClick = [this](QObject *) { on_btn_add_external_folder(); };
        m_btn_add_external_folder->show();
    }
    const int button_height = button_size().height();
    const int buttons_top = m_external_folder_list->geometry().bottom() + 1 + m_p20;
    const int del_width = m_btn_del_external_folder->should_width();
    // Laid out from the right margin leftwards. With right at 560 and widths of 120 and 100, the
    // remove button starts at 440 and the add button at 440 - 20 - 100 = 320.
    m_btn_del_external_folder->setGeometry(right - del_width, buttons_top, del_width, button_height);
    const int add_width = m_btn_add_external_folder->should_width();
    m_btn_add_external_folder->setGeometry(
        m_btn_del_external_folder->x() - m_p20 - add_width, buttons_top, add_width, button_height);

    if (!m_lbl_external_new_sheet_format)
        m_lbl_external_new_sheet_format = create_label(spm_text("settings_external_new_sheet_format"), page);
    apply_label_font(m_lbl_external_new_sheet_format, 11);
    m_lbl_external_new_sheet_format->adjustSize();
    const int format_top = buttons_top + button_height + m_p20;
    m_lbl_external_new_sheet_format->move(hint_left, format_top);
    TkqSettingsValueBox &format_box = make_value_box(QStringLiteral("external_new_sheet_format"), page);
    if (format_box.menu->isEmpty()) {
        // The order matters: update_external_new_sheet_format picks the choice by index, 0 for the
        // first entry and 1 for Markdown.
        const std::pair<const char *, bool> formats[] = {{"settings_external_format_nivrasheet", false},
                                                         {"settings_external_format_markdown", true}};
        for (const auto &[key, markdown] : formats) {
            QAction *item = format_box.menu->addAction(spm_text(key));
            item->setCheckable(true);
            const bool chosen = markdown;
            connect(item, &QAction::triggered, this, [this, chosen] {
                option().set_external_folder_new_sheet_as_markdown(chosen);
                // No case in more_pages_message covers this setting, so the box is refreshed here
                // after the write.
                update_external_new_sheet_format();
            });
        }
        menu_utils().init_menu(format_box.menu);
    }
    format_box.value->move(m_lbl_external_new_sheet_format->geometry().right() + 1 + m_p20, format_top);
    update_external_new_sheet_format();
    // The list made above is still empty. This fills it and also sets the state of the remove
    // button, which has to exist by now.
    update_external_folders();
}

void TSettingsForm::update_external_new_sheet_format()
{
    TkqSettingsValueBox *box = value_box(QStringLiteral("external_new_sheet_format"));
    if (!box)
        return;
    const bool was = m_self_changing;
    m_self_changing = true;
    spm_color_label(m_lbl_external_new_sheet_format, colors().text());
    spm_color_label(box->value, colors().text());
    show_value_box_choice(*box, option().external_folder_new_sheet_as_markdown() ? 1 : 0);
    m_self_changing = was;
}

void TSettingsForm::update_external_folders()
{
    TkqListView *list = m_external_folder_list;
    if (!list)
        return;
    list->setUpdatesEnabled(false);
    {
        // Clearing and refilling would otherwise report selection changes row by row. The blocker
        // ends with the inner braces, and because those signals were suppressed, the remove button
        // is updated explicitly at the end.
        const QSignalBlocker quiet(list);
        list->clear();
        for (const auto &folder : external_folders().folders()) {
            // An empty entry or a folder without a root gets no row, so the list can be shorter
            // than the library's own.
            if (!folder || !folder->root())
                continue;
            QListWidgetItem *row = list->add_item(folder->path(), 7);
            // The key travels with the row and is what remove_external_folder reads back. The
            // visible text is only the path.
            row->setData(Qt::UserRole, folder->key());
            row->setToolTip(folder->path());
        }
    }
    list->setUpdatesEnabled(true);
    list->setEnabled(true);
    update_remove_external_folder();
}

void TSettingsForm::update_remove_external_folder()
{
    // The button is tested because on the first build the list exists before its buttons do.
    if (m_btn_del_external_folder)
        m_btn_del_external_folder->setEnabled(m_external_folder_list &&
                                              !m_external_folder_list->selectedItems().isEmpty());
}

void TSettingsForm::remove_external_folder()
{
    if (!m_external_folder_list)
        return;
    m_external_folder_list->setFocus();
    const QList<QListWidgetItem *> rows = m_external_folder_list->selectedItems();
    if (rows.isEmpty())
        return;
    // The key is copied out before the folder is deleted. Deleting may set off a refresh that
    // clears the list, after which the row pointers would be dangling.
    const QString key = rows.first()->data(Qt::UserRole).toString().trimmed();
    // Only the library forgets the folder; its files stay where they are.
    external_folders().delete_folder(key);
    update_external_folders();
}

void TSettingsForm::on_btn_add_external_folder()
{
    // The flow may outlive the dialog, so it gets a check to call rather than a bare pointer.
    // Nothing is refreshed here: the new row appears when MSG_EXTERNAL_FOLDERS_CHANGED arrives.
    QPointer<TSettingsForm> self(this);
    TkqLocalFolderAdd flow;
    flow.parent = this;
    flow.alive = [self] { return self && !self->m_destroying; };
    // Clears the selection among both groups and local folders before the new folder is added; the
    // path passed in is not needed for that.
    flow.before_add = [](const QString &) {
        groups().deselect_all_groups();
        external_folders().deselect_all_folders();
    };
    add_local_folder_flow(flow);
}

// ---- Page 4: the folder-lock password ----

void TSettingsForm::init_page_privacy()
{
    QWidget *page = page_of(4);
    if (!page)
        return;
    const TkqColors &c = colors();
    QLabel *title = page_title(4);
    // The four controls are created together, so the first stands for all of them. The set button
    // starts without a caption because its text depends on whether a password exists, which is
    // checked on every pass.
    if (!m_lbl_lock_folder) {
        m_lbl_lock_folder = create_label(spm_text("lock_folder") + QLatin1Char(':'), page);
        m_lbl_lock_folder_pwd = new QLabel(page);
        m_lbl_lock_folder_pwd->setTextFormat(Qt::PlainText);
        m_btn_lock_folder_setpwd = add_button(QString(), false, false);
        m_btn_lock_folder_setpwd->setParent(page);
        // The outcome is not read here. MSG_LOCK_PASSWORD_CHANGED brings the page up to date.
        m_btn_lock_folder_setpwd->OnClick = [this](QObject *) { groups_view_dialogs().set_lock_password(this); };
        m_btn_lock_folder_resetpwd = add_button(spm_text("forgot_password"), false, false);
        m_btn_lock_folder_resetpwd->setParent(page);
        m_btn_lock_folder_resetpwd->OnClick = [this](QObject *) { forgot_lock_password(); };
    }
    apply_label_font(m_lbl_lock_folder, 11);
    apply_label_font(m_lbl_lock_folder_pwd, 11);
    spm_color_label(m_lbl_lock_folder, c.text());
    spm_color_label(m_lbl_lock_folder_pwd, c.gray_text());
    const int top = title->geometry().bottom() + 1 + m_p30;
    m_lbl_lock_folder->adjustSize();
    // Captions end just left of this line and values start just right of it. On a page 600 wide
    // the line is at 180, so unscaled a caption 100 wide starts at 75 and the value at 190.
    const int line = int(page->width() * 0.3);
    m_lbl_lock_folder->move(line - scale(5) - m_lbl_lock_folder->width(), top);

    const bool has_password = !user_mgr().lock_password_md5().isEmpty();
    // Always eight bullets, so the row shows that a password is set but not how long it is.
    m_lbl_lock_folder_pwd->setText(has_password ? QString(8, QChar(0x2022)) : spm_text("notset"));
    m_lbl_lock_folder_pwd->adjustSize();
    m_lbl_lock_folder_pwd->move(line + m_p10, top);
    // Set before should_width() is asked for below, so that the button is measured with its
    // current text.
    m_btn_lock_folder_setpwd->set_caption(spm_text(has_password ? "change_password" : "set_lock_password") +
                                          QStringLiteral("..."));

    const int height = button_size().height();
    // Buttons are centred on the value's text. With the label at y 80 and 20 high, the centre is
    // 90, and a button 32 high starts at 74.
    const int centre = m_lbl_lock_folder_pwd->y() + m_lbl_lock_folder_pwd->height() / 2;
    const int button_top = centre - height / 2;
    int right = page->width() - m_p40;
    if (has_password) {
        const int width = m_btn_lock_folder_resetpwd->should_width() + m_p20;
        m_btn_lock_folder_resetpwd->setGeometry(right - width, button_top, width, height);
        // The reset button takes the right margin and pushes the set button left: with right at
        // 560 and a width of 140 it starts at 420, leaving 400 as the next right edge. Without a
        // password the set button itself ends at 560.
        right = m_btn_lock_folder_resetpwd->x() - m_p20;
    }
    // Called in both cases, because the password can be set or removed while the dialog is open.
    m_btn_lock_folder_resetpwd->setVisible(has_password);
    const int width = m_btn_lock_folder_setpwd->should_width() + m_p20;
    m_btn_lock_folder_setpwd->setGeometry(right - width, button_top, width, height);
    m_btn_lock_folder_setpwd->show();
}

void TSettingsForm::forgot_lock_password()
{
    // The box has a single button, relabelled to offer the login. Any other way out returns here,
    // with nothing saved and no page opened.
    if (groups_view_box(spm_text("reset_folder_password"),
                        spm_text("reset_password"),
                        TkqMsgDlgType::Information,
                        MB_OK,
                        {spm_text("login_now")},
                        0,
                        this) != MR_OK)
        return;
    // The note is stored in the library before the web page is opened, so it is already in place
    // while the user resets the password there.
    db().save_info(QStringLiteral("forget_folder_password"), QStringLiteral("1"));
    open_url(web_origin() + QStringLiteral("/reset-folder-password"));
}
