// The context menus the hosts hand to the editor view: the editor menu, the
// spelling menu, the object menus, the host's main AI menu and its
// navigation menu. Items are found by position in the host-built menus.

#include "editor_views/editor_view_menus.h"

#include "core/file_reveal.h"
#include "core/file_utils.h"
#include "core/lang_res.h"
#include "core/options.h"
#include "core/paths.h"
#include "editor/ai_services.h"
#include "editor/attachment_item.h"
#include "editor/image_item.h"
#include "editor/rv_editor.h"
#include "editor_views/add_footnote_form.h"
#include "editor_views/editor_view_delegate.h"
#include "library/attachments.h"
#include "library/markdown_utils.h"
#include "library/sheet_text_styles.h"
#include "ui/base_view.h"
#include "ui/main_menu_tables.h"
#include "ui/menus.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include <functional>

namespace {

// The spelling menu opens on a plain click, and the writer may well type
// or click on without looking at it. It keeps only its own keys (Up, Down,
// Escape, and Return once a suggestion is picked with them); any other key
// closes it and goes to the editor at the clicked place, and a click
// outside it goes on to what was clicked, instead of only closing it.
class SpellingMenuTypeOn : public QObject
{
public:
    // The parent owns the filter, so it lives as long as the view. The pass callback returns true
    // when it took the key, and that result decides whether the menu still sees it.
    SpellingMenuTypeOn(QObject *parent, std::function<bool(QKeyEvent *)> pass)
        : QObject(parent), m_pass(std::move(pass))
    {
    }

protected:
    // Returning true swallows the event before the menu handles it; returning false leaves it to
    // QMenu's own handling.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *menu = qobject_cast<QMenu *>(watched);
        if (!menu)
            return false;
        // A press inside the menu's own rectangle is an ordinary pick and stays with QMenu. While
        // a popup is open it also receives presses made elsewhere, and the rest of this branch
        // deals with those.
        if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (menu->rect().contains(mouse->position().toPoint()))
                return false;
            // The global position is read first, and the menu is hidden before widgetAt() is
            // asked, so that the lookup finds the widget beneath rather than the popup itself.
            const QPointF global = mouse->globalPosition();
            menu->hide();
            QWidget *under = QApplication::widgetAt(global.toPoint());
            // If the lookup still lands on the menu, the press is not sent again, which would
            // bring it straight back to this filter.
            if (under && under->window() != menu) {
                // The press is rebuilt because its local position was relative to the menu; the
                // target needs the same global point mapped into its own coordinates.
                QMouseEvent again(QEvent::MouseButtonPress,
                                  under->mapFromGlobal(global),
                                  global,
                                  mouse->button(),
                                  mouse->buttons(),
                                  mouse->modifiers());
                QApplication::sendEvent(under, &again);
            }
            // The press is used up even when no widget lay under it, since the menu is already
            // hidden and must not handle the same press a second time.
            return true;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const int k = key->key();
        // Shift is left out on purpose of the modifiers tested: Shift+Up still moves in the menu,
        // while Ctrl+Up counts as an editor key and is passed on.
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
        // Return with no active item is not kept. It falls through to the callback and reaches the
        // editor as a line break or whatever Return means there.
        if (plain && (k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_Escape || (enter && menu->activeAction())))
            return false;
        // A modifier alone begins a chord the next key finishes.
        if (k == Qt::Key_Shift || k == Qt::Key_Control || k == Qt::Key_Alt || k == Qt::Key_Meta || k == Qt::Key_AltGr ||
            k == Qt::Key_CapsLock)
            return false;
        // A false result, as when there is no editor, lets the menu handle the key itself.
        return m_pass(key);
    }

private:
    std::function<bool(QKeyEvent *)> m_pass;
};

// A menu is cleared this long after it closed, so the mouse-up that
// closed it opens no spelling menu.
constexpr int kMenusFlagClearMs = 200;

// Gives null for a missing menu or a position past its end, so a host menu with fewer items just
// leaves the matching actions unbound. Callers have to test the result before use.
QAction *menus_item_at(QMenu *menu, int index)
{
    if (!menu)
        return nullptr;
    const QList<QAction *> items = menu->actions();
    return index >= 0 && index < items.size() ? items[index] : nullptr;
}

// Sets the text from the language resource for key, with suffix put after it untranslated, such as
// the dots of an item that opens a dialog. A null item is skipped.
void menus_caption(QAction *item, const char *key, const QString &suffix = QString())
{
    if (item)
        item->setText(lang_res().get(QString::fromLatin1(key)) + suffix);
}

// Empties a menu together with the submenus it is parent of. A null menu is allowed, so callers
// need not test first.
void menus_clear(QMenu *menu)
{
    if (!menu)
        return;
    // clear() deletes the items the menu owns; their submenus go with them.
    QList<QMenu *> subs;
    // The submenus are gathered before clear(), because afterwards the items that lead to them may
    // be gone. A submenu with another parent is left alone, as its owner has to delete it.
    for (QAction *item : menu->actions())
        if (item->menu() && item->menu()->parent() == menu)
            subs << item->menu();
    menu->clear();
    qDeleteAll(subs);
}

