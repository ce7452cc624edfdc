#pragma once
// The parts of the editor view that other parts of the program fill in: the
// idea page shown in the main window's pane, and the view's answers to the
// editor, the find bar and the notification strip beyond loading and saving
// (pictures, menus, dialogs, commands). Each is reached through a small
// interface with a plain default here; the owners register theirs at
// start-up.

#include "editor/editor_delegate.h"
#include "ui/find_replace_panel.h"
#include "ui/kit_paint.h"
#include "ui/themed_controls.h"

#include <QtCore/QPointer>
#include <QtCore/QRect>

#include <functional>
#include <memory>

class QWidget;
class TkqEditorView;

// ---- The idea page ----------------------------------------------------------

// The page shown instead of the editor while the library's idea node is
// selected. It lives in the view's private folder, where the view unpacked
// the page's files. Main thread.
class IkqTavloPage
{
public:
    virtual ~IkqTavloPage() = default;
    virtual void set_page_visible(bool visible) = 0;
    virtual bool page_visible() const = 0;
    virtual void set_page_enabled(bool enabled) = 0;
    virtual void set_page_geometry(const QRect &rect) = 0;
    virtual QRect page_geometry() const = 0;
    // Builds the page's address again and loads it.
    virtual void reload() = 0;
    // The colour behind the page while it loads.
    virtual void set_page_color(TColor color) = 0;
    // Shows another user name in the shown page; a reload would take the
    // focus and the keys from a user typing into it.
    virtual void set_user_name(const QString &name) = 0;
};

// Makes the page for a view (parent: the view; folder: the unpacked page,
// ending in "/"). Null when the program has no page to show.
using TkqTavloPageFactory = std::function<std::unique_ptr<IkqTavloPage>(QWidget *parent, const QString &folder)>;
// Null restores the default: a plain, empty widget.
void set_tavlo_page_factory(TkqTavloPageFactory factory);
std::unique_ptr<IkqTavloPage> create_tavlo_page(QWidget *parent, const QString &folder);

// The default page: an empty widget in the view's colour.
class TkqPlainTavloPage : public IkqTavloPage
{
public:
    explicit TkqPlainTavloPage(QWidget *parent);
    ~TkqPlainTavloPage() override;
    void set_page_visible(bool visible) override;
    bool page_visible() const override;
    void set_page_enabled(bool enabled) override;
    void set_page_geometry(const QRect &rect) override;
    QRect page_geometry() const override;
    void reload() override { ++m_reloads; }
    void set_page_color(TColor color) override;
    void set_user_name(const QString &name) override { m_user_name = name; }
    int reloads() const { return m_reloads; }
    QString user_name() const { return m_user_name; }
    QWidget *widget() const { return m_widget.data(); }

private:
    QPointer<QWidget> m_widget;
    int m_reloads = 0;
    QString m_user_name;
};

// ---- The view's answers to the editor, the find bar and the strip -----------

// What the editor asks of its host, answered for the view. Held by shared
// pointer (the editor and its picture thread keep it), so it reaches the
// view only through a guarded pointer: once the view is gone every call is
// a no-op. Loading and saving, the caret, selection, focus, pointer and
// mind-map reports go to the view; pictures, menus, dialogs and commands
// get the answers of a host that has none of them; the view's own
// delegate (editor_views/editor_view_delegate.h) answers them.
class TkqEditorViewEditorDelegate : public IkqEditorDelegate
{
public:
    explicit TkqEditorViewEditorDelegate(TkqEditorView *view);
    TkqEditorView *view() const;

    void do_mouse_move(int screen_x, int screen_y) override;
    void do_mouse_up(int x, int y) override;
    void do_changed(const QString &content, int edited_pos) override;
    void should_save_pos(int caret_pos, int vscroll_pos) override;
    void do_selection_changed() override;
    void do_focus_changed(bool focused) override;
    void open_mindmap(TkqMindmapParaList paras, const QString &para_id) override;
    void get_mindmap_para_ids(TkqStringArray &para_ids) override;
    void update_mindmap(const QString &para_id, TkqMindmapParaList paras) override;
    void remove_mindmap(const QString &para_id) override;
    void drop_files(const QStringList &) override {}
    void popup_image_menu(TkqAttachmentItem *, const QString &, int, int) override {}
    void open_attachment(const QString &) override {}
    bool edit_link(TkqAttachmentItem *, QString &, QString &, QString &) override { return false; }
    bool edit_table(const QString &, int, int, QString &) override { return false; }
    bool edit_footnote(TkqAttachmentItem *, QString &) override { return false; }
    void popup_link_menu(TkqAttachmentItem *, int, int) override {}
    void popup_table_menu(TkqTableItemInfo *, int, int, int, int, int, int, const QString &, bool) override {}
    void popup_footnote_menu(TkqAttachmentItem *, int, int) override {}
    void show_insert_image() override;
    void show_insert_link() override {}
    void show_insert_table() override {}
    void show_insert_footnote() override {}
    void popup_aiconfirm_menu(TkqAttachmentItem *, int, int) override {}
    void show_message(const QString &text) override;
    void mark_used_ai() override {}
    void do_content_refreshed() override;
    void run_command(const QString &feature_id) override;
    bool ai_items_disabled() override;
    void press_escape() override {}
    bool load_image(const QString &, const QString &, const QString &, QImage &, int &status, int &progress) override;
    bool get_preview_size(const QString &, const QString &, int &, int &) override { return false; }
    bool get_image_size(const QString &, int &, int &) override { return false; }
    bool import_image_file(const QString &, QString &, QString &, int &, int &) override { return false; }
    void save_pasted_image(const QImage &, int &, int &, QString &key) override { key.clear(); }
    TkqExternalSheet *get_external_sheet() override;

private:
    QPointer<QObject> m_view; // the TkqEditorView
};

// The find bar's and the strip's reports, answered for the view: closing
// asks the bar to close, focus changes reach the host; searching and the
// strip's buttons are answered by the find bar's delegate
// (editor_views/editor_view_delegate.h).
class TkqEditorViewFindDelegate : public IkqFindReplacePanelDelegate
{
public:
    explicit TkqEditorViewFindDelegate(TkqEditorView *view);
    void find_start(const QString &) override {}
    void find_next(const QString &) override {}
    void find_prior(const QString &) override {}
    void find_cleared() override {}
    void replace(const QString &, const QString &) override {}
    void replace_all(const QString &, const QString &) override {}
    void panel_closed() override {}
    void panel_focus_changed() override;
    void close_requested() override;

protected:
    TkqEditorView *view() const;

private:
    QPointer<QObject> m_view;
};

class TkqEditorViewStripDelegate : public IkqNotificationBarDelegate
{
public:
    void button_clicked(QObject *, const QString &) override {}
};

// The three answerers of one view. A registered maker may return any of
// them empty; the view then takes the default.
struct TkqEditorViewParts {
    std::shared_ptr<IkqEditorDelegate> editor;
    std::unique_ptr<IkqFindReplacePanelDelegate> find;
    std::unique_ptr<IkqNotificationBarDelegate> strip;
};
using TkqEditorViewPartsFactory = std::function<TkqEditorViewParts(TkqEditorView *view)>;
// Null restores the defaults above.
void set_editor_view_parts_factory(TkqEditorViewPartsFactory factory);
TkqEditorViewParts create_editor_view_parts(TkqEditorView *view);
