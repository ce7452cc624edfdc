#pragma once
// The user's settings. Every value lives in memory and in the info store
// (core/info_store.h): all are read when the object is created, and every
// setter validates the new value, saves it at once and announces the change
// through the message hub.
//
// Threads: the object lives on the main thread. Getters may be called from
// any thread. A setter called on another thread (the sync worker sets the
// export footer, the reading speed and the image size from the server) is
// queued to the main thread and takes effect there shortly after it
// returns; so every write happens on the main thread, in order.

#include "core/arrays.h"

#include <functional>
#include <memory>
#include <mutex>

class QWidget;

class TkqOption : public std::enable_shared_from_this<TkqOption>
{
public:
    // Loads every setting (see load()).
    TkqOption();
    ~TkqOption();
    TkqOption(const TkqOption &) = delete;
    TkqOption &operator=(const TkqOption &) = delete;

    // The editor's text font; an empty name is stored as "Lora".
    QString font_name() const { return read(m_font_name); }
    void set_font_name(const QString &value);
    // The fixed-width font of code text and code marks.
    QString fixed_width_font_name() const;
    QString quoteflag_font_name() const;

    // Sizes in points, each kept within 8..30.
    int font_size() const { return read(m_font_size); }
    void set_font_size(int value);
    int font_size_heading1() const { return read(m_font_size_heading1); }
    void set_font_size_heading1(int value);
    int font_size_heading2() const { return read(m_font_size_heading2); }
    void set_font_size_heading2(int value);
    int font_size_heading3() const { return read(m_font_size_heading3); }
    void set_font_size_heading3(int value);
    int font_size_table() const { return read(m_font_size_table); }
    void set_font_size_table(int value);
    // Percent of the font's line height, 120..400.
    int line_height() const { return read(m_line_height); }
    void set_line_height(int value);
    // Space after a paragraph in percent of a line, 0..200.
    int para_spacing() const { return read(m_para_spacing); }
    void set_para_spacing(int value);
    // Width of the text column in characters, 20..200.
    int line_width() const { return read(m_line_width); }
    void set_line_width(int value);
    // First-line indent in characters; the setter keeps it within 0..15.
    int firstline_indent() const { return read(m_firstline_indent); }
    void set_firstline_indent(int value);

    bool autoupdate() const { return read(m_autoupdate); }
    void set_autoupdate(bool value);

    // 0 follow the system, 1 light, 2 dark; other values behave as 0.
    int theme_mode() const { return read(m_theme_mode); }
    void set_theme_mode(int value);
    // Registered theme keys; anything else is ignored.
    QString theme_light() const { return read(m_theme_light); }
    void set_theme_light(const QString &value);
    QString theme_dark() const { return read(m_theme_dark); }
    void set_theme_dark(const QString &value);

    // "en_us" or "zh_cn".
    QString language() const { return read(m_language); }
    void set_language(const QString &value);

    // The footer line of exported files: the UI text "nivra_footer" until the
    // user sets one, '' once the user cleared it.
    QString export_footer() const;
    void set_export_footer(const QString &value);
    bool export_ignore_empty_lines() const { return read(m_export_ignore_empty_lines); }
    void set_export_ignore_empty_lines(bool value);
    bool export_multiple_to_single() const { return read(m_export_multiple_to_single); }
    void set_export_multiple_to_single(bool value);
    bool export_groups_with_subgroups() const { return read(m_export_groups_with_subgroups); }
    void set_export_groups_with_subgroups(bool value);

    // Words per minute, 10..2000.
    int reading_speed() const { return read(m_reading_speed); }
    void set_reading_speed(int value);

    bool show_introduction() const { return read(m_show_introduction); }
    void set_show_introduction(bool value);
    bool show_fav() const { return read(m_show_fav); }
    void set_show_fav(bool value);
    // 0 or 2; other values are ignored.
    int show_avatar_when_export() const { return read(m_show_avatar_when_export); }
    void set_show_avatar_when_export(int value);
    bool show_mindmapbtn() const { return read(m_show_mindmapbtn); }
    void set_show_mindmapbtn(bool value);
    bool show_tablebtn() const { return read(m_show_tablebtn); }
    void set_show_tablebtn(bool value);
    bool show_insight() const { return read(m_show_insight); }
    void set_show_insight(bool value);
    bool show_card_buttons() const { return read(m_show_card_buttons); }
    void set_show_card_buttons(bool value);
    bool show_creation_date() const { return read(m_show_creation_date); }
    void set_show_creation_date(bool value);
    bool show_tags() const { return read(m_show_tags); }
    void set_show_tags(bool value);
    bool select_tavlo_on_start() const { return read(m_select_tavlo_on_start); }
    void set_select_tavlo_on_start(bool value);
    bool complete_quotes() const { return read(m_complete_quotes); }
    void set_complete_quotes(bool value);

