// The separate sheet window's menus: File, Edit and Markup with their
// captions, shortcuts and availability, the commands they run on the view,
// and the keys of the window (the shortcut hook, Alt+F/E/M and Ctrl+/).

#include "editor_views/editor_form.h"

#include "core/file_utils.h"
#include "core/lang_res.h"
#include "core/threads.h"
#include "editor/rv_editor.h"
#include "editor_views/format_form.h"
#include "ui/find_replace_panel.h"
#include "ui/menu_bar.h"
#include "ui/menu_keys.h"
#include "ui/menus.h"

#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>

namespace {

QString efm_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// ---- The view's commands -------------------------------------------------------
// The menu items run the view's own commands (which act on the find bar
// while one of its fields has the focus); only the markup items go by name.

void efm_markup(TkqEditorView *v, const QString &name)
{
    // The prefix "menu_heading" is 12 characters long, so mid(12) leaves the digit:
    // "menu_heading3" gives heading(3). Renaming the heading items means changing this number too.
    if (name.startsWith(QLatin1String("menu_heading"))) {
        v->heading(name.mid(12).toInt());
        return;
    }
    // Built on the first call that is not a heading, and keyed by the object names in
    // efm_markup_items(). A new markup item needs an entry here as well as in that list, or
    // choosing it does nothing.
    static const QHash<QString, void (TkqEditorView::*)()> kMarkup = {
        {QStringLiteral("menu_clearmarkup"), &TkqEditorView::clear_markup},
        {QStringLiteral("menu_divider"), &TkqEditorView::divider},
        {QStringLiteral("menu_strong"), &TkqEditorView::strong},
        {QStringLiteral("menu_emphasis"), &TkqEditorView::emphasis},
        {QStringLiteral("menu_marked"), &TkqEditorView::marked},
        {QStringLiteral("menu_markupdelete"), &TkqEditorView::markup_delete},
        {QStringLiteral("menu_ulist"), &TkqEditorView::ulist},
        {QStringLiteral("menu_olist"), &TkqEditorView::olist},
        {QStringLiteral("menu_quoteblock"), &TkqEditorView::quoteblock},
        {QStringLiteral("menu_comment"), &TkqEditorView::comment},
        {QStringLiteral("menu_commentblock"), &TkqEditorView::commentblock},
        {QStringLiteral("menu_code"), &TkqEditorView::code},
        {QStringLiteral("menu_codeblock"), &TkqEditorView::codeblock},
        {QStringLiteral("menu_escape"), &TkqEditorView::markup_escape},
    };
    // For a name that is not in the table value() gives a null member pointer, so an unknown name
    // is ignored.
    if (const auto run = kMarkup.value(name))
        (v->*run)();
}

// ---- Menu items ------------------------------------------------------------------

struct EfmItem {
    const char *name; // object name; "-" for a separator
    const char *key;  // UI text
    bool dots;        // "..." appended
    // kEfmNone when the item has no shortcut.
    QKeyCombination shortcut;
};

// Marks an item without a shortcut; build_menus compares against it and then sets none.
constexpr QKeyCombination kEfmNone = QKeyCombination(Qt::Key_unknown);

// The item lists are built on first use and returned by reference. build_menus makes the actions
// from them and load_texts walks the same lists for the captions, so an item added here gets both;
// what it runs is connected separately in build_menus.
const QList<EfmItem> &efm_export_items()
{
    static const QList<EfmItem> items = {
        {"menu_exportimg", "menu_exportimg", true, kEfmNone},
        {"menu_exportpdf", "menu_exportpdf", true, kEfmNone},
        {"menu_exportdocx", "menu_exportdocx", true, kEfmNone},
        {"menu_exportmd", "menu_exportmd", true, kEfmNone},
        {"menu_exporttxt", "menu_exporttxt", true, kEfmNone},
        {"-", "", false, kEfmNone},
        {"menu_exportnivra", "menu_exportnivra", true, Qt::CTRL | Qt::SHIFT | Qt::Key_S},
    };
    return items;
}

// Each name here must match the one given to on() in build_menus, since the connection is made by
// looking the action up by that name.
const QList<EfmItem> &efm_insert_items()
{
    static const QList<EfmItem> items = {
        {"menu_insertimg", "menu_insertimg", true, Qt::CTRL | Qt::Key_M},
        {"menu_insertlink", "menu_insertlink", true, Qt::CTRL | Qt::Key_K},
        {"menu_inserttable", "menu_inserttable", true, Qt::CTRL | Qt::Key_T},
        {"menu_insertfootnote", "menu_insertfootnote", true, Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_F},
        {"menu_insertdate", "menu_insertdate", false, QKeyCombination(Qt::Key_F5)},
    };
    return items;
}

// The object name and the text key are separate on purpose: menu_format takes its caption from the
// key "format". menu_insert and menu_navigation are plain rows here, but build_menus recognises
// their names and makes submenus of them.
const QList<EfmItem> &efm_edit_items()
{
    static const QList<EfmItem> items = {
        {"menu_undo", "menu_undo", false, Qt::CTRL | Qt::Key_Z},
        {"menu_redo", "menu_redo", false, Qt::CTRL | Qt::SHIFT | Qt::Key_Z},
        {"-", "", false, kEfmNone},
        {"menu_cut", "menu_cut", false, Qt::CTRL | Qt::Key_X},
        {"menu_copy", "menu_copy", false, Qt::CTRL | Qt::Key_C},
        {"menu_paste", "menu_paste", false, Qt::CTRL | Qt::Key_V},
        {"menu_paste_text", "menu_paste_text", false, Qt::CTRL | Qt::SHIFT | Qt::Key_V},
        {"menu_delete", "menu_delete", false, kEfmNone},
        {"menu_selall", "menu_selall", false, Qt::CTRL | Qt::Key_A},
        {"-", "", false, kEfmNone},
        {"menu_inclistlevel", "menu_inclistlevel", false, QKeyCombination(Qt::Key_Tab)},
        {"menu_declistlevel", "menu_declistlevel", false, Qt::SHIFT | Qt::Key_Tab},
        {"-", "", false, kEfmNone},
        {"menu_insert", "menu_insert", false, kEfmNone},
        {"-", "", false, kEfmNone},
        {"menu_format", "format", true, Qt::CTRL | Qt::ALT | Qt::Key_F},
        {"-", "", false, kEfmNone},
        {"menu_foldlist", "menu_foldlist", false, Qt::CTRL | Qt::Key_Slash},
        {"-", "", false, kEfmNone},
        {"menu_find", "menu_find", true, Qt::CTRL | Qt::Key_F},
        {"menu_findnext", "menu_findnext", false, QKeyCombination(Qt::Key_F3)},
        {"menu_replace", "menu_replace", true, Qt::CTRL | Qt::Key_H},
        {"-", "", false, kEfmNone},
        {"menu_navigation", "menu_navigation", false, kEfmNone},
    };
    return items;
}

// Three places use this list: build_menus creates and connects the items, load_texts captions them
// and refresh_markup_menu enables them. Each name that is not a separator has to be one efm_markup
// can run, either a heading with its digit or a key of its table.
const QList<EfmItem> &efm_markup_items()
{
    static const QList<EfmItem> items = {
        {"menu_clearmarkup", "menu_clearmarkup", false, Qt::CTRL | Qt::Key_L},
        {"-", "", false, kEfmNone},
        {"menu_heading1", "menu_heading1", false, Qt::SHIFT | Qt::ALT | Qt::Key_1},
        {"menu_heading2", "menu_heading2", false, Qt::SHIFT | Qt::ALT | Qt::Key_2},
        {"menu_heading3", "menu_heading3", false, Qt::SHIFT | Qt::ALT | Qt::Key_3},
        {"menu_heading4", "menu_heading4", false, Qt::SHIFT | Qt::ALT | Qt::Key_4},
        {"menu_heading5", "menu_heading5", false, Qt::SHIFT | Qt::ALT | Qt::Key_5},
        {"menu_heading6", "menu_heading6", false, Qt::SHIFT | Qt::ALT | Qt::Key_6},
        {"menu_divider", "menu_divider", false, kEfmNone},
        {"-", "", false, kEfmNone},
        {"menu_strong", "menu_strong", false, Qt::CTRL | Qt::Key_B},
        {"menu_emphasis", "menu_emphasis", false, Qt::CTRL | Qt::Key_I},
        {"menu_marked", "menu_marked", false, Qt::CTRL | Qt::SHIFT | Qt::Key_M},
        {"menu_markupdelete", "menu_markupdelete", false, Qt::CTRL | Qt::Key_D},
        {"-", "", false, kEfmNone},
        {"menu_ulist", "menu_ulist", false, Qt::CTRL | Qt::SHIFT | Qt::Key_7},
        {"menu_olist", "menu_olist", false, Qt::CTRL | Qt::SHIFT | Qt::Key_8},
        {"menu_quoteblock", "menu_quoteblock", false, Qt::CTRL | Qt::Key_Q},
        {"-", "", false, kEfmNone},
        {"menu_comment", "menu_comment", false, Qt::CTRL | Qt::ALT | Qt::Key_M},
        {"menu_commentblock", "menu_commentblock", false, Qt::CTRL | Qt::SHIFT | Qt::Key_5},
        {"-", "", false, kEfmNone},
        {"menu_code", "menu_code", false, Qt::CTRL | Qt::SHIFT | Qt::Key_C},
        {"menu_codeblock", "menu_codeblock", false, Qt::CTRL | Qt::ALT | Qt::Key_C},
        {"-", "", false, kEfmNone},
        {"menu_escape", "menu_escape", false, kEfmNone},
    };
    return items;
}

} // namespace

