/*
 * Keeps the user's settings in one shared object, fills it from the info store and writes changes
 * back there. A typical setter first moves itself to the main thread, then compares and assigns
 * under m_lock, saves the value and finally posts a message, so receivers that read the setting
 * find the new value. Loading writes the fields directly and announces only the theme. Theme
 * settings are passed on to the theme registry and the language to the text tables. init_option
 * connects the language reader to the object, and free_option disconnects it before the object is
 * released.
 */
#include "core/options.h"

#include "core/ai_models.h"
#include "core/api_scheduler.h"
#include "core/delay.h"
#include "core/display_utils.h"
#include "core/info_store.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/singleton_holder.h"
#include "core/theme_registry.h"
#include "core/threads.h"

#include <QtCore/QCoreApplication>

#include <algorithm>
#include <climits>

namespace {

// Stands in for an empty name in set_font_name and for the fresh start of the font settings in
// load().
const QString kDefaultFont = QStringLiteral("Lora");
const QString kFixedWidthFont = QStringLiteral("Source Code Pro");
// The footer the user cleared: no footer at all.
const QString kNoFooter = QStringLiteral("\t");

// Filled by the first option() call and emptied by free_option().
TkqSingletonHolder<TkqOption> g_option;
// Empty until set_settings_form_runner is called; show_settings_form then takes 0 as the form's
// result.
TkqSettingsFormRunner g_settings_form_runner;

// Without a store the result is empty, which load() treats like a setting that was not saved.
QString load_text(const QString &key)
{
    TkqInfoStore *store = info_store();
    return store ? store->load_info(key) : QString();
}

QString load_text(const QString &key, const QString &def_val)
{
    TkqInfoStore *store = info_store();
    return store ? store->load_info_def(key, def_val) : def_val;
}

// Without a store the default is returned unchanged; range checks are left to the caller.
int load_int(const QString &key, int def_val)
{
    TkqInfoStore *store = info_store();
    return store ? store->load_info_int(key, def_val) : def_val;
}

bool load_bool(const QString &key, bool def_val)
{
    TkqInfoStore *store = info_store();
    return store ? store->load_info_bool(key, def_val) : def_val;
}

// Hands the value to the store with its own type, be it text, number or flag. Without a store
// nothing is written and the setting lives in memory only.
template <class T>
void save(const QString &key, const T &value)
{
    if (TkqInfoStore *store = info_store())
        store->save_info(key, value);
}

// A msg of 0 means that the setting has no message; set_export_groups_with_subgroups uses this.
void post(int msg)
{
    if (msg)
        messages().post_message(msg);
}

// The comparison is exact and case-sensitive, so "Small" does not count as valid.
bool is_valid_image_size(const QString &value)
{
    return value == QLatin1String("small") || value == QLatin1String("medium") || value == QLatin1String("medium+") ||
           value == QLatin1String("large");
}

// An unknown id becomes empty, the same value as for no model chosen.
QString known_model_or_empty(const QString &id)
{
    return is_known_ai_model(id) ? id : QString();
}

} // namespace

// No shared_ptr owns the object yet while load() runs here, so weak_from_this() would give an
// empty pointer. load() therefore has to work without on_main_thread's queued path.
TkqOption::TkqOption()
{
    load();
}

TkqOption::~TkqOption() = default;

// Returns true when the caller may do the work itself, either on the main thread or without an
// application object. Otherwise it queues call and returns false, and the setter must return at
// once. The setters pass a lambda that runs the same setter again with copied arguments; on the
// main thread that second run gets true here and does the work.
bool TkqOption::on_main_thread(std::function<void(TkqOption &)> call)
{
    if (!QCoreApplication::instance() || TkqThread::is_in_main_thread())
        return true;
    // Writes happen on the main thread only, so a setter from the sync
    // worker never races the dialogs; the object may be gone by then.
    std::weak_ptr<TkqOption> target = weak_from_this();
    TkqThread::dispatch_to_main_thread([target, call = std::move(call)] {
        // The locked pointer keeps the object alive until call has finished. If the object is
        // already gone, the change is dropped.
        if (std::shared_ptr<TkqOption> self = target.lock())
            call(*self);
    });
    return false;
}

