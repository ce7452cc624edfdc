// The main window's menus, their commands and keys.

#include "app/main_menus.h"

#include "app/dict_form.h"
#include "app/main_panel.h"
#include "app/update_check.h"
#include "app/update_dialogs.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/threads.h"
#include "core/url_opener.h"
#include "core/window_message.h"
#include "library/navi_mgr.h"
#include "ui/main_menu_tables.h"
#include "editor_views/type_ahead.h"
#include "ui/menu_keys.h"
#include "ui/menu_type_ahead.h"
#include "ui/menus.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <utility>

namespace {

// The function-local static is built on first use and returned by reference, so the setter and
// run_command share one observer. It starts empty, which run_command treats as "no objection".
std::function<bool(const QString &)> &mm_observer()
{
    static std::function<bool(const QString &)> observer;
    return observer;
}

// The menus offered each key, in this order.
constexpr int kMmShortcutMenus[] = {kMainMenuFile, kMainMenuEdit, kMainMenuMarkup, kMainMenuView, kMainMenuHelp};

} // namespace

// The observer gets a command's name before the command runs. Returning false holds the command
// back and true lets it go on. Passing an empty function removes the observer again.
void set_main_menu_command_observer(std::function<bool(const QString &name)> observer)
{
    mm_observer() = std::move(observer);
}

// Joins the configured origin and path, but only when the origin parses as https with a host; an
// http origin or an empty one gives an empty string, which callers take as "open nothing". The
// path is appended as it stands, so it must bring its own leading slash. An empty path gives the
// bare origin.
QString product_site_page(const QString &path)
{
    const QString origin = web_origin();
    const QUrl url(origin);
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return QString();
    return origin + path;
}

// ---- Building, texts, hand-over ----------------------------------------------------

TkqMainMenus::TkqMainMenus(TkqMainMenusHost host) : m_host(std::move(host))
{
    // The list keeps the order of the kMainMenu indexes, because the rest of the class reaches
    // menus by position. It has to be filled before connect_commands(), which looks up every
    // command's item in it.
    const TkqMainMenuList menus = build_main_menus(m_host.window);
    m_menus = QList<QMenu *>(menus.begin(), menus.end());
    connect_commands();
    // The full-screen item follows the window whenever the View menu opens.
    connect(m_menus.at(kMainMenuView), &QMenu::aboutToShow, this, [this] { refresh_view_menu(); });
    // Qt asks the application filter installed last first. The order of installation here is
    // therefore the reverse of the order in which keys are seen, and moving this call below the
    // two installs would let the menus act on keys that should have been held.
    qApp->installEventFilter(this);
    // Keys typed ahead of a menu this filter opens are held before it sees
    // them.
    menu_type_ahead().install();
    // Keys typed ahead of a sheet switch are held before the menus and the
    // type-ahead of menus see them.
    type_ahead().install();
}

TkqMainMenus::~TkqMainMenus()
{
    // The application calls the filter for events of every object, so it comes off before the
    // members it reads are destroyed.
    qApp->removeEventFilter(this);
}

IkqMainPanel *TkqMainMenus::panel() const
{
    // Asked of the host on each call and not stored, since the panel can come and go during the
    // life of the menus. Callers must expect null, both when the host gave no callback and when
    // there is no panel now.
    return m_host.panel ? m_host.panel() : nullptr;
}

QMenu *TkqMainMenus::menu(int index) const
{
    return index >= 0 && index < m_menus.size() ? m_menus.at(index) : nullptr;
}

QAction *TkqMainMenus::item(const QString &name) const
{
    // Searches menu by menu in index order and returns the first match, so a name used in two
    // menus would resolve to the earlier one. The result is null when no menu has the name.
    for (QMenu *m : m_menus)
        if (QAction *found = find_menu_item(m, name))
            return found;
    return nullptr;
}

// Runs before the View menu opens and also before each key is matched against the menus. The
// second case matters because a shortcut can arrive without the menu ever having been shown, and a
// stale enabled state would then decide whether the key is taken.
void TkqMainMenus::refresh_view_menu()
{
    QAction *full = item(QStringLiteral("menu_fullscreen"));
    if (!full)
        return;
    // Full screen is always offered on this platform; a maximised window
    // leaves it disabled.
    const bool fullscreen = m_host.fullscreen && m_host.fullscreen();
    full->setText(
        lang_res().get(fullscreen ? QStringLiteral("menu_exit_full_screen") : QStringLiteral("menu_full_screen")));
    full->setVisible(true);
    full->setEnabled(!m_host.window->isMaximized());
}