// ---- Building and texts ----------------------------------------------------------

QAction *TEditorForm::action(const QString &name) const
{
    // Searches the form's children at all depths, so items inside submenus are found too. It gives
    // null for an unknown name, and object names have to stay unique among the form's actions for
    // the right one to come back.
    return findChild<QAction *>(name);
}

// Creates menus, items, shortcuts and connections, but no captions: the items start with empty
// texts until load_texts fills them in. It has to run before load_texts and the refresh methods,
// which look the actions up by name.
void TEditorForm::build_menus()
{
    // The form is the parent, which both frees the menu with the form and lets action() find its
    // items.
    const auto make_menu = [this](const char *name) {
        auto *menu = new QMenu(this);
        menu->setObjectName(QString::fromLatin1(name));
        return menu;
    };
    // Reads only the name and the shortcut of an item; the text key and the dots are for
    // load_texts.
    const auto fill = [this](QMenu *menu, const QList<EfmItem> &items) {
        for (const EfmItem &item : items) {
            const QString name = QString::fromLatin1(item.name);
            if (name == QLatin1String("-")) {
                menu->addSeparator();
                continue;
            }
            QAction *action = nullptr;
            // These three become submenus. The action kept for them is the submenu's own
            // menuAction, so they are named, captioned and enabled like ordinary items. The popup
            // itself gets a suffix, so menu_insert opens menu_insert_popup.
            if (name == QLatin1String("menu_export") || name == QLatin1String("menu_insert") ||
                name == QLatin1String("menu_navigation")) {
                QMenu *sub = menu->addMenu(QString());
                sub->setObjectName(name + QStringLiteral("_popup"));
                action = sub->menuAction();
                if (name == QLatin1String("menu_export"))
                    m_menu_export = sub;
                else if (name == QLatin1String("menu_insert"))
                    m_menu_insert = sub;
                else
                    m_menu_navigation = sub;
            } else {
                action = menu->addAction(QString());
            }
            // From here on this name is the only handle to the action: connections, captions and
            // availability all go through it.
            action->setObjectName(name);
            // The window's key hook matches the shortcuts.
            if (item.shortcut != kEfmNone)
                set_menu_item_shortcut(action, QKeySequence(item.shortcut));
        }
    };
    QMenu *file = make_menu("menu_file");
    QMenu *edit = make_menu("menu_edit");
    QMenu *markup = make_menu("menu_markup");
    // The order is a rule: open_menu_for_key counts 0, 1, 2 in it, and load_texts builds the
    // captions in the same order.
    m_menus = {file, edit, markup};
    // These items are in no shared list, so load_texts captions them one by one. A new entry here
    // needs a line there.
    fill(file,
         {{"menu_export", "menu_export", false, kEfmNone},
          {"menu_publishing", "menu_publishing", true, kEfmNone},
          {"-", "", false, kEfmNone},
          {"menu_exit", "mindmapmenu_close", false, Qt::ALT | Qt::Key_F4}});
    // m_menu_export exists only once the File menu has been filled, as fill creates it on meeting
    // the name menu_export.
    fill(m_menu_export, efm_export_items());
    fill(edit, efm_edit_items());
    // Likewise, filling the Edit menu is what creates m_menu_insert, so this call cannot move
    // above it.
    fill(m_menu_insert, efm_insert_items());
    fill(markup, efm_markup_items());
    // Ctrl+/ is the form key handler's (it folds queued).
    set_menu_item_shortcut(action(QStringLiteral("menu_foldlist")), QKeySequence(Qt::CTRL | Qt::Key_Slash), true);

    // The form is the context object of the connection, so the command is disconnected when the
    // form goes. The action must already exist under that name.
    const auto on = [this](const char *name, std::function<void()> run) {
        QObject::connect(action(QString::fromLatin1(name)), &QAction::triggered, this, std::move(run));
    };
    // Pairs an export item with the format name handed to export_sheet; menu_exportpdf, for
    // example, runs export_sheet("pdf").
    static const struct {
        const char *name;
        const char *format;
    } kExports[] = {{"menu_exportimg", "jpg"},
                    {"menu_exportpdf", "pdf"},
                    {"menu_exportdocx", "docx"},
                    {"menu_exportmd", "md"},
                    {"menu_exporttxt", "txt"},
                    {"menu_exportnivra", "nivra"}};
    for (const auto &e : kExports) {
        // Made into a string of its own and captured by value, because the command runs long after
        // this loop has ended.
        const QString format = QString::fromLatin1(e.format);
        on(e.name, [this, format] { export_sheet(format); });
    }
    on("menu_publishing", [this] { publishing(); });
    on("menu_exit", [this] { exit_command(); });
    on("menu_undo", [this] { m_editorview->undo(); });
    on("menu_redo", [this] { m_editorview->redo(); });
    on("menu_cut", [this] { m_editorview->cut(); });
    on("menu_copy", [this] { m_editorview->copy(); });
    on("menu_paste", [this] { m_editorview->paste(); });
    on("menu_paste_text", [this] { m_editorview->paste_text(); });
    on("menu_delete", [this] { m_editorview->del(); });
    on("menu_selall", [this] { m_editorview->select_all(); });
    on("menu_inclistlevel", [this] { m_editorview->inc_list_level(); });
    on("menu_declistlevel", [this] { m_editorview->dec_list_level(); });
    // Image insertion and formatting go through the form rather than straight to the view, because
    // a dialog has to be answered first.
    on("menu_insertimg", [this] { insert_image_command(); });
    on("menu_insertlink", [this] { m_editorview->insert_link(); });
    on("menu_inserttable", [this] { m_editorview->insert_table(); });
    on("menu_insertfootnote", [this] { m_editorview->insert_footnote(); });
    on("menu_insertdate", [this] { m_editorview->insert_date(); });
    on("menu_format", [this] { format_command(); });
    on("menu_foldlist", [this] { m_editorview->switch_fold_list(); });
    // The menu bar is hidden before the find bar opens. open_menu_for_key does the opposite and
    // closes the find bar before it shows the menu bar, so a change to one side should keep the
    // other in step.
    on("menu_find", [this] {
        hide_menubar();
        m_editorview->find();
    });
    on("menu_replace", [this] {
        hide_menubar();
        m_editorview->replace();
    });
    on("menu_findnext", [this] { m_editorview->find_next(); });
    // The markup items are connected from their list. The name travels with the connection, and
    // efm_markup turns it into a command when the item is chosen.
    for (const EfmItem &item : efm_markup_items()) {
        const QString name = QString::fromLatin1(item.name);
        if (name != QLatin1String("-"))
            on(item.name, [this, name] { efm_markup(m_editorview, name); });
    }
    for (QMenu *menu : std::as_const(m_menus))
        menu_utils().init_menu(menu);
}