// Returns true when the value was stored and has to be announced. With a field of 15 and the range
// 8 to 30, asking for 50 stores and saves 30 and returns true; asking for 15 returns false and
// saves nothing.
bool TkqOption::store_int(int TkqOption::*field, int value, int low, int high, const char *key)
{
    int stored = 0;
    {
        std::lock_guard guard(m_lock);
        // Compared before clamping: asking again for a value out of range
        // saves and announces again.
        if (this->*field == value)
            return false;
        stored = std::clamp(value, low, high);
        this->*field = stored;
    }
    // Saves the clamped value, not the requested one, and does so after the lock is released, so
    // that store code does not run while m_lock is held.
    save(QLatin1String(key), stored);
    return true;
}

// The member pointer lets one body serve several number settings. The lambda copies the arguments
// and works on the object it is given, not on this, which may be gone when the queued call runs.
void TkqOption::set_int(int TkqOption::*field, int value, int low, int high, const char *key, int msg)
{
    if (!on_main_thread([=](TkqOption &o) { o.set_int(field, value, low, high, key, msg); }))
        return;
    if (store_int(field, value, low, high, key))
        post(msg);
}

// Differs from set_int only in how the change is announced: here even the call to the hub waits in
// the main thread's queue.
void TkqOption::set_layout_int(int TkqOption::*field, int value, int low, int high, const char *key, int msg)
{
    if (!on_main_thread([=](TkqOption &o) { o.set_layout_int(field, value, low, high, key, msg); }))
        return;
    // Always queued: windows re-lay out after the current work is done.
    if (store_int(field, value, low, high, key))
        TkqThread::dispatch_to_main_thread([msg] { messages().post_message(msg); });
}

// Setting the value the field already has neither saves nor announces anything. With msg 0 a
// change is saved silently.
void TkqOption::set_bool(bool TkqOption::*field, bool value, const char *key, int msg)
{
    if (!on_main_thread([=](TkqOption &o) { o.set_bool(field, value, key, msg); }))
        return;
    {
        std::lock_guard guard(m_lock);
        if (this->*field == value)
            return;
        this->*field = value;
    }
    save(QLatin1String(key), value);
    post(msg);
}

// Has no comparison and no message: each call writes both the field and the store.
// reset_for_logout relies on this to have autoupdate saved even when the field is already true.
void TkqOption::set_bool_always(bool TkqOption::*field, bool value, const char *key)
{
    if (!on_main_thread([=](TkqOption &o) { o.set_bool_always(field, value, key); }))
        return;
    write(this->*field, value);
    save(QLatin1String(key), value);
}

void TkqOption::set_theme_key(QString TkqOption::*field, const QString &value, const char *key)
{
    if (!on_main_thread([=](TkqOption &o) { o.set_theme_key(field, value, key); }))
        return;
    // An unknown theme key leaves the field, the store and the current theme as they were.
    if (!theme_registry().is_valid_theme(value))
        return;
    write(this->*field, value);
    save(QLatin1String(key), value);
    // Runs even when the key did not change. If the other theme of the light and dark pair is in
    // use, this selects that one again, because apply_theme picks by mode.
    apply_theme(true);
}

// ---- Setters ----------------------------------------------------------------

void TkqOption::set_font_name(const QString &value)
{
    if (!on_main_thread([=](TkqOption &o) { o.set_font_name(value); }))
        return;
    // An empty name asks for the default font, so the field and the store receive its name instead
    // of an empty text.
    const QString stored = value.isEmpty() ? kDefaultFont : value;
    {
        std::lock_guard guard(m_lock);
        if (m_font_name == value)
            return;
        m_font_name = stored;
    }
    // load() looks at this key before def_fontname, so a name saved here takes precedence over one
    // under the older key.
    save(QStringLiteral("def_fontname2"), stored);
    post(MSG_OPTION_FONT_NAME);
}

