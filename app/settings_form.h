#pragma once
// The preferences dialog: a strip of page buttons on the left, one panel per
// page on the right. Every control writes its setting at once; the setters
// save and announce the change, and the dialog follows those announcements
// to keep its controls in step. Closing only commits numbers typed but not
// yet confirmed and decides whether the settings go up to the cloud.

#include "core/delay.h"
#include "ui/base_form.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <map>
#include <optional>

class QFont;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class TkqWinCtrlScrollBar;
class QAction;
class TkqButton;
class TkqCheckBox;
class TkqGradientPanel;
class TkqPageButton;
class TkqServiceView;
class TkqSettingsShape;
class TkqUpDown;
class TkqSelectItemsPanel;
class TkqListView;
class TkqProgressBar;
class TkqLinkLabel;
class TkqAvatarView;

// One number of a page: caption, edit in a frame, up-down.
struct TkqSettingsNumber {
    QLabel *caption = nullptr;
    QLineEdit *edit = nullptr;
    TkqSettingsShape *shape = nullptr;
    TkqUpDown *updown = nullptr;
    std::function<int()> get;
    std::function<void(int)> set;
    // Shown as percent / 100 in the user's notation.
    bool percent = false;
    // Part of the synchronised settings.
    bool marks_sync = false;
};

// A drop-down value: the current choice in a frame with an arrow; a press
// opens its menu a moment later.
struct TkqSettingsValueBox {
    QLabel *value = nullptr;
    QLabel *arrow = nullptr;
    TkqSettingsShape *shape = nullptr;
    QMenu *menu = nullptr;
    bool showing = false;
    TkqDelayProc popup;
    TkqDelayProc reset;
};

class TSettingsForm : public TkqBaseForm
{
public:
    static constexpr int kPageIds[] = {0, 1, 2, 3, 4, 5, 6, 8};

    TSettingsForm(QWidget *owner, QWidget *parent_form);
    ~TSettingsForm() override;

    int active_page() const;
    void set_page(int id);
    QString connect_group() const { return m_connect_group; }
    void set_connect_group(const QString &group) { m_connect_group = group; }

    void place_pages(bool resize);

    // Commits every typed number, decides the upload and closes.
    void done(int result) override;

    // For tests and screenshots.
    QWidget *page_panel(int id) const;
    // What the pages lie on: scrolled when the screen is shorter than the dialog.
    QWidget *page_holder();
    TkqPageButton *page_button(int id) const;
    TkqGradientPanel *left_panel() const { return m_left_panel; }
    TkqServiceView *service_view() const { return m_service_view; }
    bool settings_need_sync() const { return m_settings_need_sync; }
    TkqSettingsNumber *number(const QString &key);
    TkqSettingsValueBox *value_box(const QString &key);
    TkqCheckBox *check_box(const QString &key) const;
    TkqButton *reset_button() const { return m_btn_reset; }
    TkqButton *reset_reading_speed_button() const { return m_btn_reset_readingspeed; }
    TkqButton *edit_footer_button() const { return m_btn_edit_footer; }
    QLabel *footer_label() const { return m_lbl_export_footer_value; }
    QLabel *page_title(int id) const;
    // Full lay-outs (sizes and positions) so far.
    int layout_count() const { return m_layout_count; }
    // Pages 2 to 8 (settings_pages_more.cpp).
    TkqSelectItemsPanel *themes_grid() const { return m_sel_panel; }
    QWidget *themes_panel() const { return m_themes_panel; }
    QLabel *space_text_label() const { return m_lbl_space_text; }
    TkqProgressBar *space_progress() const { return m_space_progress; }
    QLabel *external_folder_title() const { return m_lbl_external_folder; }
    TkqListView *external_folder_list() const { return m_external_folder_list; }
    TkqButton *add_external_folder_button() const { return m_btn_add_external_folder; }
    TkqButton *remove_external_folder_button() const { return m_btn_del_external_folder; }
    QLabel *lock_state_label() const { return m_lbl_lock_folder_pwd; }
    TkqButton *lock_set_button() const { return m_btn_lock_folder_setpwd; }
    TkqButton *lock_forgot_button() const { return m_btn_lock_folder_resetpwd; }
    TkqAvatarView *avatar_view() const { return m_img_avatar; }
    QLabel *user_name_label() const { return m_lbl_username; }
    QLabel *login_type_label() const { return m_lbl_logintype; }
    TkqButton *edit_name_button() const { return m_btn_editname; }
    TkqButton *change_password_button() const { return m_btn_changepassword; }
    TkqButton *sign_out_button() const { return m_btn_logout; }
    TkqButton *more_button() const { return m_btn_more; }
    TkqListView *pub_account_list() const { return m_pubacc_list; }
    TkqButton *del_account_button() const { return m_btn_del_account; }
    TkqButton *add_account_button() const { return m_btn_add_account; }
    TkqLinkLabel *add_pub_account_label() const { return m_lbl_add_pubacc; }
    // The publishing page's commands.
    void add_blog_account();
    void edit_pub_account_row();
    void delete_pub_account();
    // The account page's commands, as their buttons and menu run them.
    void change_avatar();
    void sign_out_clicked();
    void delete_account_clicked();

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_ppi_changed() override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit_page_holder();
    QLabel *create_label(const QString &text, QWidget *page);
    QLineEdit *create_edit(QWidget *page);
    TkqCheckBox *create_check_box(const QString &caption, QWidget *page);
    TkqSettingsShape *create_shape(QWidget *page);
    void apply_label_font(QLabel *label, int pt);