// Applies captions and check marks first, then initialises the menus and hands them to the panel
// in groups. Without a panel the captions and initialisation still happen and only the hand-over
// is skipped, so this has to run again once a panel exists for it to receive its menus.
void TkqMainMenus::translate()
{
    for (QMenu *m : std::as_const(m_menus))
        caption_main_menu(m);
    const QStringList captions = main_menu_bar_captions();
    item(QStringLiteral("menu_check_for_updates"))->setVisible(true);
    item(QStringLiteral("menu_typewriter_mode"))->setChecked(option().typewriter_mode());
    theme_changed();
    item(QStringLiteral("menu_lang"))->setVisible(false);
    // The check mark follows the "lang" entry of the loaded texts, not the stored option, so it
    // shows the language really in use. Anything other than "zh" checks English.
    const bool zh = lang_res().get(QStringLiteral("lang")) == QLatin1String("zh");
    item(zh ? QStringLiteral("menu_chinese") : QStringLiteral("menu_english"))->setChecked(true);
    refresh_view_menu();

    for (int i : kMmShortcutMenus)
        menu_utils().init_menu(m_menus.at(i));
    IkqMainPanel *p = panel();
    // mid() takes six neighbouring menus starting at File, so what the panel receives depends on
    // the numbering of the kMainMenu indexes. Inserting or moving an index in that range changes
    // the set.
    if (p)
        p->set_menu(m_menus.mid(kMainMenuFile, 6), captions);
    menu_utils().init_menu(m_menus.at(kMainMenuAI));
    menu_utils().init_menu(m_menus.at(kMainMenuGroups));
    if (p)
        p->set_groups_menu(m_menus.at(kMainMenuGroups));
    menu_utils().init_menu(m_menus.at(kMainMenuSheets));
    if (p)
        p->set_sheets_menu(m_menus.at(kMainMenuSheets));
    for (int i : {kMainMenuEditor,
                  kMainMenuSpelling,
                  kMainMenuAIConfirm,
                  kMainMenuImage,
                  kMainMenuLink,
                  kMainMenuTable,
                  kMainMenuFootnote})
        menu_utils().init_menu(m_menus.at(i));
    // All seven arguments have the same pointer type, so the compiler won't notice a swap. The
    // order differs from the initialisation list above: here Footnote comes before Table and the
    // AI confirmation menu is last.
    if (p)
        p->set_editor_menu(m_menus.at(kMainMenuEditor),
                           m_menus.at(kMainMenuSpelling),
                           m_menus.at(kMainMenuImage),
                           m_menus.at(kMainMenuLink),
                           m_menus.at(kMainMenuFootnote),
                           m_menus.at(kMainMenuTable),
                           m_menus.at(kMainMenuAIConfirm));
    if (QAction *window = item(QStringLiteral("menu_window")))
        navi_mgr().register_window_menu(window->menu());
}

// Mode 2 checks Dark, 1 checks Light and every other value falls back to the system match. These
// numbers must stay in step with the theme_modes table in connect_commands().
void TkqMainMenus::theme_changed()
{
    menu_utils().theme_changed();
    const int mode = option().theme_mode();
    const QString checked = mode == 2   ? QStringLiteral("menu_dark")
                            : mode == 1 ? QStringLiteral("menu_light")
                                        : QStringLiteral("menu_matchsys");
    if (QAction *mode_item = item(checked))
        mode_item->setChecked(true);
}

// ---- Commands ---------------------------------------------------------------------------

bool TkqMainMenus::run_command(const QString &name)
{
    // An unknown name yields an empty function, and that is the one case reported as false.
    const std::function<void()> command = m_commands.value(name);
    if (!command)
        return false;
    // A command the observer holds back still counts as known, so the result is true although
    // nothing ran.
    if (!mm_observer() || mm_observer()(name))
        command();
    return true;
}