// Sets the texts in the current language and may be run again after a language change, since it
// replaces captions and creates no items. It needs the menus, the menu bar and the view to exist.
void TEditorForm::load_texts()
{
    // For the row {"menu_format", "format", true} this gives the text of "format" followed by
    // "...".
    const auto caption = [](const EfmItem &item) {
        QString text = efm_text(item.key);
        if (item.dots)
            text += QStringLiteral("...");
        return text;
    };
    // Separators have no action and are skipped, as is a name that finds none. The File entries
    // below are looked up without such a check, so build_menus must have made them.
    for (const QList<EfmItem> *items :
         {&efm_export_items(), &efm_edit_items(), &efm_insert_items(), &efm_markup_items()})
        for (const EfmItem &item : *items)
            if (QAction *a = item.name[0] != '-' ? action(QString::fromLatin1(item.name)) : nullptr)
                a->setText(caption(item));
    action(QStringLiteral("menu_export"))->setText(efm_text("menu_export"));
    action(QStringLiteral("menu_publishing"))->setText(efm_text("menu_publishing") + QStringLiteral("..."));
    action(QStringLiteral("menu_exit"))->setText(efm_text("mindmapmenu_close"));

    // The text under "lang" tells which language is loaded. In English the bar captions get a
    // space on each side, so "File" becomes " File "; in other languages they stay as they are.
    const bool en = efm_text("lang") == QLatin1String("en");
    m_menu_captions.clear();
    for (const char *key : {"menu_file", "menu_edit", "menu_markup"})
        m_menu_captions << (en ? QLatin1Char(' ') + efm_text(key) + QLatin1Char(' ') : efm_text(key));
    // Menus and captions are two lists matched by position, hence the same File, Edit, Markup
    // order in both.
    m_menubar->set_menus(m_menus, m_menu_captions);
    // This has to come after the captions: the loop above gave menu_foldlist its plain text, and
    // refresh_edit_menu puts the unfold text back if the list at the caret is folded.
    refresh_edit_menu();
    refresh_find_next_menu();
    refresh_markup_menu();
}