// Fixed by the program: there is no field, no stored key and no setter behind it.
QString TkqOption::fixed_width_font_name() const
{
    return kFixedWidthFont;
}

QString TkqOption::quoteflag_font_name() const
{
    return kFixedWidthFont;
}

// The range 8 to 30 appears again where load() clamps the stored number. Change both together, or
// a size accepted here comes back different after the next load. The same holds for the other
// sizes, the line measures and the reading speed.
void TkqOption::set_font_size(int value)
{
    set_layout_int(&TkqOption::m_font_size, value, 8, 30, "def_fontsize", MSG_OPTION_FONT_SIZE);
}

void TkqOption::set_font_size_heading1(int value)
{
    set_layout_int(
        &TkqOption::m_font_size_heading1, value, 8, 30, "def_fontsize_heading1", MSG_OPTION_FONT_SIZE_HEADING1);
}

void TkqOption::set_font_size_heading2(int value)
{
    set_layout_int(
        &TkqOption::m_font_size_heading2, value, 8, 30, "def_fontsize_heading2", MSG_OPTION_FONT_SIZE_HEADING2);
}

void TkqOption::set_font_size_heading3(int value)
{
    set_layout_int(
        &TkqOption::m_font_size_heading3, value, 8, 30, "def_fontsize_heading3", MSG_OPTION_FONT_SIZE_HEADING3);
}

void TkqOption::set_font_size_table(int value)
{
    set_layout_int(&TkqOption::m_font_size_table, value, 8, 30, "def_fontsize_table", MSG_OPTION_FONT_SIZE_TABLE);
}

// With the range 120 to 400, a request for 100 is stored as 120.
void TkqOption::set_line_height(int value)
{
    set_layout_int(&TkqOption::m_line_height, value, 120, 400, "def_lineheight", MSG_OPTION_LINE_HEIGHT);
}

void TkqOption::set_para_spacing(int value)
{
    set_layout_int(&TkqOption::m_para_spacing, value, 0, 200, "def_paraspacing", MSG_OPTION_PARA_SPACING);
}

void TkqOption::set_line_width(int value)
{
    set_layout_int(&TkqOption::m_line_width, value, 20, 200, "def_linewidth", MSG_OPTION_LINE_WIDTH);
}

// Shares the message of the font size, so its receivers cannot tell which of the two settings
// changed.
void TkqOption::set_firstline_indent(int value)
{
    set_layout_int(&TkqOption::m_firstline_indent, value, 0, 15, "def_autoindent", MSG_OPTION_FONT_SIZE);
}

void TkqOption::set_autoupdate(bool value)
{
    set_bool_always(&TkqOption::m_autoupdate, value, "autoupdate");
}

// The number is stored as given, without a range check; apply_theme gives a meaning to 1 and 2 and
// lets the system decide for all others.
void TkqOption::set_theme_mode(int value)
{
    if (!on_main_thread([=](TkqOption &o) { o.set_theme_mode(value); }))
        return;
    {
        std::lock_guard guard(m_lock);
        if (m_theme_mode == value)
            return;
        m_theme_mode = value;
    }
    save(QStringLiteral("theme_mode"), value);
    // Comes after the field is assigned, since apply_theme reads the mode from there.
    apply_theme(true);
}

void TkqOption::set_theme_light(const QString &value)
{
    set_theme_key(&TkqOption::m_theme_light, value, "theme_light");
}

void TkqOption::set_theme_dark(const QString &value)
{
    set_theme_key(&TkqOption::m_theme_dark, value, "theme_dark");
}

void TkqOption::set_language(const QString &value)
{
    if (!on_main_thread([=](TkqOption &o) { o.set_language(value); }))
        return;
    {
        std::lock_guard guard(m_lock);
        if (m_language == value)
            return;
        m_language = value;
    }
    save(QStringLiteral("lang"), value);
    // The reader installed by init_option returns m_language, so the field has to be set before
    // the texts are applied. The message comes last, so that windows fetch texts of the new
    // language.
    lang_res().apply_lang();
    post(MSG_LANGUAGE_CHANGED);
}

