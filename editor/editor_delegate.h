#pragma once
// Everything the sheet editor needs from its host, and everything it
// reports, in one interface. The editor holds it by shared pointer, and its
// image loading thread keeps a copy, so the host lives as long as either
// needs it. Every call is made on the main thread, except load_image, which
// the image loading thread also calls from its worker: implementations must
// make that one safe there.
//
// Positions are the editor's absolute positions (1-based places in its
// position text).

#include "core/arrays.h"
#include "library/mindmap_para.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

class TkqAttachmentItem;
class TkqTableItemInfo;
class TkqExternalSheet;

// What load_image reports about a picture.
enum TkqImageStatus : int {
    IMAGE_STATUS_MISSING = -1,
    IMAGE_STATUS_READY = 0,
    IMAGE_STATUS_DOWNLOADING = 1,
    IMAGE_STATUS_UPLOADING = 2,
    IMAGE_STATUS_UPLOAD_FAILED = 3,
};

class IkqEditorDelegate
{
public:
    virtual ~IkqEditorDelegate() = default;

    // 1: the mouse moved over the editor or one of its controls (screen
    // coordinates).
    virtual void do_mouse_move(int screen_x, int screen_y) = 0;
    // 2: the left button was released over the editor (client coordinates)
    // and nothing in the margin took the click.
    virtual void do_mouse_up(int x, int y) = 0;
    // 3: after every completed change: the whole sheet text and the edited
    // position.
    virtual void do_changed(const QString &content, int edited_pos) = 0;
    // 4: the caret moved, or the editor scrolled.
    virtual void should_save_pos(int caret_pos, int vscroll_pos) = 0;
    // 5
    virtual void do_selection_changed() = 0;
    // 6: called from a closure queued to the main thread.
    virtual void do_focus_changed(bool focused) = 0;
    // 7: the receiver owns the paragraphs; para_id is empty from the margin
    // button.
    virtual void open_mindmap(TkqMindmapParaList paras, const QString &para_id) = 0;
    // 8: the paragraph ids whose mind maps are open.
    virtual void get_mindmap_para_ids(TkqStringArray &para_ids) = 0;
    // 9
    virtual void update_mindmap(const QString &para_id, TkqMindmapParaList paras) = 0;
    // 10
    virtual void remove_mindmap(const QString &para_id) = 0;
    // 11: dropped or pasted files; what to do with them is the host's.
    virtual void drop_files(const QStringList &files) = 0;
    // 12
    virtual void popup_image_menu(TkqAttachmentItem *control, const QString &show_size, int screen_x, int screen_y) = 0;
    // 13
    virtual void open_attachment(const QString &key) = 0;
    // 14: true applies the outs.
    virtual bool edit_link(TkqAttachmentItem *control, QString &text, QString &url, QString &title) = 0;
    // 15: table_text is the markup without "![tbl:" and "]"; true replaces
    // the table with the new text.
    virtual bool edit_table(const QString &table_text, int row, int col, QString &new_table_text) = 0;
    // The keys typed from now on wait for a dialog a queued call opens (a
    // key typed in a table cell opens the table dialog and goes on to it).
    // False when nothing holds them.
    virtual bool hold_keys_for_dialog() { return false; }
    // 16
    virtual bool edit_footnote(TkqAttachmentItem *control, QString &text) = 0;
    // 17
    virtual void popup_link_menu(TkqAttachmentItem *control, int screen_x, int screen_y) = 0;
    // 18: a selected cell range with its text (empty_cell false), or one
    // cell with empty text and empty_cell telling whether the cell is empty.
    virtual void popup_table_menu(TkqTableItemInfo *table, int first_row, int first_col, int last_row, int last_col,
                                  int screen_x, int screen_y, const QString &selected_text, bool empty_cell) = 0;
    // 19
    virtual void popup_footnote_menu(TkqAttachmentItem *control, int screen_x, int screen_y) = 0;
    // 20-23: insert commands of the palette and the AI prompt.
    virtual void show_insert_image() = 0;
    virtual void show_insert_link() = 0;
    virtual void show_insert_table() = 0;
    virtual void show_insert_footnote() = 0;
    // 24
    virtual void popup_aiconfirm_menu(TkqAttachmentItem *control, int screen_x, int screen_y) = 0;
    // 25: the editor refused an action; text is a UI text.
    virtual void show_message(const QString &text) = 0;
    // 26
    virtual void mark_used_ai() = 0;
    // 27: the content changed without typing.
    virtual void do_content_refreshed() = 0;
    // 28: a palette command the host runs.
    virtual void run_command(const QString &feature_id) = 0;
    // 29
    virtual bool ai_items_disabled() = 0;
    // 30
    virtual void press_escape() = 0;
    // 31: also called from the image loading thread. True when picture is
    // set; status (TkqImageStatus) and progress are set in every case.
    virtual bool load_image(const QString &key, const QString &original_name, const QString &show_size, QImage &picture,
                            int &status, int &progress) = 0;
    // 32
    virtual bool get_preview_size(const QString &key, const QString &show_size, int &width, int &height) = 0;
    // 33: false leaves both sizes 0.
    virtual bool get_image_size(const QString &key, int &width, int &height) = 0;
    // 34: true when an attachment was made from the file.
    virtual bool import_image_file(const QString &file_name, QString &key, QString &original_name, int &width,
                                   int &height) = 0;
    // 35: an empty key means nothing is inserted.
    virtual void save_pasted_image(const QImage &picture, int &width, int &height, QString &key) = 0;
    // 36: the local-folder sheet being edited, or null.
    virtual TkqExternalSheet *get_external_sheet() = 0;
};