    int page_index(int id) const;
    QWidget *page_of(int id) const { return page_panel(id); }
    // The line between captions and values.
    int value_line(QWidget *page, double fraction = 0.4) const;
    // A caption ending 5 px left of the line, at top.
    void place_caption(QLabel *caption, QWidget *page, int top);
    void place_button(TkqButton *button, QWidget *page, int right, int centre_y, int extra_width);

    // Value boxes.
    TkqSettingsValueBox &make_value_box(const QString &key, QWidget *page);
    void place_value_box(TkqSettingsValueBox &box, int left, int top);
    void refit_value_box(TkqSettingsValueBox &box);
    void show_value_box_choice(TkqSettingsValueBox &box, int index);
    void value_box_pressed(TkqSettingsValueBox &box);
    void popup_value_box(TkqSettingsValueBox &box);
    void value_box_menu_closed(TkqSettingsValueBox &box);

    // Numbers.
    TkqSettingsNumber &make_number(const QString &key, QWidget *page, int min, int max, int step,
                                   std::function<int()> get, std::function<void(int)> set);
    void place_number(TkqSettingsNumber &field, int left, int top);
    void refresh_number(TkqSettingsNumber &field);
    void commit_number(TkqSettingsNumber &field);
    void number_changing(TkqSettingsNumber &field, int value);

    // Page 0.
    void init_page_general();
    void update_font();
    void build_font_menu();
    void font_item_chosen(QAction *item);
    void reset_general();
    // Page 1.
    void init_page_adv();
    void update_startup_show();
    void update_image_size();
    void update_image_type();
    void update_export_checks();
    void update_export_footer();
    void edit_footer();

    // Pages 2 to 4 (settings_pages_more.cpp).
    void init_page_theme();
    void update_appearance();
    void update_themes();
    void theme_item_chosen(const QString &key);
    void init_page_space();
    void update_external_folders();
    void update_external_new_sheet_format();
    void update_remove_external_folder();
    void remove_external_folder();
    void on_btn_add_external_folder();
    void init_page_privacy();
    void forgot_lock_password();
    // Page 5 (settings_publishing_page.cpp).
    void init_page_pub();
    void update_pub_accounts();
    void update_del_account_button();
    // Page 8 (settings_account_page.cpp).
    void init_page_account();
    void edit_name_clicked();
    void change_password_clicked();
    void popup_more_menu();
    // The messages pages 2 to 8 follow; false for any other.
    bool more_pages_message(int msg);