// The stored text has three states: empty means never set and gives the default footer in the
// current language, a single tab means cleared and gives an empty text, and anything else is the
// footer itself.
QString TkqOption::export_footer() const
{
    const QString stored = read(m_export_footer);
    if (stored.isEmpty())
        return lang_res().get(QStringLiteral("nivra_footer"));
    if (stored == kNoFooter)
        return QString();
    return stored;
}

void TkqOption::set_export_footer(const QString &value)
{
    if (!on_main_thread([=](TkqOption &o) { o.set_export_footer(value); }))
        return;
    // Clearing is stored as a tab. On a fresh setting the field is "", the request "" becomes
    // "\t", the two differ, and from then on export_footer() returns an empty text. An empty
    // stored text, and with it the default footer, returns through reset_for_new_login.
    const QString stored = value.isEmpty() ? kNoFooter : value;
    {
        std::lock_guard guard(m_lock);
        // Compared with what would be stored: clearing a footer never set
        // before (which reads as the default footer) must still clear it.
        if (m_export_footer == stored)
            return;
        m_export_footer = stored;
    }
    save(QStringLiteral("custom_footer"), stored);
    post(MSG_OPTION_EXPORT_FOOTER);
}

void TkqOption::set_export_ignore_empty_lines(bool value)
{
    set_bool(&TkqOption::m_export_ignore_empty_lines,
             value,
             "export_ignore_empty_lines",
             MSG_OPTION_EXPORT_IGNORE_EMPTY_LINES);
}

void TkqOption::set_export_multiple_to_single(bool value)
{
    set_bool(&TkqOption::m_export_multiple_to_single,
             value,
             "export_multiple_to_single",
             MSG_OPTION_EXPORT_MULTIPLE_TO_SINGLE);
}

// Passes 0 as the message, so windows are not told of the change.
void TkqOption::set_export_groups_with_subgroups(bool value)
{
    set_bool(&TkqOption::m_export_groups_with_subgroups, value, "export_groups_with_subgroups", 0);
}

void TkqOption::set_reading_speed(int value)
{
    set_int(&TkqOption::m_reading_speed, value, 10, 2000, "reading_speed", MSG_OPTION_READING_SPEED);
}

void TkqOption::set_show_introduction(bool value)
{
    set_bool(&TkqOption::m_show_introduction, value, "show_intro", MSG_OPTION_SHOW_INTRODUCTION);
}

void TkqOption::set_show_fav(bool value)
{
    set_bool(&TkqOption::m_show_fav, value, "show_fav", MSG_OPTION_SHOW_INTRODUCTION);
}

// Only 0 and 2 are accepted. A 1 is ignored here, although it lies within the limits passed on to
// set_int; load() likewise turns everything but 2 into 0.
void TkqOption::set_show_avatar_when_export(int value)
{
    if (value != 0 && value != 2)
        return;
    set_int(&TkqOption::m_show_avatar_when_export,
            value,
            0,
            2,
            "show_avatar_when_export",
            MSG_OPTION_SHOW_AVATAR_WHEN_EXPORT);
}

void TkqOption::set_show_mindmapbtn(bool value)
{
    set_bool(&TkqOption::m_show_mindmapbtn, value, "show_mindmapbtn", MSG_OPTION_SHOW_MINDMAPBTN);
}

void TkqOption::set_show_tablebtn(bool value)
{
    set_bool(&TkqOption::m_show_tablebtn, value, "show_tablebtn", MSG_OPTION_SHOW_TABLEBTN);
}

void TkqOption::set_show_insight(bool value)
{
    set_bool_always(&TkqOption::m_show_insight, value, "show_insight");
}

void TkqOption::set_show_card_buttons(bool value)
{
    set_bool_always(&TkqOption::m_show_card_buttons, value, "show_card_buttons");
}