namespace {

// Gives null for a null panel and also for a panel of another implementation of the interface.
// Commands that go through here then quietly do nothing.
TkqMainPanel *mm_main_panel(IkqMainPanel *panel)
{
    return dynamic_cast<TkqMainPanel *>(panel);
}

} // namespace

// Fills the name-to-function table and, at the end, ties each entry to the menu item of the same
// name. Keys and menu clicks therefore reach the same function through run_command().
void TkqMainMenus::connect_commands()
{
    QHash<QString, std::function<void()>> &commands = m_commands;
    QWidget *window = m_host.window;
    // A command of the main panel runs only while there is one.
    const auto panel = [this](void (TkqMainPanel::*op)()) {
        // The panel is looked up when the command runs, not when it is registered, so the table
        // stays valid if the panel is replaced. The explicit this-> is needed because the local
        // helper carries the same name as the member.
        return [this, op] {
            if (TkqMainPanel *p = mm_main_panel(this->panel()))
                (p->*op)();
        };
    };
    const auto on = [&commands](const char *name, std::function<void()> run) {
        commands.insert(QString::fromLatin1(name), std::move(run));
    };
    // File.
    on("menu_newsheet", panel(&TkqMainPanel::new_sheet));
    on("menu_newgroup", panel(&TkqMainPanel::new_group));
    on("menu_addexternalfolder", panel(&TkqMainPanel::new_external_folder));
    on("menu_newmindmap", panel(&TkqMainPanel::new_mindmap));
    on("menu_mindmap", panel(&TkqMainPanel::open_mindmap));
    on("menu_lockgroup", panel(&TkqMainPanel::lock_group));
    on("menu_groupoverview", panel(&TkqMainPanel::group_overview));
    on("menu_prevsheet", panel(&TkqMainPanel::prev_sheet));
    on("menu_nextsheet", panel(&TkqMainPanel::next_sheet));
    on("menu_fav", panel(&TkqMainPanel::fav));
    on("menu_unfav", panel(&TkqMainPanel::unfav));
    on("menu_pin", panel(&TkqMainPanel::pin));
    on("menu_unpin", panel(&TkqMainPanel::unpin));
    on("menu_opensheet", panel(&TkqMainPanel::open_sheet_in_window));
    on("menu_duplicate", panel(&TkqMainPanel::duplicate_sheet));
    on("menu_desktop_shortcut", panel(&TkqMainPanel::create_desktop_shortcuts));
    on("menu_sheet_info", panel(&TkqMainPanel::sheet_info));
    on("menu_history", panel(&TkqMainPanel::history));
    on("menu_merge_sheets", panel(&TkqMainPanel::merge_sheets));
    on("menu_trash", panel(&TkqMainPanel::del_sheet));
    on("menu_importmd", panel(&TkqMainPanel::import_md));
    on("menu_importtxt", panel(&TkqMainPanel::import_txt));
    on("menu_importnivra", panel(&TkqMainPanel::import_nivra));
    on("menu_publishing", panel(&TkqMainPanel::publishing));
    // The first column ends the item's name and the second is the format handed to the panel. The
    // two differ for images: "img" makes menu_exportimg and menu_group_exportimg, and both export
    // as "jpg".
    static const char *const kFormats[][2] = {
        {"img", "jpg"}, {"pdf", "pdf"}, {"docx", "docx"}, {"md", "md"}, {"txt", "txt"}, {"nivra", "nivra"}};
    for (const auto &f : kFormats) {
        const QString format = QString::fromLatin1(f[1]);
        commands.insert(QStringLiteral("menu_export") + QLatin1String(f[0]), [this, format] {
            if (TkqMainPanel *p = mm_main_panel(this->panel()))
                p->export_sheets(format);
        });
        commands.insert(QStringLiteral("menu_group_export") + QLatin1String(f[0]), [this, format] {
            if (TkqMainPanel *p = mm_main_panel(this->panel()))
                p->export_groups(format);
        });
    }
    on("menu_preferences", [window] { option().show_settings_form(0, window, QString()); });
    on("menu_check_for_updates", [this, window] {
        // The host's message window is preferred as the receiver; the main window steps in when
        // there is no callback or it returns null.
        QObject *receiver = m_host.message_window ? m_host.message_window() : nullptr;
        start_update_check(receiver ? receiver : window, true);
    });
    on("menu_exit", [window] { window->close(); });
    // Edit.
    on("menu_undo", panel(&TkqMainPanel::undo));
    on("menu_redo", panel(&TkqMainPanel::redo));
    on("menu_cut", panel(&TkqMainPanel::cut));
    on("menu_copy", panel(&TkqMainPanel::copy));
    on("menu_paste", panel(&TkqMainPanel::paste));
    on("menu_paste_text", panel(&TkqMainPanel::paste_text));
    on("menu_delete", panel(&TkqMainPanel::del));
    on("menu_selall", panel(&TkqMainPanel::select_all));
    on("menu_inclistlevel", panel(&TkqMainPanel::inc_list_level));
    on("menu_declistlevel", panel(&TkqMainPanel::dec_list_level));
    on("menu_insertimg", panel(&TkqMainPanel::insert_image));
    on("menu_insertlink", panel(&TkqMainPanel::insert_link));
    on("menu_inserttable", panel(&TkqMainPanel::insert_table));
    on("menu_insertfootnote", panel(&TkqMainPanel::insert_footnote));
    on("menu_insertdate", panel(&TkqMainPanel::insert_date));
    on("menu_format", panel(&TkqMainPanel::format));
    on("menu_foldlist", panel(&TkqMainPanel::switch_fold_list));
    on("menu_search", panel(&TkqMainPanel::search));
    on("menu_find", panel(&TkqMainPanel::find));
    on("menu_findnext", panel(&TkqMainPanel::find_next));
    on("menu_replace", panel(&TkqMainPanel::replace));
    // The option is flipped even without a panel; the panel, if there is one, is told afterwards
    // so that it finds the new value.
    on("menu_checkspelling", [this] {
        option().set_check_spelling(!option().check_spelling());
        if (IkqMainPanel *p = this->panel()) {
            p->update_checkspelling();
            p->hide_menubar();
        }
    });
    on("menu_showspelling", panel(&TkqMainPanel::show_spelling));
    // The panel is fetched only after the dictionary choice returns true, so one that went away in
    // the meantime is not used.
    on("menu_dict", [this, window] {
        if (choose_spelling_dictionaries(window))
            if (IkqMainPanel *p = this->panel())
                p->load_spelling_dict(option().spelling_dict());
    });
    // Markup.
    on("menu_clearmarkup", panel(&TkqMainPanel::clear_markup));
    // The level is captured by value, so each of the six functions keeps its own: menu_heading3
    // calls heading(3).
    for (int level = 1; level <= 6; ++level)
        commands.insert(QStringLiteral("menu_heading") + QString::number(level), [this, level] {
            if (TkqMainPanel *p = mm_main_panel(this->panel()))
                p->heading(level);
        });
    on("menu_divider", panel(&TkqMainPanel::divider));
    on("menu_strong", panel(&TkqMainPanel::strong));
    on("menu_emphasis", panel(&TkqMainPanel::emphasis));
    on("menu_marked", panel(&TkqMainPanel::marked));
    on("menu_markupdelete", panel(&TkqMainPanel::markup_delete));
    on("menu_ulist", panel(&TkqMainPanel::ulist));
    on("menu_olist", panel(&TkqMainPanel::olist));
    on("menu_quoteblock", panel(&TkqMainPanel::quoteblock));
    on("menu_comment", panel(&TkqMainPanel::comment));
    on("menu_commentblock", panel(&TkqMainPanel::commentblock));
    on("menu_code", panel(&TkqMainPanel::code));
    on("menu_codeblock", panel(&TkqMainPanel::codeblock));
    on("menu_escape", panel(&TkqMainPanel::markup_escape));
    // View.
    on("menu_hidelib", panel(&TkqMainPanel::switch_library));
    on("menu_hideaichat", panel(&TkqMainPanel::switch_aichat));
    on("menu_statistics", panel(&TkqMainPanel::statistics));
    const std::pair<const char *, int> theme_modes[] = {{"menu_matchsys", 0}, {"menu_light", 1}, {"menu_dark", 2}};
    for (const auto &[name, mode] : theme_modes)
        on(name, [this, mode = mode] {
            option().set_theme_mode(mode);
            theme_changed();
        });
    on("menu_theme", [window] { option().show_settings_form(2, window, QString()); });
    on("menu_chinese", [] { option().set_language(QStringLiteral("zh_cn")); });
    on("menu_english", [] { option().set_language(QStringLiteral("en_us")); });
    on("menu_typewriter_mode", [this] {
        option().set_typewriter_mode(!option().typewriter_mode());
        // The check mark is set from the stored option because run_command() can also be called by
        // name, without the item being triggered. Both routes then end with the same mark.
        item(QStringLiteral("menu_typewriter_mode"))->setChecked(option().typewriter_mode());
    });
    on("menu_fullscreen", [window] { post_window_message(window, MSG_TOGGLE_FULLSCREEN); });
    // Help.
    on("menu_intro", panel(&TkqMainPanel::show_intro));
    on("menu_faq", [] {
        const QString url = product_site_page(QStringLiteral("/faq"));
        if (!url.isEmpty())
            open_url(url);
    });
    on("menu_website", [] {
        const QString url = product_site_page(QString());
        if (!url.isEmpty())
            open_url(url);
    });
    on("menu_about", [window] { show_about(window); });

    // This loop must stay after the last insertion, since a command added later would have no item
    // connected to it. A name without an item stops a debug build at the assertion; a release
    // build skips it. The name is copied into the slot because the iterator doesn't outlive the
    // loop.
    for (auto it = commands.cbegin(); it != commands.cend(); ++it) {
        QAction *command_item = item(it.key());
        Q_ASSERT_X(command_item, "connect_commands", qPrintable(it.key()));
        if (command_item)
            connect(command_item, &QAction::triggered, this, [this, name = it.key()] { run_command(name); });
    }
}

