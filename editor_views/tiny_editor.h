#pragma once
// The small rich-text editor of footnote texts and of the message typed into
// the AI chat: the inline part of sheet text with its marks visible but
// coloured, image and link markups shown as embedded controls, every line a
// plain paragraph, and the text it holds given back exactly as read.
//
// Positions are the engine's 1-based absolute positions: a text item counts
// its length, an object 1, and each paragraph start after the first 1.
//
// The owner creates it, sets use_system_font, word wrap, colour, vscrollbar
// and delegate, then calls theme_changed or reset_rvs.

#include "library/sheet_text.h"
#include "platform/richview/style_table.h"
#include "platform/richview/view.h"
#include "ui/scroll_bars.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <vector>

class QMimeData;
class TkqExportHTMLCopy;
class TkqAttachmentItem;
class TkqImageItem;
class TkqLinkItem;

// What the owner answers for the editor; every call comes on the main
// thread and none when no delegate is set.
class IkqRVTinyEditorDelegate
{
public:
    virtual ~IkqRVTinyEditorDelegate() = default;
    virtual bool drop_files(const QStringList &files) = 0;
    // size: the picture's display size; x and y on the screen.
    virtual void popup_image_menu(TkqImageItem *ctrl, const QString &size, int x, int y) = 0;
    virtual void open_attachment(const QString &key) = 0;
    // True with the new values when the user confirmed.
    virtual bool edit_link(TkqLinkItem *ctrl, QString &text, QString &url, QString &title) = 0;
    virtual void popup_link_menu(TkqLinkItem *ctrl, int x, int y) = 0;
    // status: 0 ready, 1 downloading, 2 uploading, -1 missing; it applies
    // also when no picture comes back.
    virtual bool load_image(const QString &key, const QString &original_name, const QString &size, QImage &picture,
                            int &status, int &progress) = 0;
    virtual bool get_image_size(const QString &key, int &w, int &h) = 0;
    // An empty key: nothing was stored.
    virtual void save_pasted_image(const QImage &picture, int &w, QString &key, int &h) = 0;
};

// The spans of one line as the editor styles it (0-based starts): gaps in
// style 0, nested marks cut at the inner ones, objects as their kind
// (OBJECT_IMAGE, OBJECT_LINK) when objects are read. The load and every
// re-scan go through it.
std::vector<struct TkqLinePiece> tiny_editor_line_pieces(const QString &line, bool objects);

// The text of an HTML document without marks: blocks on lines of their own
// with at most one empty line between them, list items without prefixes,
// the head, scripts, styles and the list numbers word processors write
// skipped, entities decoded. '' when the text cannot be parsed.
QString tiny_editor_html_to_text(const QString &html);
// One "<img" and, with the tags and non-breaking spaces removed, nothing
// but blanks.
bool tiny_editor_lone_picture(const QString &html);

class TkqRVTinyEditor : public RtView
{
    Q_OBJECT

public:
    // form: the window whose PPI scales every design pixel (may be null).
    TkqRVTinyEditor(QWidget *owner, QWidget *form);
    ~TkqRVTinyEditor() override;

    // ---- Properties ----
    TkqRVEScrollBar *vscrollbar() const { return m_vscrollbar; }
    void set_vscrollbar(TkqRVEScrollBar *bar);
    bool use_system_font() const { return m_use_system_font; }
    void set_use_system_font(bool on) { m_use_system_font = on; }
    QString text_hint() const { return m_text_hint; }
    void set_text_hint(const QString &text);
    QColor text_hint_color() const { return m_text_hint_color; }
    void set_text_hint_color(const QColor &color);
    IkqRVTinyEditorDelegate *delegate() const { return m_delegate; }
    void set_delegate(IkqRVTinyEditorDelegate *delegate) { m_delegate = delegate; }
    QWidget *form() const { return m_form; }

    // ---- Styles ----
    void reset_rvs(int fontsize);
    void theme_changed();
    RtStyleTable &rvs() { return m_rvs; }
    int standard_line_height() const { return m_standard_line_height; }

    // ---- Document ----
    void load_content(const QString &content);
    QString get_content() const;
    void clear_all();
    bool loading() const { return m_loading; }

    // ---- Re-scan ----
    // Re-styles the paragraph holding item; with objects, image and link
    // markups in it become objects. Returns the positions the paragraph
    // lost (markup length - 1 per object).
    int rescan_para(int item, bool objects);
    void scan_after_change();
    void scan_previous_para();
    int rescan_range(int from, int to);
    // caret -1: the end of the document.
    void insert_and_scan(const QString &text, int start, int caret);

    // ---- Batches and undo groups ----
    void begin_update(bool allow_typing = false);
    void end_update();
    int updating() const { return m_updating; }
    void begin_undo_group(const QString &name);
    void end_undo_group();
    void Undo() override;
    void Redo() override;