void TkqOption::set_show_creation_date(bool value)
{
    set_bool(&TkqOption::m_show_creation_date, value, "show_creation_date", MSG_OPTION_SHOW_CREATION_DATE);
}

void TkqOption::set_show_tags(bool value)
{
    set_bool(&TkqOption::m_show_tags, value, "show_tags", MSG_OPTION_SHOW_TAGS);
}

void TkqOption::set_select_tavlo_on_start(bool value)
{
    set_bool(&TkqOption::m_select_tavlo_on_start, value, "select_tavlo_on_start", MSG_OPTION_SELECT_TAVLO_ON_START);
}

void TkqOption::set_complete_quotes(bool value)
{
    set_bool_always(&TkqOption::m_complete_quotes, value, "complete_quotes");
}

void TkqOption::set_check_spelling(bool value)
{
    set_bool_always(&TkqOption::m_check_spelling, value, "check_spelling");
}

// Saved on each call without a comparison, and no message is posted.
void TkqOption::set_spelling_dict(const QString &value)
{
    if (!on_main_thread([=](TkqOption &o) { o.set_spelling_dict(value); }))
        return;
    write(m_spelling_dict, value);
    save(QStringLiteral("spelling_dict"), value);
}

void TkqOption::set_show_image_size(const QString &value)
{
    if (!on_main_thread([=](TkqOption &o) { o.set_show_image_size(value); }))
        return;
    // Unknown text is replaced before the comparison, so asking for "huge" while "small" is set
    // changes nothing.
    const QString stored = is_valid_image_size(value) ? value : QStringLiteral("small");
    {
        std::lock_guard guard(m_lock);
        if (m_show_image_size == stored)
            return;
        m_show_image_size = stored;
    }
    save(QStringLiteral("show_image_size"), stored);
    post(MSG_OPTION_SHOW_IMAGE_SIZE);
}

// With the full int range as limits the clamp changes no value, so the number is stored as given.
void TkqOption::set_add_image_type(int value)
{
    set_int(&TkqOption::m_add_image_type, value, INT_MIN, INT_MAX, "add_image_type", MSG_OPTION_ADD_IMAGE_TYPE);
}

void TkqOption::set_prefer_ai_model(const QString &value)
{
    if (!on_main_thread([=](TkqOption &o) { o.set_prefer_ai_model(value); }))
        return;
    const QString prefer = read(m_prefer_ai_model);
    // The model being replaced is remembered as the last one. With A preferred, a call with B
    // makes A the last model and B the preferred one. An empty preference leaves the last model
    // alone, so switching from none to B does not erase it.
    if (read(m_last_ai_model) != prefer && !prefer.isEmpty()) {
        const QString last = known_model_or_empty(prefer);
        write(m_last_ai_model, last);
        save(QStringLiteral("last_ai_model"), last);
    }
    if (prefer != value) {
        write(m_prefer_ai_model, known_model_or_empty(value));
        // Saved as asked; the next load clears an unknown id again.
        save(QStringLiteral("prefer_ai_model"), value);
        post(MSG_OPTION_PREFER_AI_MODEL);
    }
}

void TkqOption::set_show_markdown(bool value)
{
    set_bool(&TkqOption::m_show_markdown, value, "show_markdown", MSG_OPTION_SHOW_MARKDOWN);
}

void TkqOption::set_typewriter_mode(bool value)
{
    set_bool(&TkqOption::m_typewriter_mode, value, "typewriter_mode", MSG_OPTION_TYPEWRITER_MODE);
}

void TkqOption::set_external_folder_new_sheet_as_markdown(bool value)
{
    set_bool_always(&TkqOption::m_external_folder_new_sheet_as_markdown,
                    value,
                    "external_folder_new_sheet_as_markdown");
}

// ---- Loading, themes and resets ---------------------------------------------