// Every item below root that carries a feature id, submenus included.
void menus_feature_items(QMenu *root, QList<QAction *> &out, bool top_level_only)
{
    // Parents come before their children in out, which is appended to and not emptied. Items with
    // no data, separators among them, are passed over but their submenus are still searched unless
    // top_level_only is set.
    if (!root)
        return;
    for (QAction *item : root->actions()) {
        if (!item->data().toString().isEmpty())
            out << item;
        if (!top_level_only && item->menu())
            menus_feature_items(item->menu(), out, false);
    }
}

// True when the feature's result, asked for from the editor, is to appear in the chat. Both AI
// menus use this to grey such features while the AI is still answering.
bool menus_result_in_chat(IkqAIServices &ai, const QString &feature_id)
{
    return ai.get_result_at_by_ai_type(ai.get_ai_type_by_feature_id(feature_id), QStringLiteral("editor")) ==
           QLatin1String("chat");
}

// The item number of a table still in the document, or -1.
int menus_table_item(TkqRVEditor *editor, const TkqTableItemInfo *table)
{
    // The table is only compared by address and not read, so the caller may hand in a pointer
    // remembered from an earlier moment. A null editor or table gives -1.
    if (!editor || !table)
        return -1;
    const RtDocument &doc = editor->document();
    for (int i = 0; i < doc.item_count(); ++i)
        if (doc.item_table(i) == table)
            return i;
    return -1;
}

// The fallback when the host supplies no save dialog. Returns the chosen path, or an empty string
// when the dialog was cancelled, since value(0) of an empty list is an empty string.
QString menus_default_save_name(QWidget *parent, const QString &file_name, const QString &extension)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(extension);
    dialog.selectFile(file_name);
    // With extension "png" the filter becomes "*.png". Without an extension no filter is set, as
    // "*." would hide ordinary files.
    if (!extension.isEmpty())
        dialog.setNameFilter(QStringLiteral("*.") + extension);
    return run_file_dialog(dialog).value(0);
}

// The host's own save dialog goes first when it has set one. Either way the result is a path, and
// save_image_as() takes an empty one as a cancel.
QString menus_save_file_name(QWidget *parent, const QString &file_name, const QString &extension)
{
    const TkqEditorViewDesktop &desktop = editor_view_desktop();
    return desktop.save_file_name ? desktop.save_file_name(parent, file_name, extension)
                                  : menus_default_save_name(parent, file_name, extension);
}

// Shows the file through the host's hook if there is one, otherwise in the system's file manager.
void menus_reveal_file(const QString &path)
{
    const TkqEditorViewDesktop &desktop = editor_view_desktop();
    if (desktop.reveal_file)
        desktop.reveal_file(path);
    else
        reveal_file_in_file_manager(path);
}

} // namespace

// ---- Building the menus to their layouts ---------------------------------------

TkqEditorViewMenuSet make_editor_view_menus(QWidget *parent)
{
    // The braces fill the set by position, so this order must match the order of its fields.
    // Swapping two lines would still compile and give the view the wrong menus.
    return {build_main_menu(kMainMenuEditor, parent),
            build_main_menu(kMainMenuSpelling, parent),
            build_main_menu(kMainMenuImage, parent),
            build_main_menu(kMainMenuLink, parent),
            build_main_menu(kMainMenuFootnote, parent),
            build_main_menu(kMainMenuTable, parent),
            build_main_menu(kMainMenuAIConfirm, parent)};
}

// Describes a menu's top level with one character per item: '-' for a separator, '<' for an item
// with a submenu, 'x' for any other. Two items, a separator and a submenu give "xx-<". A null menu
// gives an empty string.
QString editor_view_menu_layout(QMenu *menu)
{
    QString out;
    if (!menu)
        return out;
    for (QAction *item : menu->actions())
        out += item->isSeparator() ? QLatin1Char('-') : item->menu() ? QLatin1Char('<') : QLatin1Char('x');
    return out;
}

// ---- State ----------------------------------------------------------------------

TkqEditorView::MenuState &TkqEditorView::menu_state() const
{
    // The state is made at first use, so the query methods work before a menu is set and after
    // release_menus(), when they answer from a fresh state.
    if (!m_menu_state)
        m_menu_state = std::make_shared<MenuState>();
    return *m_menu_state;
}

// Stays true for kMenusFlagClearMs after the menu has closed, so code that runs on the closing
// click still sees the menu as showing.
bool TkqEditorView::showing_editor_menu() const
{
    return menu_state().showing_editor_menu;
}

// As for the editor menu, the answer lags the closing of the menu by kMenusFlagClearMs.
bool TkqEditorView::showing_spellingcheck_menu() const
{
    return menu_state().showing_spellingcheck_menu;
}

// The control an object menu was opened for. It goes back to null as soon as one of that menu's
// bound items is triggered.
TkqAttachmentItem *TkqEditorView::showing_attachment_menu_ctrl() const
{
    return menu_state().attachment_menu_ctrl;
}