// ---- Availability ------------------------------------------------------------------

void TEditorForm::refresh_edit_menu()
{
    // The view is used without a check here, so it must exist before the first call.
    TkqEditorView *v = m_editorview;
    const auto set = [this](const char *name, bool on) {
        if (QAction *a = action(QString::fromLatin1(name)))
            a->setEnabled(on);
    };
    set("menu_undo", v->can_undo());
    set("menu_redo", v->can_redo());
    set("menu_cut", v->can_copy() && v->can_del());
    set("menu_copy", v->can_copy());
    // Asked once and used three times: for both paste items and, further down, for the whole
    // Insert submenu.
    const bool paste = v->can_paste();
    set("menu_paste", paste);
    set("menu_paste_text", paste);
    set("menu_delete", v->can_del());
    set("menu_inclistlevel", v->can_inc_list_level());
    set("menu_declistlevel", v->can_dec_list_level());
    set("menu_format", v->can_format());
    // can_fold_list answers two things: whether the command is available, and through this
    // variable whether the list is folded now.
    bool folded = false;
    const bool fold = v->can_fold_list(folded);
    set("menu_foldlist", fold);
    // The unfold caption needs both answers. If folding is not available the item reads as
    // menu_foldlist, whatever folded says.
    action(QStringLiteral("menu_foldlist"))->setText(efm_text(fold && folded ? "menu_unfoldlist" : "menu_foldlist"));
    set("menu_insert", paste);
    // One answer from the view decides for image, link, table and date together.
    const bool img = v->can_insert_img();
    set("menu_insertimg", img);
    set("menu_insertlink", img);
    set("menu_inserttable", img);
    set("menu_insertdate", img);
    // editor_enabled() is stricter than the widget's own enabled state: it also wants the editor
    // shown, a caret item, and no change of sheet under way.
    const bool all = v->editor_enabled();
    set("menu_selall", all);
    set("menu_find", all);
    set("menu_replace", all);
}