    bool check_spelling() const { return read(m_check_spelling); }
    void set_check_spelling(bool value);
    // Dictionary codes joined by ";".
    QString spelling_dict() const { return read(m_spelling_dict); }
    void set_spelling_dict(const QString &value);

    // "small", "medium", "medium+" or "large"; anything else becomes "small".
    QString show_image_size() const { return read(m_show_image_size); }
    void set_show_image_size(const QString &value);
    // 1 store added images compressed, -1 unchanged, 0 ask every time.
    int add_image_type() const { return read(m_add_image_type); }
    void set_add_image_type(int value);

    // A known AI model id, else ''.
    QString prefer_ai_model() const { return read(m_prefer_ai_model); }
    void set_prefer_ai_model(const QString &value);
    // The previously preferred model.
    QString last_ai_model() const { return read(m_last_ai_model); }

    bool show_markdown() const { return read(m_show_markdown); }
    void set_show_markdown(bool value);
    bool typewriter_mode() const { return read(m_typewriter_mode); }
    void set_typewriter_mode(bool value);
    bool external_folder_new_sheet_as_markdown() const { return read(m_external_folder_new_sheet_as_markdown); }
    void set_external_folder_new_sheet_as_markdown(bool value);

    // Reloads the three theme settings and applies the theme with notice:
    // after a sign-in and after the desktop's light or dark choice changed.
    void reset_theme_mode();
    // Writes the defaults back for a new account and reloads everything;
    // called right after the library database was cleared.
    void reset_for_new_login();
    // Back to the default theme and language, without announcing it.
    void reset_for_logout();
    // Opens the settings dialog modally at the page (0 general, 1 advanced,
    // 2 themes, 3 storage and local folders, 4 privacy, 5 publishing,
    // 6 connections, 8 account); connect_group is a folder the connect
    // wizard preselects, or ''.
    void show_settings_form(int page, QWidget *parent_form, const QString &connect_group);
    // Makes the theme the mode selects current: with notify the registry
    // announces a real change and MSG_THEME_APPLIED follows in every case.
    void apply_theme(bool notify);
    // Reads every setting from the info store.
    void load();

private:
    template <class T>
    T read(const T &field) const
    {
        std::lock_guard guard(m_lock);
        return field;
    }
    template <class T>
    void write(T &field, const T &value)
    {
        std::lock_guard guard(m_lock);
        field = value;
    }

    // False when the call was queued to the main thread instead.
    bool on_main_thread(std::function<void(TkqOption &)> call);
    // True when the value was stored.
    bool store_int(int TkqOption::*field, int value, int low, int high, const char *key);
    void set_int(int TkqOption::*field, int value, int low, int high, const char *key, int msg);
    void set_layout_int(int TkqOption::*field, int value, int low, int high, const char *key, int msg);
    void set_bool(bool TkqOption::*field, bool value, const char *key, int msg);
    void set_bool_always(bool TkqOption::*field, bool value, const char *key);
    void set_theme_key(QString TkqOption::*field, const QString &value, const char *key);

    mutable std::mutex m_lock;

    QString m_font_name;
    int m_font_size = 15;
    int m_font_size_heading1 = 17;
    int m_font_size_heading2 = 16;
    int m_font_size_heading3 = 15;
    int m_font_size_table = 15;
    int m_line_height = 140;
    int m_para_spacing = 0;
    int m_line_width = 64;
    bool m_autoupdate = true;
    int m_theme_mode = 0;
    QString m_theme_light;
    QString m_theme_dark;
    QString m_language;
    QString m_export_footer;
    bool m_export_ignore_empty_lines = true;
    int m_reading_speed = 284;
    bool m_show_introduction = true;
    bool m_show_fav = true;
    int m_show_avatar_when_export = 0;
    bool m_show_mindmapbtn = true;
    bool m_show_tablebtn = true;
    bool m_show_insight = true;
    bool m_show_card_buttons = true;
    bool m_show_creation_date = false;
    bool m_show_tags = true;
    bool m_select_tavlo_on_start = false;
    bool m_complete_quotes = true;
    int m_firstline_indent = 0;
    bool m_check_spelling = false;
    QString m_spelling_dict;
    QString m_show_image_size;
    int m_add_image_type = 1;
    QString m_prefer_ai_model;
    QString m_last_ai_model;
    bool m_show_markdown = true;
    bool m_export_multiple_to_single = true;
    bool m_export_groups_with_subgroups = false;
    bool m_typewriter_mode = false;
    bool m_external_folder_new_sheet_as_markdown = false;
};

// The settings, created (and loaded) on first use.
TkqOption &option();
// Creates the settings during start-up.
void init_option();
// Frees the settings at shut-down (and between tests).
void free_option();

// Shows the settings dialog modally at the page, hands it connect_group and
// returns its modal result (5: the account password was changed). The
// application shell installs it; without one the dialog is not shown and the
// result is 0.
using TkqSettingsFormRunner = std::function<int(int page, QWidget *parent_form, const QString &connect_group)>;
void set_settings_form_runner(TkqSettingsFormRunner runner);