// Detaches the view from the host's menus. It tests the pointer directly instead of calling
// menu_state(), which would create a state merely to drop it again.
void TkqEditorView::release_menus()
{
    if (!m_menu_state)
        return;
    MenuState &m = *m_menu_state;
    // Pending delayed calls are cancelled while their handles still exist; once the state is reset
    // there is nothing left to cancel them by.
    for (const TkqDelayProc &proc : {m.clear_editor_menu_flag, m.clear_spelling_menu_flag, m.refresh_statistics})
        if (proc)
            delay().cancel(proc);
    for (QMenu *menu : {m.editor_menu.data(),
                        m.spellingcheck_menu.data(),
                        m.image_menu.data(),
                        m.link_menu.data(),
                        m.footnote_menu.data(),
                        m.table_menu.data(),
                        m.aiconfirm_menu.data()})
        if (menu)
            menu->disconnect(this);
    // The main AI menu was filled by this view with items that call back into it, so its items are
    // removed. The other menus keep the items the host built.
    if (m.main_menu_ai) {
        m.main_menu_ai->disconnect(this);
        menus_clear(m.main_menu_ai);
    }
    // The editor must not go on opening a menu this view no longer prepares.
    if (m_editor)
        m_editor->set_popup_menu(nullptr);
    // This comes last, because m above refers to the object being released.
    m_menu_state.reset();
}

// ---- Binding ------------------------------------------------------------------------