// Kept apart from refresh_edit_menu so that this one item can be updated alone.
void TEditorForm::refresh_find_next_menu()
{
    if (QAction *a = action(QStringLiteral("menu_findnext")))
        a->setEnabled(m_editorview->can_find_next());
}

void TEditorForm::refresh_markup_menu()
{
    // A form without a view counts as disabled here, so the markup items can be refreshed before
    // there is one.
    const bool on = m_editorview && m_editorview->editor_enabled();
    for (const EfmItem &item : efm_markup_items()) {
        if (item.name[0] == '-')
            continue;
        const QString name = QString::fromLatin1(item.name);
        // menu_escape stays enabled even when the editor is not. The action is used unchecked, so
        // each name in the list must have been built.
        action(name)->setEnabled(on || name == QLatin1String("menu_escape"));
    }
}

void TEditorForm::refresh_navigation_menu()
{
    // Null until build_menus has filled the Edit menu.
    if (!m_menu_navigation)
        return;
    // The view fills the submenu with the headings and selects the one chosen.
    m_editorview->set_navigation_menu_item(m_menu_navigation);
    m_editorview->update_navigation_menu();
    // Comes after the update, because the submenu's contents may just have been replaced;
    // build_menus calls init_menu only on the three top menus.
    menu_utils().init_menu(m_menu_navigation);
}