void TkqOption::load()
{
    // Fields are filled through write(), not through the setters, so loading posts no message for
    // single settings and saves nothing except in the font block below.
    write(m_export_footer, load_text(QStringLiteral("custom_footer")));

    // The older key has the opposite sense.
    if (!load_text(QStringLiteral("export_ignore_empty_lines")).isEmpty())
        write(m_export_ignore_empty_lines, load_bool(QStringLiteral("export_ignore_empty_lines"), true));
    else
        write(m_export_ignore_empty_lines, !load_bool(QStringLiteral("export_keep_empty_line"), false));
    write(m_export_multiple_to_single, load_bool(QStringLiteral("export_multiple_to_single"), true));
    write(m_export_groups_with_subgroups, load_bool(QStringLiteral("export_groups_with_subgroups"), false));

    // Stored numbers are clamped like those given to the setters, because the store may hold
    // anything: a def_fontsize of 50 becomes 30.
    write(m_line_height, std::clamp(load_int(QStringLiteral("def_lineheight"), 140), 120, 400));
    write(m_font_size, std::clamp(load_int(QStringLiteral("def_fontsize"), 15), 8, 30));
    write(m_font_size_heading1, std::clamp(load_int(QStringLiteral("def_fontsize_heading1"), 17), 8, 30));
    write(m_font_size_heading2, std::clamp(load_int(QStringLiteral("def_fontsize_heading2"), 16), 8, 30));
    write(m_font_size_heading3, std::clamp(load_int(QStringLiteral("def_fontsize_heading3"), 15), 8, 30));
    write(m_font_size_table, std::clamp(load_int(QStringLiteral("def_fontsize_table"), 15), 8, 30));

    QString font = load_text(QStringLiteral("def_fontname2"));
    if (font.isEmpty())
        font = load_text(QStringLiteral("def_fontname"));
    // Reached when neither font key holds a name or when the font is "Inter". The line height and
    // sizes read above are then replaced too, in the fields and in the store.
    if (font.isEmpty() || font == QLatin1String("Inter")) {
        // The font settings start afresh.
        font = kDefaultFont;
        // Saving the name ends the fresh start: the next load finds it under def_fontname2 and
        // keeps the sizes the user has chosen since.
        save(QStringLiteral("def_fontname2"), font);
        // These values equal the defaults passed to load_int above; a new default has to be
        // entered in both places, and in reset_for_new_login where the key is listed there.
        const struct {
            int TkqOption::*field;
            const char *key;
            int value;
        } sizes[] = {{&TkqOption::m_line_height, "def_lineheight", 140},
                     {&TkqOption::m_font_size, "def_fontsize", 15},
                     {&TkqOption::m_font_size_heading1, "def_fontsize_heading1", 17},
                     {&TkqOption::m_font_size_heading2, "def_fontsize_heading2", 16},
                     {&TkqOption::m_font_size_heading3, "def_fontsize_heading3", 15},
                     {&TkqOption::m_font_size_table, "def_fontsize_table", 15}};
        for (const auto &size : sizes) {
            write(this->*size.field, size.value);
            save(QLatin1String(size.key), size.value);
        }
    }
    write(m_font_name, font);

    write(m_line_width, std::clamp(load_int(QStringLiteral("def_linewidth"), 64), 20, 200));
    write(m_para_spacing, std::clamp(load_int(QStringLiteral("def_paraspacing"), 0), 0, 200));
    write(m_firstline_indent, load_int(QStringLiteral("def_autoindent"), 0));
    write(m_reading_speed, std::clamp(load_int(QStringLiteral("reading_speed"), 284), 10, 2000));

    write(m_show_introduction, load_bool(QStringLiteral("show_intro"), true));
    write(m_show_fav, load_bool(QStringLiteral("show_fav"), true));
    write(m_show_mindmapbtn, load_bool(QStringLiteral("show_mindmapbtn"), true));
    write(m_show_tablebtn, load_bool(QStringLiteral("show_tablebtn"), true));
    write(m_show_insight, load_bool(QStringLiteral("show_insight"), true));
    write(m_show_card_buttons, load_bool(QStringLiteral("show_card_buttons"), true));
    write(m_show_creation_date, load_bool(QStringLiteral("show_creation_date"), false));
    write(m_show_tags, load_bool(QStringLiteral("show_tags"), true));
    write(m_select_tavlo_on_start, load_bool(QStringLiteral("select_tavlo_on_start"), false));
    write(m_complete_quotes, load_bool(QStringLiteral("complete_quotes"), true));

    const int avatar = load_int(QStringLiteral("show_avatar_when_export"), 0);
    // Any stored number other than 2 counts as 0, so the field holds one of the two values the
    // setter accepts.
    write(m_show_avatar_when_export, avatar == 2 ? 2 : 0);
    const QString image_size = load_text(QStringLiteral("show_image_size"), QStringLiteral("small"));
    write(m_show_image_size, is_valid_image_size(image_size) ? image_size : QStringLiteral("small"));

    write(m_add_image_type, load_int(QStringLiteral("add_image_type"), 1));
    write(m_show_markdown, load_bool(QStringLiteral("show_markdown"), true));
    write(m_typewriter_mode, load_bool(QStringLiteral("typewriter_mode"), false));
    write(m_external_folder_new_sheet_as_markdown,
          load_bool(QStringLiteral("external_folder_new_sheet_as_markdown"), false));

    write(m_language, load_text(QStringLiteral("lang"), QStringLiteral("en_us")));
    write(m_autoupdate, load_bool(QStringLiteral("autoupdate"), true));
    write(m_spelling_dict, load_text(QStringLiteral("spelling_dict"), QStringLiteral("en_us;en_gb")));
    write(m_check_spelling, load_bool(QStringLiteral("check_spelling"), false));

    // An id that is not known clears only the field; the stored text stays, and a later load
    // checks it again.
    write(m_prefer_ai_model, known_model_or_empty(load_text(QStringLiteral("prefer_ai_model"))));
    write(m_last_ai_model, known_model_or_empty(load_text(QStringLiteral("last_ai_model"))));

    // Comes last because it applies the theme and posts a message: by then all other settings are
    // loaded.
    reset_theme_mode();
}