void TkqEditorView::set_editor_menu(QMenu *menu, QMenu *spellingcheck_menu, QMenu *image_menu, QMenu *link_menu,
                                    QMenu *footnote_menu, QMenu *table_menu, QMenu *aiconfirm_menu, bool enable_ai)
{
    // Each call adds connections to the items it finds, so it is meant to run once for a given set
    // of menus. Any menu may be null, and its part is then skipped.
    MenuState &m = menu_state();
    // Kept for update_ai_menu(), which hides the AI item each time the menu opens while this is
    // set.
    m_disable_ai = !enable_ai;
    if (m_editor)
        m_editor->set_hide_ai_in_insight(m_disable_ai);

    // The editor menu.
    m.editor_menu = menu;
    if (menu) {
        if (m_editor)
            m_editor->set_popup_menu(menu);
        // Positions 0 to 5 are the slots for suggestions. They stay hidden until
        // prepare_editor_menu() has words for them, and k is captured by value so that each item
        // keeps its own index.
        for (int k = 0; k < 6; ++k) {
            m.menu_correct[k] = menus_item_at(menu, k);
            if (QAction *item = m.menu_correct[k]) {
                item->setVisible(false);
                connect(item, &QAction::triggered, this, [this, k] { apply_correction(k); });
            }
        }
        // Positions 6, 8, 10, 14, 17 and 19 are not bound. Adding or removing an item in the
        // host's layout shifts all that follow, so the numbers here must be changed along with it.
        m.menu_showspelling = menus_item_at(menu, 7);
        m.menu_openlink = menus_item_at(menu, 9);
        m.menu_cut = menus_item_at(menu, 11);
        m.menu_copy = menus_item_at(menu, 12);
        m.menu_paste = menus_item_at(menu, 13);
        m.menu_inclist = menus_item_at(menu, 15);
        m.menu_declist = menus_item_at(menu, 16);
        m.menu_ai = menus_item_at(menu, 18);
        m.menu_nav = menus_item_at(menu, 20);
        menus_caption(m.menu_showspelling, "menu_showspelling");
        menus_caption(m.menu_openlink, "editor_open_link");
        menus_caption(m.menu_cut, "menu_cut");
        menus_caption(m.menu_copy, "menu_copy");
        menus_caption(m.menu_paste, "menu_paste");
        menus_caption(m.menu_inclist, "menu_inclistlevel");
        menus_caption(m.menu_declist, "menu_declistlevel");
        menus_caption(m.menu_ai, "nivra_ai");
        menus_caption(m.menu_nav, "menu_navigation");
        // AI and navigation are filled afresh at each opening and need a submenu to fill. One is
        // created where the layout gave a plain item, with the editor menu as its parent.
        for (QAction *sub_item : {m.menu_ai.data(), m.menu_nav.data()})
            if (sub_item && !sub_item->menu())
                sub_item->setMenu(new QMenu(menu));
        if (m.menu_showspelling) {
            // This visibility is set once here, unlike that of the AI item, which is worked out at
            // each opening.
            m.menu_showspelling->setVisible(enable_ai);
            connect(m.menu_showspelling, &QAction::triggered, this, [this] { show_spelling(); });
        }
        if (m.menu_openlink)
            connect(m.menu_openlink, &QAction::triggered, this, [this] {
                if (!m_editor)
                    return;
                // The link is read again at the click, from the caret's place at that moment. An
                // empty result means it is not one that can be opened, and nothing happens.
                const QString target = footnote_openable_url(m_editor->cur_link(true));
                if (!target.isEmpty())
                    editor_view_open_url(QUrl(target));
            });
        if (m.menu_cut)
            connect(m.menu_cut, &QAction::triggered, this, [this] { cut(); });
        if (m.menu_copy)
            connect(m.menu_copy, &QAction::triggered, this, [this] { copy(); });
        if (m.menu_paste)
            connect(m.menu_paste, &QAction::triggered, this, [this] { paste(); });
        if (m.menu_inclist)
            connect(m.menu_inclist, &QAction::triggered, this, [this] { inc_list_level(); });
        if (m.menu_declist)
            connect(m.menu_declist, &QAction::triggered, this, [this] { dec_list_level(); });
        // The contents depend on the caret, selection and clipboard, so they are brought up to
        // date just before the menu appears.
        connect(menu, &QMenu::aboutToShow, this, [this] { prepare_editor_menu(); });
        connect(menu, &QMenu::aboutToHide, this, [this] { editor_menu_closed(); });
        menu_utils().init_menu(menu);
    }

    // The spelling menu.
    m.spellingcheck_menu = spellingcheck_menu;
    if (spellingcheck_menu) {
        // The same six slots as in the editor menu. Both menus go through apply_correction() and
        // share m_correct_suggests, so an item's index must match its suggestion's place in that
        // list.
        for (int k = 0; k < 6; ++k) {
            m.menu_spelling_correct[k] = menus_item_at(spellingcheck_menu, k);
            if (QAction *item = m.menu_spelling_correct[k]) {
                item->setVisible(false);
                connect(item, &QAction::triggered, this, [this, k] { apply_correction(k); });
            }
        }
        // This callback receives the keys the menu does not keep. It closes the menu, puts the
        // caret where the click was and plays the key to the editor.
        spellingcheck_menu->installEventFilter(new SpellingMenuTypeOn(this, [this, spellingcheck_menu](QKeyEvent *key) {
            MenuState &state = menu_state();
            if (!m_editor)
                return false;
            spellingcheck_menu->hide();
            // Passing the same position twice gives a bare caret, so the typed key does not
            // replace a selected word. A negative item means no clicked place is on record, and
            // the selection is left as it is.
            if (state.spelling_click_item >= 0) {
                const RtPosition at{state.spelling_click_item, state.spelling_click_offset};
                m_editor->set_selection_bounds(at, at, false, false);
            }
            // The place counts for one key only; a later one must not move the caret back to it.
            state.spelling_click_item = -1;
            // The editor gets a copy with the same key, text and repeat data. sendEvent() delivers
            // it before returning, which is why an object on the stack will do.
            QKeyEvent again(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
            QCoreApplication::sendEvent(m_editor, &again);
            return true;
        }));
        // Reopening cancels a clear still waiting. Without that, a menu closed at 0 ms and
        // reopened at 100 ms would be marked as not showing at 200 ms while it is open.
        connect(spellingcheck_menu, &QMenu::aboutToShow, this, [this] {
            MenuState &state = menu_state();
            if (state.clear_spelling_menu_flag)
                delay().cancel(state.clear_spelling_menu_flag);
            state.showing_spellingcheck_menu = true;
        });
        connect(spellingcheck_menu, &QMenu::aboutToHide, this, [this] {
            MenuState &state = menu_state();
            std::weak_ptr<bool> alive = m_alive;
            // The delayed call may come after the view has gone, so it checks the shared m_alive
            // flag before touching any member.
            state.clear_spelling_menu_flag = make_delay_proc([this, alive] {
                if (!alive.expired() && *alive.lock())
                    menu_state().showing_spellingcheck_menu = false;
            });
            delay().run(state.clear_spelling_menu_flag, kMenusFlagClearMs);
        });
        menu_utils().init_menu(spellingcheck_menu);
    }

    // The object menus act on the control remembered as they opened.
    auto on_ctrl = [this](QAction *item, std::function<void(TkqAttachmentItem *)> action) {
        // Wraps an action so that it runs on the remembered control. Nothing happens if no control
        // is remembered or the editor is gone, so the actions passed in may use both without
        // testing.
        if (!item)
            return;
        connect(item, &QAction::triggered, this, [this, action = std::move(action)] {
            // The pointer is taken out of the state before the action runs. Cutting or deleting
            // can destroy the control, and no stale pointer may stay behind for the next click.
            TkqAttachmentItem *ctrl = menu_state().attachment_menu_ctrl;
            menu_state().attachment_menu_ctrl = nullptr;
            if (ctrl && m_editor)
                action(ctrl);
        });
    };
    auto on_image = [this, on_ctrl](QAction *item, std::function<void(TkqAttachmentItem *)> action) {
        on_ctrl(item, [action = std::move(action)](TkqAttachmentItem *ctrl) {
            // The picture actions ask for the kind as well, since the remembered control may be
            // any kind of object.
            if (ctrl->kind() == OBJECT_IMAGE)
                action(ctrl);
        });
    };
    // Copy, cut and delete act alike on every kind of object.
    auto on_copy_cut_delete = [this, on_ctrl](QAction *copy, QAction *cut, QAction *del) {
        // Captions and actions are set together here, so the picture, link and footnote menus need
        // to pass only their three items.
        menus_caption(copy, "menu_copy");
        menus_caption(cut, "menu_cut");
        menus_caption(del, "menu_delete");
        on_ctrl(copy, [this](TkqAttachmentItem *ctrl) { m_editor->copy_control(ctrl); });
        on_ctrl(cut, [this](TkqAttachmentItem *ctrl) { m_editor->cut_control(ctrl); });
        on_ctrl(del, [this](TkqAttachmentItem *ctrl) { m_editor->delete_control(ctrl, false); });
    };

    m.image_menu = image_menu;
    if (image_menu) {
        // Positions 5, 7, 10 and 12 are not bound; the indexes follow the host's picture menu.
        m.menu_image_tag = menus_item_at(image_menu, 0);
        m.menu_image_small = menus_item_at(image_menu, 1);
        m.menu_image_medium = menus_item_at(image_menu, 2);
        m.menu_image_medium_plus = menus_item_at(image_menu, 3);
        m.menu_image_large = menus_item_at(image_menu, 4);
        m.menu_image_open = menus_item_at(image_menu, 6);
        m.menu_image_copy = menus_item_at(image_menu, 8);
        m.menu_image_cut = menus_item_at(image_menu, 9);
        m.menu_image_save = menus_item_at(image_menu, 11);
        m.menu_image_delete = menus_item_at(image_menu, 13);
        menus_caption(m.menu_image_tag, "image_as_tag");
        menus_caption(m.menu_image_small, "image_as_small");
        menus_caption(m.menu_image_medium, "image_as_medium");
        menus_caption(m.menu_image_medium_plus, "image_as_medium_plus");
        menus_caption(m.menu_image_large, "image_as_large");
        menus_caption(m.menu_image_open, "image_open");
        menus_caption(m.menu_image_save, "image_save");
        // The tag size is hidden but still connected below, so showing the item is enough to make
        // it work.
        if (m.menu_image_tag)
            m.menu_image_tag->setVisible(false);
        // Pairs each size item with the name resize_image() takes. These names are arguments and
        // not captions, so they must not be translated.
        const std::pair<QAction *, const char *> sizes[] = {{m.menu_image_tag, "tag"},
                                                            {m.menu_image_small, "small"},
                                                            {m.menu_image_medium, "medium"},
                                                            {m.menu_image_medium_plus, "medium+"},
                                                            {m.menu_image_large, "large"}};
        for (const auto &[item, size] : sizes) {
            const QString name = QString::fromLatin1(size);
            on_image(item, [this, name](TkqAttachmentItem *ctrl) { m_editor->resize_image(ctrl, name); });
        }
        on_image(m.menu_image_open, [this](TkqAttachmentItem *ctrl) { open_attachment(ctrl->key()); });
        on_copy_cut_delete(m.menu_image_copy, m.menu_image_cut, m.menu_image_delete);
        on_image(m.menu_image_save, [this](TkqAttachmentItem *ctrl) { save_image_as(ctrl); });
        menu_utils().init_menu(image_menu);
    }

    m.link_menu = link_menu;
    if (link_menu) {
        m.menu_link_open = menus_item_at(link_menu, 0);
        m.menu_link_edit = menus_item_at(link_menu, 2);
        m.menu_link_copy = menus_item_at(link_menu, 4);
        m.menu_link_cut = menus_item_at(link_menu, 5);
        m.menu_link_delete = menus_item_at(link_menu, 7);
        menus_caption(m.menu_link_edit, "menu_edit_group", QStringLiteral("..."));
        // Opens the address held by the link object itself, not the link at the caret, which may
        // be somewhere else.
        on_ctrl(m.menu_link_open, [](TkqAttachmentItem *ctrl) {
            if (auto *link = qobject_cast<TkqLinkItem *>(ctrl)) {
                const QString target = footnote_openable_url(link->url());
                if (!target.isEmpty())
                    editor_view_open_url(QUrl(target));
            }
        });
        // Editing goes through the editor's double-click handling, so the menu and a double click
        // lead to the same place.
        on_ctrl(m.menu_link_edit, [this](TkqAttachmentItem *ctrl) {
            if (ctrl->kind() == OBJECT_LINK)
                m_editor->double_click_control(ctrl);
        });
        on_copy_cut_delete(m.menu_link_copy, m.menu_link_cut, m.menu_link_delete);
        menu_utils().init_menu(link_menu);
    }

    m.footnote_menu = footnote_menu;
    if (footnote_menu) {
        m.menu_footnote_edit = menus_item_at(footnote_menu, 0);
        m.menu_footnote_copy = menus_item_at(footnote_menu, 2);
        m.menu_footnote_cut = menus_item_at(footnote_menu, 3);
        m.menu_footnote_delete = menus_item_at(footnote_menu, 5);
        menus_caption(m.menu_footnote_edit, "menu_edit_group", QStringLiteral("..."));
        on_ctrl(m.menu_footnote_edit, [this](TkqAttachmentItem *ctrl) {
            if (ctrl->kind() == OBJECT_FOOTNOTE)
                m_editor->double_click_control(ctrl);
        });
        on_copy_cut_delete(m.menu_footnote_copy, m.menu_footnote_cut, m.menu_footnote_delete);
        menu_utils().init_menu(footnote_menu);
    }

    m.table_menu = table_menu;
    if (table_menu) {
        m.menu_table_edit = menus_item_at(table_menu, 0);
        m.menu_table_copy = menus_item_at(table_menu, 2);
        m.menu_table_copy_cell = menus_item_at(table_menu, 3);
        m.menu_table_copy_table = menus_item_at(table_menu, 4);
        m.menu_table_cut = menus_item_at(table_menu, 6);
        m.menu_table_delete = menus_item_at(table_menu, 8);
        menus_caption(m.menu_table_edit, "edit_table", QStringLiteral("..."));
        menus_caption(m.menu_table_copy, "menu_copy");
        menus_caption(m.menu_table_copy_cell, "copy_cell");
        menus_caption(m.menu_table_copy_table, "copy_table");
        menus_caption(m.menu_table_cut, "cut_table");
        menus_caption(m.menu_table_delete, "delete_table");
        // A table the menu opened for that has gone since does nothing.
        auto on_table = [this](QAction *item, std::function<void(TkqTableItemInfo *, int item_no)> action) {
            if (!item)
                return;
            connect(item, &QAction::triggered, this, [this, action = std::move(action)] {
                // The item number is looked up at the click and not when the menu opened, because
                // edits in between can shift the numbering.
                TkqTableItemInfo *table = menu_state().table_context_menu_item.table;
                const int item_no = menus_table_item(m_editor, table);
                if (item_no >= 0)
                    action(table, item_no);
            });
        };
        on_table(m.menu_table_edit, [this](TkqTableItemInfo *, int item_no) {
            // Row and column are those stored with the table when the menu opened, so the edit
            // starts at that cell.
            const TkqEditorViewTableMenuItem &t = menu_state().table_context_menu_item;
            m_editor->edit_table(item_no, t.row, t.col);
        });
        // This copies the editor's current selection. The table serves only as the condition that
        // it still exists.
        on_table(m.menu_table_copy, [this](TkqTableItemInfo *, int) { m_editor->copy_sel(); });
        on_table(m.menu_table_copy_cell, [this](TkqTableItemInfo *table, int) {
            const TkqEditorViewTableMenuItem &t = menu_state().table_context_menu_item;
            m_editor->copy_table_cell(table, t.row, t.col);
        });
        on_table(m.menu_table_copy_table, [this](TkqTableItemInfo *table, int) {
            // The range is inclusive and counts from 0, so a table of 3 rows and 4 columns is
            // copied from 0, 0 to 2, 3.
            m_editor->copy_table(table, 0, 0, table->row_count() - 1, table->col_count() - 1);
        });
        on_table(m.menu_table_cut, [this](TkqTableItemInfo *table, int) {
            // Copying has to come first, as it reads the table that the next line removes. The
            // record is then reset so that it no longer points to the deleted table.
            m_editor->copy_table(table, 0, 0, table->row_count() - 1, table->col_count() - 1);
            m_editor->delete_table(table);
            menu_state().table_context_menu_item = {};
        });
        on_table(m.menu_table_delete, [this](TkqTableItemInfo *table, int) {
            m_editor->delete_table(table);
            menu_state().table_context_menu_item = {};
        });
        menu_utils().init_menu(table_menu);
    }

    m.aiconfirm_menu = aiconfirm_menu;
    if (aiconfirm_menu) {
        m.aiconfirm_copy = menus_item_at(aiconfirm_menu, 0);
        menus_caption(m.aiconfirm_copy, "menu_copy");
        on_ctrl(m.aiconfirm_copy, [this](TkqAttachmentItem *ctrl) {
            if (ctrl->kind() == OBJECT_AI_CONFIRM)
                m_editor->copy_aiconfirm(ctrl);
        });
        menu_utils().init_menu(aiconfirm_menu);
    }
}

// ---- The editor menu ------------------------------------------------------------------------

void TkqEditorView::prepare_editor_menu()
{
    // Runs on each opening, before the menu is seen, and sets every bound item to fit the caret's
    // place.
    MenuState &m = menu_state();
    if (!m.editor_menu || !m_editor)
        return;
    // 1
    menu_utils().popup_menu(m.editor_menu);
    // A clear left over from the last closing would otherwise turn the flag off while the menu is
    // open.
    if (m.clear_editor_menu_flag)
        delay().cancel(m.clear_editor_menu_flag);
    m.showing_editor_menu = true;
    m_correct_suggests.clear();
    // 2
    bool corrections = false;
    // The check fills m_correct_suggests as it answers. It is not made at all when the spelling
    // option is off.
    if (option().check_spelling() && m_editor->is_current_word_need_correct(m_correct_suggests)) {
        corrections = true;
        // apply_correction() replaces the selection, so the misspelled word has to be selected. A
        // selection the writer already has is kept.
        if (!m_editor->selection_exists())
            m_editor->select_current_word();
    } else {
        // A check that answers no may still have left words in the list, and those must not be
        // applied later.
        m_correct_suggests.clear();
    }
    // With three suggestions, slots 0 to 2 show them and 3 to 5 are hidden. Suggestions after the
    // sixth are not shown.
    for (int k = 0; k < 6; ++k) {
        QAction *item = m.menu_correct[k];
        if (!item)
            continue;
        const bool shown = corrections && k < m_correct_suggests.size();
        item->setVisible(shown);
        if (shown)
            item->setText(m_correct_suggests[k]);
    }
    // 3
    if (m.menu_openlink)
        m.menu_openlink->setVisible(!footnote_openable_url(m_editor->cur_link(true)).isEmpty());
    // 4
    if (m.menu_cut)
        m.menu_cut->setEnabled(can_copy());
    if (m.menu_copy)
        m.menu_copy->setEnabled(can_copy());
    if (m.menu_paste)
        m.menu_paste->setEnabled(can_paste());
    if (m.menu_inclist)
        m.menu_inclist->setEnabled(can_inc_list_level());
    if (m.menu_declist)
        m.menu_declist->setEnabled(can_dec_list_level());
    // 5
    update_ai_menu();
    update_navigation_menu();
}

void TkqEditorView::editor_menu_closed()
{
    // The flag is not dropped at once but by a delayed call, which prepare_editor_menu() cancels
    // if the menu opens again first.
    MenuState &m = menu_state();
    std::weak_ptr<bool> alive = m_alive;
    m.clear_editor_menu_flag = make_delay_proc([this, alive] {
        if (!alive.expired() && *alive.lock())
            menu_state().showing_editor_menu = false;
    });
    delay().run(m.clear_editor_menu_flag, kMenusFlagClearMs);
}

// Suggestion k replaces the selection.
void TkqEditorView::apply_correction(int index)
{
    // Without a selection there is nothing to replace, and the word would land at the caret
    // instead. An index past the list is ignored.
    if (m_editor && m_editor->selection_exists() && index < m_correct_suggests.size())
        m_editor->insert_text(m_correct_suggests[index]);
    // The list serves one correction; by now the text it was made for may have changed.
    m_correct_suggests.clear();
}

void TkqEditorView::update_ai_menu()
{
    MenuState &m = menu_state();
    QMenu *sub = m.menu_ai ? m.menu_ai->menu() : nullptr;
    if (!sub)
        return;
    // The items depend on where the caret is, so the submenu is rebuilt from nothing at each
    // opening.
    menus_clear(sub);
    IkqAIServices &ai = ai_services_or_stand_in();
    bool caret_at_empty = false, doc_empty = false, enough = false;
    // at_empty() both decides whether to offer anything and fills the flags used below. With the
    // caret in an AI confirm block, or when it answers false, the submenu stays empty and the item
    // is hidden.
    if (m_editor && m_editor->in_ai_confirm().isEmpty() && m_editor->at_empty(caret_at_empty, doc_empty, enough)) {
        // The empty document is tested first: when both flags are set, the list for a whole empty
        // document wins over the one for an empty place.
        const QString list = doc_empty        ? QStringLiteral("nivra_ai_full_empty")
                             : caret_at_empty ? QStringLiteral("nivra_ai_at_empty")
                                              : QStringLiteral("nivra_ai");
        std::weak_ptr<bool> alive = m_alive;
        // The callback outlives this call, so it checks that the view is alive and still has a
        // delegate before it starts the feature.
        ai.create_ai_menu_items(sub, ai.get_ai_menu_list(list), [this, alive](const QString &feature_id) {
            if (!alive.expired() && *alive.lock() && m_delegate)
                m_delegate->exec_ai(feature_id);
        });
    }
    const bool shown = !m_disable_ai && !sub->isEmpty();
    m.menu_ai->setVisible(shown);
    if (shown) {
        const bool thinking = m_delegate && m_delegate->is_ai_thinking();
        QList<QAction *> items;
        menus_feature_items(sub, items, false);
        // Items that lead to a submenu stay enabled so that it can still be opened; only the
        // features themselves are greyed.
        for (QAction *item : items)
            if (!item->menu())
                item->setEnabled(!(thinking && menus_result_in_chat(ai, item->data().toString())));
    }
    // The items were replaced after the menu was first set up, so the setup is run again to take
    // in the new ones.
    if (m.editor_menu)
        menu_utils().init_menu(m.editor_menu);
}

// ---- The host's main AI menu ------------------------------------------------------------------

void TkqEditorView::set_main_ai_menu(QMenu *menu)
{
    MenuState &m = menu_state();
    // The pointer is stored even when null, which makes update_main_ai_menu() do nothing from then
    // on.
    m.main_menu_ai = menu;
    if (!menu)
        return;
    // Whatever the host had put in this menu is removed; the view fills it once here, and later
    // updates only enable or disable the items.
    menus_clear(menu);
    IkqAIServices &ai = ai_services_or_stand_in();
    std::weak_ptr<bool> alive = m_alive;
    ai.create_ai_menu_items(menu, ai.get_ai_menu_list(QStringLiteral("nivra_ai")), [this, alive](const QString &id) {
        if (!alive.expired() && *alive.lock() && m_delegate)
            m_delegate->exec_ai(id);
    });
    // The shortcut is set on top-level items only, and only if the services offer a feature with
    // this id.
    for (QAction *item : menu->actions())
        if (item->data().toString() == QLatin1String("ask_ai"))
            item->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Slash));
    menu->addSeparator();
    // Adds an item that calls a method of the view. These items carry no feature id, so the loop
    // over features in update_main_ai_menu() passes them by.
    auto add = [this, menu](const char *key, QKeySequence shortcut, void (TkqEditorView::*action)()) {
        QAction *item = menu->addAction(lang_res().get(QString::fromLatin1(key)));
        item->setShortcut(shortcut);
        connect(item, &QAction::triggered, this, [this, action] { (this->*action)(); });
        return item;
    };
    // The cast names the form of the method that takes no arguments, the one the helper can call.
    m.main_menu_ai_keep = add("ai_keep",
                              QKeySequence(Qt::CTRL | Qt::Key_Return),
                              static_cast<void (TkqEditorView::*)()>(&TkqEditorView::ai_keep));
    m.main_menu_ai_discard = add("ai_delete",
                                 QKeySequence(Qt::SHIFT | Qt::Key_Escape),
                                 static_cast<void (TkqEditorView::*)()>(&TkqEditorView::ai_discard));
    m.main_menu_ai_edit = add("ai_more", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Return), &TkqEditorView::ai_edit);
    menu_utils().init_menu(menu);
}