// ---- Keys ---------------------------------------------------------------------------------

bool TkqMainMenus::would_take_key(QKeyEvent *event)
{
    refresh_view_menu();
    const QKeyCombination key = menu_key_combination(event);
    for (int i : kMmShortcutMenus)
        if (menu_take_key(menu(i), key, false) == TkqMenuKeyMatch::taken)
            return true;
    return false;
}

// First stage for a key press: the shortcut menus, then the panel. True ends the handling of the
// key, and false sends it on to form_key_down(). Without a panel nothing is taken.
bool TkqMainMenus::app_key_message(QKeyEvent *event)
{
    IkqMainPanel *p = panel();
    if (!p)
        return false;
    refresh_view_menu();
    const QKeyCombination key = menu_key_combination(event);
    for (int i : kMmShortcutMenus)
        if (menu_take_key(menu(i), key, true) == TkqMenuKeyMatch::taken)
            return true;
    return p->process_key_press(event->key());
}

// Second stage, for chords that neither the menus nor the panel took. It tracks the Alt key, picks
// one action from the rows below and queues it. It consumes nothing itself; the caller decides
// whether the key goes on to the control.
void TkqMainMenus::form_key_down(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Alt) {
        m_alt_pressed = true;
        // Only a fresh press clears the flag. While Alt is held down after Alt+F it may
        // auto-repeat, and clearing the flag then would make its release look like a lone Alt.
        if (!event->isAutoRepeat())
            m_ignore_alt = false;
        return;
    }
    const QKeyCombination combination = menu_key_combination(event);
    const int key = combination.key();
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    const bool alt = mods & Qt::AltModifier, ctrl = mods & Qt::ControlModifier, shift = mods & Qt::ShiftModifier;
    // Alt was used with another key: its release opens nothing, also when
    // that key's own release goes to the menu the key opened.
    if (alt)
        m_ignore_alt = true;
    const auto enabled = [this](const char *name) {
        QAction *named = item(QString::fromLatin1(name));
        return named && named->isEnabled();
    };
    // The first row that matches acts, later and only with a main panel.
    std::function<void(TkqMainMenus *)> action;
    const auto on_panel = [&action](std::function<void(IkqMainPanel *)> op) {
        action = [op](TkqMainMenus *menus) {
            if (IkqMainPanel *p = menus->panel())
                op(p);
        };
    };
    const auto command = [&action](const char *name) {
        action = [name = QString::fromLatin1(name)](TkqMainMenus *menus) { menus->run_command(name); };
    };
    static const QHash<int, int> alt_menus = {{Qt::Key_F, kMainMenuFile},
                                              {Qt::Key_E, kMainMenuEdit},
                                              {Qt::Key_M, kMainMenuMarkup},
                                              {Qt::Key_V, kMainMenuView},
                                              {Qt::Key_H, kMainMenuHelp}};
    const bool opens_menu = alt && alt_menus.contains(key);
    // The dialog opens from a queued call: keys typed meanwhile are its own.
    bool opens_dialog = false;
    bool opens_window = false;
    if (opens_menu) {
        const int index = alt_menus.value(key);
        // This hold is taken at once, before the queued call opens the menu, and is paired with
        // key_handled() in that call.
        menu_type_ahead().hold();
        on_panel([index](IkqMainPanel *p) { p->dropdown_menu(index); });
    } else if (ctrl && alt && key == Qt::Key_Enter) {
        on_panel([](IkqMainPanel *p) { p->ai_edit(); });
    } else if (ctrl && alt && key == Qt::Key_Comma) {
        opens_dialog = true;
        command("menu_preferences");
    } else if (ctrl && !alt && !shift && key == Qt::Key_Slash) {
        command("menu_foldlist");
    } else if (ctrl && alt && !shift && key == Qt::Key_Slash) {
        on_panel([](IkqMainPanel *p) { p->ask_ai(); });
    } else if (ctrl && !shift && key == Qt::Key_QuoteLeft && enabled("menu_mindmap")) {
        // While the item is disabled this row doesn't match, and no later row tests this key, so
        // the chord does nothing here and passes on.
        opens_window = true;
        command("menu_mindmap");
    } else if (ctrl && shift && key == Qt::Key_QuoteLeft && enabled("menu_newmindmap")) {
        opens_window = true;
        command("menu_newmindmap");
    } else if (ctrl && key == Qt::Key_Enter) {
        // This row tests only Ctrl. It has to stay below the Ctrl+Alt+Enter row, or that chord
        // would keep the AI text instead of starting an AI edit.
        on_panel([](IkqMainPanel *p) { p->ai_keep(); });
    } else if (shift && key == Qt::Key_Escape) {
        // Must come before the plain Escape row, which doesn't exclude Shift and would otherwise
        // swallow Shift+Escape.
        on_panel([](IkqMainPanel *p) { p->ai_discard(); });
    } else if (key == Qt::Key_Escape && !ctrl && !alt) {
        on_panel([](IkqMainPanel *p) { p->escape(); });
    }
    if (!action)
        return;
    // The action runs later from the main thread's queue, when the window or this object may
    // already be gone, so both are followed by guarded pointers.
    QPointer<QWidget> window(m_host.window);
    // Held from when the chord itself has gone on to the control.
    m_dialog_due = opens_dialog || opens_window;
    m_window_due = opens_window;
    QPointer<TkqMainMenus> self(this);
    TkqThread::dispatch_to_main_thread([self, action, opens_menu, opens_dialog, opens_window, window] {
        // The number of holds is read before the action and compared after it. If it was 1 before
        // and is still 1, no window took a hold of its own and the keys are released below; if it
        // is 2, the new window is left to release them.
        const int holds = type_ahead().holds();
        if (self && !(self->m_host.closing && self->m_host.closing()))
            action(self);
        // Done even when the object is gone or the host is closing and the action was skipped;
        // otherwise the hold taken with the key press would never be given back.
        if (opens_menu)
            menu_type_ahead().key_handled();
        // A window the command leaves open holds the keys itself; one that
        // did not come lets them go on.
        if (opens_dialog || (opens_window && type_ahead().holds() == holds))
            type_ahead().dialog_done(window);
    });
}