    // ---- Editing and selection ----
    void insert_text(const QString &text);
    void insert_image(const QString &key, const QString &original_filename, int w, int h);
    void insert_link(const QString &link_text, const QString &link_url, const QString &link_title);
    void get_sel_bounds(int &start_pos, int &end_pos, bool &inverted) const;
    void set_sel_bounds(int start_pos, int end_pos, bool inverted = false, bool force_check_pos = false);
    void set_sel_bounds_no_scroll(int start_pos, int end_pos, bool inverted = false, bool force_no_check_pos = false);
    int get_last_pos() const;
    void update_selection();
    void sel_all();
    QString get_selected_text_in_single_line() const;
    QString cur_link(bool auto_select);
    // The placeholder form (objects as U+0000) of a position range.
    QString range_position_text(int from, int to) const;
    // The same range with objects as their markup.
    QString range_copy_text(int from, int to) const;

    // ---- Objects ----
    TkqAttachmentItem *selected_control() const;
    void delete_control(TkqAttachmentItem *ctrl, bool with_following_enter);
    void double_click_control(TkqAttachmentItem *ctrl);
    void adjust_attachments_size();
    void attachment_ready(const QString &key);
    void attachment_not_exists(const QString &key);
    void attachment_uploading(const QString &key, int progress);
    void attachment_uploaded(const QString &key);
    void attachment_upload_temp_failed(const QString &key);
    void show_vscrollbar();

    // ---- Clipboard and drops (tiny_editor_clipboard.cpp) ----
    // The focused object, else the selection with objects as their markup.
    void copy_sel();
    void cut_sel();
    void del_sel();
    void copy_control(TkqAttachmentItem *ctrl);
    void cut_control(TkqAttachmentItem *ctrl);
    // From the clipboard: a file list, the own format, HTML, RTF, plain
    // text, in this order, else a picture.
    void paste_and_scan();
    void paste_mime(const QMimeData *mime);
    // paste_and_scan with the busy cursor.
    void Paste();
    // Inserts the text of the HTML at the selection; the text-only form is
    // the only one this editor has, base_dir is unused.
    void import_html(const QString &html_text, const QString &base_dir, bool text_only);
    // False when nothing was inserted.
    bool paste_text(const QString &text, bool escape);
    // The picture of the clipboard data, through the delegate's
    // save_pasted_image; false when none was stored.
    bool paste_picture(const QMimeData *mime);
    void copy() override;
    void cut() override;
    void paste() override;

signals:
    // Before the editor handles a key; setting *handled (or the key to
    // nothing) keeps it from the editor.
    void key_down(QKeyEvent *event, bool *handled);

protected:
    void DoChange(bool clear_redo, bool tag_change) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paint_overlay(QPainter &painter) override;
    int small_step() const override;

private:
    int scaled(int value) const;
    void append_line(const QString &line);
    void scan_near_caret(bool with_caret_para);
    QString para_position_text(int first, int &start_pos) const;
    TkqAttachmentItem *make_object(int kind, const TkqAttachmentItemStyle &att);
    void wire_object(TkqAttachmentItem *ctrl);
    void size_object(TkqAttachmentItem *ctrl, int item);
    QSize object_size(TkqAttachmentItem *ctrl) const;
    int object_item(const TkqAttachmentItem *ctrl) const;
    void focus_editor_queued();
    void insert_object(TkqAttachmentItem *ctrl, const QString &markup);
    void delete_selection_for_insert();
    void restyle_touched(int first, int last);
    void sync_links(int first, int last);
    int undo_one_action(bool redo, RtUndoType &type, QString &group, qint64 &time);
    void on_selection_changed();
    void on_vscrolled();
    void for_images(const QString &key, const std::function<void(TkqImageItem *, int item)> &fn);
    void paint_break_bar(QPainter &painter, const struct RtParaBack &back);
    void paint_hint(QPainter &painter);

    RtStyleTable m_rvs;
    int m_updating = 0;
    int m_in_group_undo = 0;
    int m_standard_line_height = 0;
    int m_font_size = 10;
    bool m_undoing = false;
    bool m_redoing = false;
    bool m_no_show_scrollbar = false;
    bool m_ime_inputting = false;
    bool m_loading = false;
    QString range_text(int from, int to, bool markup) const;
    bool delete_focused_object();
    bool caret_item_ready();

    // Kept while the copied HTML may be pasted: it owns the picture copies.
    std::unique_ptr<TkqExportHTMLCopy> m_html_copy;
    QPointer<TkqRVEScrollBar> m_vscrollbar;
    QPointer<QWidget> m_form;
    IkqRVTinyEditorDelegate *m_delegate = nullptr;
    bool m_use_system_font = false;
    QString m_text_hint;
    QColor m_text_hint_color = QColor(0x99, 0x99, 0x99);
};
