#pragma once
// The footnote dialog: the text of one footnote edited in the small editor,
// with pictures and links, given back exactly as the editor holds it. The
// dialog owns the editor and answers for it (pictures from the attachment
// store, or from the media folder of the local-folder sheet the main window
// edits; links through the link dialog; its menus).

#include "editor_views/tiny_editor.h"
#include "ui/base_form.h"

#include <QtCore/QPointer>

#include <functional>

class QMenu;
class QAction;
class QUrl;
class TkqButton;
class TkqRoundRectPanel;
class TkqRVEScrollBar;
class TkqExternalSheet;

// What the dialog asks of the desktop; tests put their own in place. An
// empty member means the real one.
struct TkqFootnoteDesktop {
    // Pictures to insert (several may be chosen); empty when cancelled.
    std::function<QStringList(QWidget *parent, const QString &filter)> open_pictures;
    // Where to save a copy of a picture; '' when cancelled.
    std::function<QString(QWidget *parent, const QString &proposed_name, const QString &filter)> save_picture;
    // Opens an address or a file with the desktop's program for it.
    std::function<void(const QUrl &url)> open_url;
};
void set_footnote_desktop(const TkqFootnoteDesktop &desktop);
// Tests: stands in for the local-folder sheet the main window edits; an
// empty function restores the library's answer.
void set_footnote_local_sheet_source(std::function<TkqExternalSheet *()> source);

// The address Open Link opens: http, https and mailto as they are, an
// e-mail-like text as "mailto:" + text; '' for anything else.
QString footnote_openable_url(const QString &url);
// The Open Link item's text: "editor_open_link" + ": " + the shortened
// address; '' when the item is hidden.
QString footnote_open_link_caption(const QString &url);

class TAddFootnoteForm : public TkqBaseForm, public IkqRVTinyEditorDelegate
{
public:
    TAddFootnoteForm(QWidget *owner, QWidget *parent_form);
    ~TAddFootnoteForm() override;

    void init_with(const QString &text, bool in_main_form);

    TkqRVTinyEditor *editor() const { return m_editor; }
    TkqRoundRectPanel *panel() const { return m_roundrect_panel; }
    TkqButton *btn_insert() const { return m_btn_insert; }
    TkqButton *btn_done() const { return m_btn_done; }
    TkqButton *btn_cancel() const { return m_btn_cancel; }
    QMenu *menu_insert() const { return m_menu_insert; }
    QMenu *menu_image() const { return m_menu_image; }
    QMenu *menu_link() const { return m_menu_link; }
    QMenu *menu_editor() const { return m_menu_editor; }
    QAction *menu_link_open() const { return m_menu_link_open; }
    QAction *menu_image_open() const { return m_menu_image_open; }
    QAction *menu_image_save() const { return m_menu_image_save; }
    QAction *menu_editor_openlink() const { return m_menu_editor_openlink; }
    bool showing_insert_menu() const { return m_showing_insert_menu; }

    // The Insert button's click, and the two items of its menu.
    void insert_clicked();
    void insert_image_chosen();
    void insert_link_chosen();
    // Stored as attachments, or in the local-folder sheet's media folder.
    void insert_image_files(const QStringList &files);
    // Prepares the editor menu as it opens (visibility and states).
    void prepare_editor_menu();

    // ---- IkqRVTinyEditorDelegate ----
    bool drop_files(const QStringList &files) override;
    void popup_image_menu(TkqImageItem *ctrl, const QString &size, int x, int y) override;
    void open_attachment(const QString &key) override;
    bool edit_link(TkqLinkItem *ctrl, QString &text, QString &url, QString &title) override;
    void popup_link_menu(TkqLinkItem *ctrl, int x, int y) override;
    bool load_image(const QString &key, const QString &original_name, const QString &size, QImage &picture, int &status,
                    int &progress) override;
    bool get_image_size(const QString &key, int &w, int &h) override;
    void save_pasted_image(const QImage &picture, int &w, QString &key, int &h) override;

    void done(int result) override;

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The local-folder sheet the pictures belong to: only for the main
    // window's dialog while it edits one.
    TkqExternalSheet *local_sheet() const;
    void popup_insert_menu();
    void on_insert_menu_closed();
    void build_menus();
    void editor_key(QKeyEvent *event, bool *handled);
    void save_image_as();
    void open_url(const QString &url);
    void hover_check();
    void show_hub_error(const QString &text);

    QMenu *m_menu_insert = nullptr;
    QAction *m_menu_insert_img = nullptr;
    QAction *m_menu_insert_link = nullptr;
    QMenu *m_menu_image = nullptr;
    QAction *m_menu_image_open = nullptr;
    QAction *m_menu_image_copy = nullptr;
    QAction *m_menu_image_cut = nullptr;
    QAction *m_menu_image_save = nullptr;
    QAction *m_menu_image_delete = nullptr;
    QMenu *m_menu_link = nullptr;
    QAction *m_menu_link_open = nullptr;
    QAction *m_menu_link_edit = nullptr;
    QAction *m_menu_link_copy = nullptr;
    QAction *m_menu_link_cut = nullptr;
    QAction *m_menu_link_delete = nullptr;
    QMenu *m_menu_editor = nullptr;
    QAction *m_menu_editor_openlink = nullptr;
    QAction *m_menu_editor_cut = nullptr;
    QAction *m_menu_editor_copy = nullptr;
    QAction *m_menu_editor_paste = nullptr;

    TkqRoundRectPanel *m_roundrect_panel = nullptr;
    TkqRVTinyEditor *m_editor = nullptr;
    TkqRVEScrollBar *m_editor_scrollbar = nullptr;
    TkqButton *m_btn_insert = nullptr;
    TkqButton *m_btn_done = nullptr;
    TkqButton *m_btn_cancel = nullptr;
    bool m_showing_insert_menu = false;
    QPointer<TkqAttachmentItem> m_showing_editor_attachment_menu_ctrl;
    QString m_original_text;
    bool m_in_main_form = false;
};

// Edits a footnote's text over parent_form. True with result on OK when it
// differs from text, or when both are empty (a new empty footnote).
bool show_add_footnote_dialog(const QString &text, QString &result, bool in_main_form, QWidget *parent_form);