// Opens the menu bar when Alt was pressed and released alone. Alt down, F down, Alt up leaves
// m_ignore_alt set and opens nothing; Alt down, Alt up passes every test. True means the release
// was used up.
bool TkqMainMenus::form_key_up(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Alt) {
        if (event->modifiers() & Qt::AltModifier)
            m_ignore_alt = true;
        return false;
    }
    // Read and cleared before any of the early returns, so one press can answer for one release at
    // most.
    const bool pressed_here = m_alt_pressed;
    m_alt_pressed = false;
    IkqMainPanel *p = panel();
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier) || !p)
        return false;
    if (m_ignore_alt) {
        m_ignore_alt = false;
        return false;
    }
    // An Alt pressed before the window became active (Alt+Tab) opens nothing.
    if (!pressed_here)
        return false;
    p->dropdown_menu(true);
    return true;
}

void TkqMainMenus::clear_alt_state()
{
    m_alt_pressed = false;
    m_ignore_alt = false;
}

// Keys seen by the application while the window is active with a main
// panel: only the first receiver of a key (the focus widget, else the
// window) is looked at, so a key passed on to parent widgets is not handled
// twice.
bool TkqMainMenus::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    QWidget *window = m_host.window;
    if ((type == QEvent::WindowDeactivate && watched == window) || type == QEvent::ApplicationDeactivate) {
        // After Alt+Tab the release of Alt goes to another window. Without this reset the press
        // would still count as pending on return, and the next release would open the menu.
        clear_alt_state();
        return false;
    }
    // The window system hands keys and presses to the window's own handle
    // first. One of them there while no window counts as active means the
    // toolkit missed the focus coming back (a modal dialog closing on a busy
    // desktop, the pointer over this window): the window takes its
    // activation back, else its keys and menus stay dead.
    if ((type == QEvent::KeyPress || type == QEvent::MouseButtonPress) && window && watched == window->windowHandle() &&
        !QApplication::activeWindow() && !QApplication::activePopupWidget() && !QApplication::activeModalWidget())
        QApplication::setActiveWindow(window);
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    // Popups and modal dialogs handle their own keys, and a closing window starts nothing new.
    // Every later step relies on this check for a panel being present when the key arrives.
    if (!panel() || (m_host.closing && m_host.closing()) || QApplication::activeWindow() != window ||
        QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;
    QWidget *focus = QApplication::focusWidget();
    QWidget *first = focus && focus->window() == window ? focus : window;
    // The flag marks the copy sent further down, which passes through this same filter. Without it
    // the copy would reach form_key_down() again and queue its command twice.
    if (watched != first || m_passing_bare_key)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (type == QEvent::KeyRelease)
        return form_key_up(key);
    if (type == QEvent::ShortcutOverride) {
        // Keys the menus take come as key presses, before any of Qt's own
        // shortcuts (the menu bar buttons' mnemonics) can run.
        if (!would_take_key(key))
            return false;
        // An accepted override makes Qt deliver the key as an ordinary key press, which then comes
        // back to this filter and reaches app_key_message().
        key->accept();
        return true;
    }
    if (app_key_message(key))
        return true;
    form_key_down(key);
    // The window's Ctrl+Alt chords that carry a character (Preferences,
    // Ask AI) go on to the control without it: as a chord, not typing.
    const QKeyCombination chord = menu_key_combination(key);
    const Qt::KeyboardModifiers mods = chord.keyboardModifiers();
    if (!key->text().isEmpty() && mods & Qt::ControlModifier && mods & Qt::AltModifier &&
        (chord.key() == Qt::Key_Comma || chord.key() == Qt::Key_Slash)) {
        // Same key, modifiers and native codes, but empty text, so the control sees the chord and
        // has no character to insert. The original event is stopped by returning true.
        QKeyEvent bare(QEvent::KeyPress,
                       key->key(),
                       key->modifiers(),
                       key->nativeScanCode(),
                       key->nativeVirtualKey(),
                       key->nativeModifiers(),
                       QString(),
                       key->isAutoRepeat(),
                       key->count());
        m_passing_bare_key = true;
        QApplication::sendEvent(watched, &bare);
        m_passing_bare_key = false;
        hold_keys_for_dialog();
        return true;
    }
    hold_keys_for_dialog();
    return false;
}

// Acts on what form_key_down() noted for the current key. m_window_due is set only together with
// m_dialog_due, so testing the latter covers both.
void TkqMainMenus::hold_keys_for_dialog()
{
    if (!m_dialog_due)
        return;
    m_dialog_due = false;
    // exchange() reads and clears the flag in one step, so the choice between window and dialog
    // can't carry over to a later chord.
    if (std::exchange(m_window_due, false))
        type_ahead().hold_for_window(m_host.window);
    else
        type_ahead().hold_for_dialog(m_host.window);
}