void TkqEditorView::update_main_ai_menu()
{
    MenuState &m = menu_state();
    if (!m.main_menu_ai)
        return;
    IkqAIServices &ai = ai_services_or_stand_in();
    // isHidden() tells whether the editor itself was hidden. An editor whose parent is not visible
    // is not hidden by that, so its features stay enabled.
    const bool on = m_editor && m_editor->isEnabled() && !m_editor->isHidden();
    const bool thinking = m_delegate && m_delegate->is_ai_thinking();
    bool caret_at_empty = false, doc_empty = false, enough = false;
    // Only doc_empty is used below. When the editor is off it stays false, and every feature is
    // disabled anyway.
    if (on)
        m_editor->at_empty(caret_at_empty, doc_empty, enough);
    // Features that are disabled in an empty document. There "ai_summary" is greyed, while
    // "ask_ai", which is not listed, stays enabled.
    static const char *const kNeedText[] = {"ai_outline",
                                            "ai_summary",
                                            "ai_fixspelling",
                                            "ai_translate",
                                            "ai_changetone",
                                            "ai_polish",
                                            "ai_adjust",
                                            "ai_review"};
    QList<QAction *> items;
    // Submenus are not searched; disabling a top-level item is enough to keep its submenu from
    // opening.
    menus_feature_items(m.main_menu_ai, items, true);
    for (QAction *item : items) {
        const QString id = item->data().toString();
        bool enabled = on;
        if (enabled && thinking && menus_result_in_chat(ai, id))
            enabled = false;
        if (enabled && doc_empty)
            for (const char *need : kNeedText)
                if (id == QLatin1String(need))
                    enabled = false;
        item->setEnabled(enabled);
    }
    // Keep, discard and edit act on an AI confirm block, so they depend on the caret being in one
    // and not on the document having text.
    const bool in_confirm = m_editor && !m_editor->ai_confirm_at_caret().isEmpty();
    for (QAction *item : {m.main_menu_ai_keep.data(), m.main_menu_ai_discard.data(), m.main_menu_ai_edit.data()})
        if (item)
            item->setEnabled(in_confirm);
}