    QLabel *m_lbl_appearance = nullptr;
    QWidget *m_themes_panel = nullptr;
    TkqSelectItemsPanel *m_sel_panel = nullptr;
    QLabel *m_lbl_space_hint = nullptr;
    QLabel *m_lbl_space_text = nullptr;
    TkqProgressBar *m_space_progress = nullptr;
    QLabel *m_lbl_clean = nullptr;
    QLabel *m_lbl_external_folder = nullptr;
    QLabel *m_lbl_external_folder_hint = nullptr;
    TkqListView *m_external_folder_list = nullptr;
    TkqButton *m_btn_add_external_folder = nullptr;
    TkqButton *m_btn_del_external_folder = nullptr;
    QLabel *m_lbl_external_new_sheet_format = nullptr;
    QLabel *m_lbl_lock_folder = nullptr;
    QLabel *m_lbl_lock_folder_pwd = nullptr;
    TkqButton *m_btn_lock_folder_setpwd = nullptr;
    TkqButton *m_btn_lock_folder_resetpwd = nullptr;
    TkqLinkLabel *m_lbl_add_pubacc = nullptr;
    TkqListView *m_pubacc_list = nullptr;
    TkqButton *m_btn_add_account = nullptr;
    TkqButton *m_btn_del_account = nullptr;
    QMenu *m_pubaccount_menu = nullptr;
    bool m_showing_addaccount_menu = false;
    TkqAvatarView *m_img_avatar = nullptr;
    QLabel *m_lbl_username = nullptr;
    TkqButton *m_btn_editname = nullptr;
    TkqButton *m_btn_changepassword = nullptr;
    QLabel *m_lbl_prompt = nullptr;
    QLabel *m_lbl_logintype = nullptr;
    TkqButton *m_btn_logout = nullptr;
    TkqButton *m_btn_more = nullptr;
    QMenu *m_more_menu = nullptr;
    bool m_showing_more_menu = false;

    int m_p5 = 5, m_p10 = 10, m_p20 = 20, m_p30 = 30, m_p40 = 40, m_p60 = 60;
    bool m_self_changing = false;
    bool m_settings_need_sync = false;
    bool m_destroying = false;
    bool m_closing = false;
    int m_layout_count = 0;
    QString m_connect_group;

    QList<QLineEdit *> m_edits;
    QList<QLabel *> m_labels;
    QList<TkqSettingsShape *> m_shapes;
    QList<TkqCheckBox *> m_checkboxes;

    TkqGradientPanel *m_left_panel = nullptr;
    QList<TkqPageButton *> m_page_buttons;
    QList<QWidget *> m_pages;
    QScrollArea *m_page_scroller = nullptr;
    TkqWinCtrlScrollBar *m_page_bar = nullptr;
    QList<QLabel *> m_titles;
    TkqServiceView *m_service_view = nullptr;

    // Keyed numbers and boxes; node-stable containers, since handlers keep
    // references.
    std::map<QString, TkqSettingsNumber> m_numbers;
    std::map<QString, TkqSettingsValueBox> m_boxes;
    std::map<QString, TkqCheckBox *> m_checks;
    std::map<QString, QLabel *> m_captions;
    QLabel *caption(const QString &key, QWidget *page);
    QLabel *m_lbl_char = nullptr;
    TkqButton *m_btn_reset = nullptr;

    QLabel *m_lbl_startup_show = nullptr;
    QLabel *m_lbl_imgsize_cap = nullptr;
    QLabel *m_lbl_imgtype_cap = nullptr;
    QLabel *m_lbl_export_footer_value = nullptr;
    TkqButton *m_btn_edit_footer = nullptr;
    QLabel *m_lbl_wordpermin = nullptr;
    TkqButton *m_btn_reset_readingspeed = nullptr;
};

// Asks for a font family for the custom font item, starting at current with
// the fixed size; no value when the user cancelled. Tests put their own in
// place; null restores the font dialog.
using TkqSettingsFontChooser = std::function<std::optional<QString>(QWidget *parent, const QFont &current)>;
void set_settings_font_chooser(TkqSettingsFontChooser chooser);

// Asks for the avatar's picture file; "" when cancelled. Tests put their
// own in place; null restores the file dialog.
using TkqSettingsAvatarPicker = std::function<QString(QWidget *parent)>;
void set_settings_avatar_picker(TkqSettingsAvatarPicker picker);
// The avatar made of a picture file: its centred square, at most 300 px,
// through JPEG at quality 85. A null image when the file is no JPEG, GIF,
// BMP or PNG picture, or cannot be decoded.
QImage settings_avatar_picture(const QString &file_name);

// The families of the built-in font list, in menu order.
const QStringList &settings_builtin_fonts();