// Reads the mode and both theme keys from the store again, replacing what the fields hold, and
// applies the result. A missing or unknown key falls back to "light" or "dark" in the field only;
// the store is not corrected.
void TkqOption::reset_theme_mode()
{
    IkqThemeRegistry &registry = theme_registry();
    write(m_theme_mode, load_int(QStringLiteral("theme_mode"), 0));
    const QString light = load_text(QStringLiteral("theme_light"));
    write(m_theme_light, registry.is_valid_theme(light) ? light : QStringLiteral("light"));
    const QString dark = load_text(QStringLiteral("theme_dark"));
    write(m_theme_dark, registry.is_valid_theme(dark) ? dark : QStringLiteral("dark"));
    apply_theme(true);
}

// Mode 2 takes the dark theme and mode 1 the light one; any other mode asks the system at each
// call. Mode 0 on a dark desktop thus gives m_theme_dark. With notify false the theme is set
// silently and MSG_THEME_APPLIED is not posted.
void TkqOption::apply_theme(bool notify)
{
    const int mode = read(m_theme_mode);
    bool dark = false;
    if (mode == 2)
        dark = true;
    else if (mode != 1)
        dark = is_system_dark_mode();
    const QString key = dark ? read(m_theme_dark) : read(m_theme_light);
    if (notify) {
        theme_registry().set_cur_theme(key);
        messages().post_message(MSG_THEME_APPLIED);
    } else {
        theme_registry().set_theme_silently(key);
    }
}