// ---- Navigation ---------------------------------------------------------------------------------

void TkqEditorView::set_navigation_menu_item(QMenu *menu_item)
{
    // Stores the menu without filling it; the headings appear at the next
    // update_navigation_menu().
    menu_state().main_menu_navigation = menu_item;
}

void TkqEditorView::update_navigation_menu()
{
    MenuState &m = menu_state();
    QMenu *editor_nav = m.menu_nav ? m.menu_nav->menu() : nullptr;
    QMenu *host_nav = m.main_menu_navigation;
    // Both menus are emptied first, and either may be null. With no editor or no headings they
    // stay empty and are disabled at the end.
    menus_clear(editor_nav);
    menus_clear(host_nav);
    QList<QPair<QString, int>> headings;
    if (m_editor)
        m_editor->get_all_headings(headings);
    for (const auto &[line, item_no] : headings) {
        const QString caption = TkqMarkdownUtils::text_without_markup(line, true, true, false, false).trimmed();
        // The level is read from the raw line, because the caption above has already lost the
        // marks that show it.
        const int level = TkqMarkdownUtils::is_heading(line);
        // Each menu gets an item of its own for the heading, with the same number and action.
        for (QMenu *nav : {editor_nav, host_nav}) {
            if (!nav)
                continue;
            QAction *item = nav->addAction(QString());
            item->setData(item_no);
            // A negative index derived from the level: level 1 gives -2, level 2 gives -3.
            item->setProperty("imageIndex", -(level + 1));
            menu_utils().init_menuitem(item, caption);
            // A plain copy is needed because a name from a structured binding cannot be captured
            // by a lambda in C++17. The number is the one found at this update, so the menu has to
            // be rebuilt after edits that shift items.
            const int target = item_no;
            connect(item, &QAction::triggered, this, [this, target] {
                if (m_editor)
                    m_editor->select_para(target);
            });
        }
    }
    if (m.menu_nav)
        m.menu_nav->setEnabled(editor_nav && !editor_nav->isEmpty());
    if (host_nav) {
        host_nav->setEnabled(!host_nav->isEmpty());
        // The menu's own action is the entry seen in its parent menu or menu bar, so that is
        // disabled as well.
        host_nav->menuAction()->setEnabled(!host_nav->isEmpty());
    }
    if (m.editor_menu)
        menu_utils().init_menu(m.editor_menu);
}