// ---- Commands that open dialogs ---------------------------------------------------

namespace {

// Holds one runner for the whole program, not one per form. It starts out empty, which means the
// real dialog is shown; returning a reference lets the setter replace it.
TkqEditorFormFileDialogRunner &efm_dialog_runner()
{
    static TkqEditorFormFileDialogRunner runner;
    return runner;
}

TkqEditorFormFormatRunner &efm_format_runner()
{
    static TkqEditorFormFormatRunner runner;
    return runner;
}

} // namespace

// Setting an empty runner brings the real file dialog back. The same goes for the format runner
// below.
void set_editor_form_file_dialog_runner(TkqEditorFormFileDialogRunner runner)
{
    efm_dialog_runner() = std::move(runner);
}

void set_editor_form_format_runner(TkqEditorFormFormatRunner runner)
{
    efm_format_runner() = std::move(runner);
}

// Runs a configured file dialog modally, or through the test's runner.
QStringList editor_form_run_file_dialog(QFileDialog &dialog)
{
    if (efm_dialog_runner())
        return efm_dialog_runner()(dialog);
    return run_file_dialog(dialog);
}

void TEditorForm::insert_image_command()
{
    QFileDialog dialog(this, efm_text("menu_insertimg"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Several pictures can be picked at once; they go to the view in a single call.
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(
        QStringLiteral("Images (*.bmp *.jpg *.jpeg *.png *.gif *.ico *.tif *.tiff *.webp);;WebP (*.webp)"));
    // An empty list means that the dialog was cancelled, and then the sheet is left alone.
    const QStringList files = editor_form_run_file_dialog(dialog);
    if (!files.isEmpty())
        m_editorview->insert_images(files);
}

// Returns true if the user confirmed. With the real dialog the choice is written only in that
// case, so after a cancel the caller's values are unchanged.
bool editor_form_run_format(QWidget *parent, TkqEditorFormFormatChoice &choice)
{
    if (efm_format_runner())
        return efm_format_runner()(parent, choice);
    TFormatForm *form = TkqBaseForm::CreateWithParentForm<TFormatForm>(parent);
    // exec() blocks until the dialog closes; 1 is the confirmed result, and anything else counts
    // as a cancel.
    const bool ok = form->exec() == 1;
    if (ok) {
        choice.remove_spaces = form->remove_spaces();
        choice.remove_empty_lines = form->remove_empty_lines();
        choice.insert_empty_lines = form->insert_empty_lines();
        choice.insert_spaces = form->insert_spaces();
        choice.indent = form->indent();
        choice.fullwidth_punctuation = form->fullwidth_punctuation();
    }
    // Deleted on both paths, and only after the answers have been read from it.
    delete form;
    return ok;
}

void TEditorForm::format_command()
{
    // The fields go to format() by position, so their order in the call below has to follow that
    // method's parameters.
    TkqEditorFormFormatChoice choice;
    if (editor_form_run_format(this, choice))
        m_editorview->format(choice.remove_spaces,
                             choice.remove_empty_lines,
                             choice.insert_empty_lines,
                             choice.insert_spaces,
                             choice.indent,
                             choice.fullwidth_punctuation);
}

// ---- Keys ---------------------------------------------------------------------------

bool TEditorForm::shortcut_key(QKeyEvent *event, bool run)
{
    // The states follow the editor as it is at this key.
    refresh_edit_menu();
    refresh_markup_menu();
    refresh_find_next_menu();
    // The key is reduced to one combination and offered to the File, Edit and Markup menus in
    // turn; the first to take it ends the search. The run flag is passed through, so that
    // eventFilter can first ask about a key and later carry it out.
    const QKeyCombination combination = menu_key_combination(event);
    for (QMenu *menu : std::as_const(m_menus))
        if (menu_take_key(menu, combination, run) == TkqMenuKeyMatch::taken)
            return true;
    // Not taken by a menu. The caller then tries form_key_down, which is how Ctrl+/ gets there
    // although it is shown as a menu shortcut.
    return false;
}

// The index is the position in m_menus: 0 File, 1 Edit, 2 Markup. The work is queued, so the key
// event has been dealt with before the menu opens.
void TEditorForm::open_menu_for_key(int index)
{
    // The form may close before the queued call runs. The weak pointer covers a form that has been
    // destroyed, the flag it points to one that is already shutting down; either way the call
    // returns before touching this.
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::dispatch_to_main_thread([this, alive, index] {
        if (auto a = alive.lock(); !a || !*a)
            return;
        TkqFindReplacePanel *find = m_editorview->findpanel();
        if (find && !find->isHidden())
            find->close_immediatelly();
        // With the bar already visible the call stops here and opens no menu.
        if (m_menubar->isVisible())
            return;
        show_menubar();
        // Checked again because show_menubar() may leave the bar hidden, and open_bar_menu is a
        // callback that may not be set.
        if (m_menubar->isVisible() && open_bar_menu)
            open_bar_menu(index);
    });
}

// Tells whether the key belongs to the window, and with run also acts on it. The answer must not
// depend on run: eventFilter claims the key with run false and expects the key press that follows
// to be taken too.
bool TEditorForm::form_key_down(QKeyEvent *event, bool run)
{
    // Other modifier bits, such as the one for the numeric keypad, are dropped. Ctrl with the
    // keypad's slash therefore still equals Ctrl alone in the comparison below.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    if (mods == Qt::AltModifier && (key == Qt::Key_F || key == Qt::Key_E || key == Qt::Key_M)) {
        // F gives 0, E gives 1 and M gives 2, matching the order of m_menus.
        if (run)
            open_menu_for_key(key == Qt::Key_F ? 0 : key == Qt::Key_E ? 1 : 2);
        return true;
    }
    // The slash key with Ctrl alone; with Shift it is "?" and does nothing.
    if (mods == Qt::ControlModifier && key == Qt::Key_Slash) {
        if (!run)
            return true;
        // The same guard as in open_menu_for_key: the fold is queued, and the form may be gone by
        // then.
        std::weak_ptr<bool> alive = m_alive;
        TkqThread::dispatch_to_main_thread([this, alive] {
            if (auto a = alive.lock(); a && *a)
                m_editorview->switch_fold_list();
        });
        return true;
    }
    return false;
}

// Handles the two events a key causes. The ShortcutOverride only asks whether the window wants the
// key; the KeyPress after it runs the command. All other events go on untouched.
bool TEditorForm::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The window leaves keys alone while it is closing, while another window is active, or while a
    // popup or modal dialog is open, so that those receive their own keys.
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) || m_closing ||
        QApplication::activeWindow() != this || QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;
    // Only widgets inside this window count. Other objects that see the key are passed over, so
    // the command is not run for them as well.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != this)
        return false;
    // The cast holds because both event types let through above are delivered as QKeyEvent.
    auto *key = static_cast<QKeyEvent *>(event);
    if (type == QEvent::ShortcutOverride) {
        // Keys the window takes come as key presses, before any of Qt's
        // own shortcuts (the bar buttons' Alt mnemonics) can run.
        if (!shortcut_key(key, false) && !form_key_down(key, false))
            return false;
        // Accepting the override tells Qt to deliver the key as an ordinary press instead of
        // matching it against its shortcuts.
        key->accept();
        return true;
    }
    // The menus come first and the fixed keys only see what they leave. True swallows the press,
    // so the editor does not also type or act on it.
    return shortcut_key(key, true) || form_key_down(key, true);
}