// Writes the defaults to the store first and then lets load() fill the fields from it, so both
// agree. Keys not in the table, such as the theme ones, keep their stored values.
void TkqOption::reset_for_new_login()
{
    // The values are texts, with "1" and "0" for flags. An empty def_fontname2 makes load() try
    // def_fontname and, if that is empty too, start the font settings afresh.
    const struct {
        const char *key;
        const char *value;
    } defaults[] = {{"custom_footer", ""},
                    {"export_ignore_empty_lines", "1"},
                    {"export_keep_empty_line", "0"},
                    {"export_multiple_to_single", "1"},
                    {"def_lineheight", "140"},
                    {"def_fontsize", "15"},
                    {"def_fontsize_heading1", "17"},
                    {"def_fontsize_heading2", "16"},
                    {"def_fontsize_heading3", "15"},
                    {"def_fontname2", ""},
                    {"def_linewidth", "64"},
                    {"def_paraspacing", "0"},
                    {"def_autoindent", "0"},
                    {"reading_speed", "284"},
                    {"show_intro", "1"},
                    {"show_fav", "1"},
                    {"show_mindmapbtn", "1"},
                    {"show_tablebtn", "1"},
                    {"show_insight", "1"},
                    {"show_card_buttons", "1"},
                    {"show_creation_date", "0"},
                    {"show_tags", "1"},
                    {"select_tavlo_on_start", "0"},
                    {"complete_quotes", "1"},
                    {"show_avatar_when_export", "0"},
                    {"show_image_size", "small"},
                    {"add_image_type", "1"},
                    {"lang", ""},
                    {"autoupdate", "1"},
                    {"spelling_dict", ""},
                    {"check_spelling", "0"},
                    {"prefer_ai_model", ""},
                    {"last_ai_model", ""},
                    {"external_folder_new_sheet_as_markdown", "0"}};
    for (const auto &entry : defaults)
        save(QLatin1String(entry.key), QString::fromLatin1(entry.value));
    load();
    // load() sets the language field without touching the texts, so they are applied here. Unlike
    // set_language, this posts no MSG_LANGUAGE_CHANGED.
    lang_res().apply_lang();
}

// Resets only the theme, the language and the automatic update, each in the field and in the
// store. Other settings stay until reset_for_new_login.
void TkqOption::reset_for_logout()
{
    write(m_theme_mode, 0);
    save(QStringLiteral("theme_mode"), 0);
    write(m_theme_light, QStringLiteral("light"));
    save(QStringLiteral("theme_light"), QStringLiteral("light"));
    write(m_theme_dark, QStringLiteral("dark"));
    save(QStringLiteral("theme_dark"), QStringLiteral("dark"));
    // Needs the mode and both theme fields set above. The mode is now 0, so the system decides
    // between light and dark, and no theme message goes out.
    apply_theme(false);
    write(m_language, QStringLiteral("en_us"));
    save(QStringLiteral("lang"), QStringLiteral("en_us"));
    lang_res().apply_lang();
    set_autoupdate(true);
}

void TkqOption::show_settings_form(int page, QWidget *parent_form, const QString &connect_group)
{
    // Both marks are set before the form opens, whatever the user then does in it.
    api_scheduler().set_need_sync_settings();
    api_scheduler().set_need_sync_username();
    const int result = g_settings_form_runner ? g_settings_form_runner(page, parent_form, connect_group) : 0;
    if (result == 5) {
        // The password was changed: dialogs close and the main window signs
        // the user out.
        delay().run([] { messages().post_message(MSG_TOKEN_REJECTED); }, 400);
    }
}

// The object has to be created by make_shared or another shared_ptr: on_main_thread uses
// weak_from_this(), and without an owner each queued change would be dropped.
TkqOption &option()
{
    return g_option.get([] { return std::make_shared<TkqOption>(); });
}

void init_option()
{
    // The texts follow the language setting; the reader holds the object
    // itself, since it may run while the text tables are being created.
    TkqOption *created = &option();
    // The raw pointer stays valid because free_option removes the reader before it releases the
    // object. The texts are applied only after this line, when the loaded language can be read.
    set_language_reader([created] { return created->language(); });
    lang_res().apply_lang();
}

void free_option()
{
    // Has to come before the reset: the reader holds a plain pointer to the object and would
    // otherwise outlive it.
    set_language_reader({});
    g_option.reset();
}

// Replaces the earlier runner; an empty one means none. The variable has no lock, so set it on the
// thread that opens the form.
void set_settings_form_runner(TkqSettingsFormRunner runner)
{
    g_settings_form_runner = std::move(runner);
}