// ---- Save As for a picture ----------------------------------------------------------------------

void TkqEditorView::save_image_as(TkqAttachmentItem *ctrl)
{
    // Anything but a picture is ignored, and so is a call made while another dialog is open.
    auto *image = qobject_cast<TkqImageItem *>(ctrl);
    if (!image || TkqBaseView::is_showing_dlg())
        return;
    // Key, name and extension are copied before the dialog opens. It lets events through while it
    // waits, so the control is not used again after this point.
    const QString key = image->key();
    const QString name = name_after_separator(image->original_name());
    const QString extension = QFileInfo(image->original_name()).suffix();
    // From here to end_showing_dlg() there must be no early return, or the view would go on
    // believing a dialog is open.
    TkqBaseView::begin_showing_dlg();
    const QString target = menus_save_file_name(m_form, name, extension);
    // An empty path means the dialog was cancelled; nothing is copied or shown.
    if (!target.isEmpty()) {
        const QString stored = attachments().get_attachment_filename(key, true);
        if (!stored.isEmpty() && QFileInfo::exists(stored)) {
            // QFile::copy() refuses to overwrite, so a file the user chose to replace is removed
            // first.
            if (QFileInfo::exists(target))
                QFile::remove(target);
            QFile::copy(stored, target);
        }
        if (QFileInfo::exists(target)) {
            // The time can be set only on an open file, and ReadWrite opens it without emptying
            // it. The saved picture is then dated now and not by its stored copy; if it cannot be
            // opened, it is still shown with the time it has.
            QFile file(target);
            if (file.open(QIODevice::ReadWrite))
                file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
            file.close();
            menus_reveal_file(target);
        }
    }
    TkqBaseView::end_showing_dlg();
}
