#pragma once
// The modal revision-history dialog of one sheet: the stored versions under
// a first row for the current text, the chosen one in a read-only preview,
// and two restores (into the sheet, or as a new sheet). The dialog changes
// no data: the caller reads the modal result (OK: into the sheet, Yes: as a
// new sheet) and restore_content. The records are copies read when
// set_sheet runs; the dialog keeps no link to the sheet.
//
// register_sheet_history_form puts the dialog behind open_sheet_history and
// open_sheet_history_for_restore.

#include "editor/editor_delegate.h"
#include "library/sheet.h"
#include "ui/base_form.h"
#include "ui/themed_controls.h"

#include <QtCore/QList>

#include <memory>

class QLabel;
class TkqButton;
class TkqRVEditor;
class TkqRVEScrollBar;

// The texts of one row: title (local "yyyy-MM-dd HH:mm", or "Current
// Version"), detail (count, protected mark, source) and tool tip.
QString sheet_history_row_title(const TkqSheetHistory &rec);
QString sheet_history_row_detail(const TkqSheetHistory &rec);
QString sheet_history_row_tip(const TkqSheetHistory &rec);
// Where the help link leads: the web origin and the page's path.
QString sheet_history_help_url();

// The version list: owner-drawn 70 px rows, each row holding its record.
class TkqSheetHistoryListView : public TkqListView
{
public:
    TkqSheetHistoryListView(QWidget *owner, QWidget *form, QWidget *parent_ctrl);
    ~TkqSheetHistoryListView() override;

    void set_records(const QList<PTkqSheetHistory> &records);
    const QList<PTkqSheetHistory> &records() const { return m_records; }
    // Null for an index out of range.
    PTkqSheetHistory record(int row) const;
    int row_height() const;
    void update_ppi();

private:
    QList<PTkqSheetHistory> m_records;
};

class TSheetHistoryForm : public TkqBaseForm, public IkqEditorDelegate
{
public:
    TSheetHistoryForm(QWidget *owner, QWidget *parent_form);
    ~TSheetHistoryForm() override;

    void set_sheet(const QString &guid, const QString &history_guid, bool preview_only);
    QString restore_content() const { return m_restore_content; }

    TkqSheetHistoryListView *list_view() const { return m_lv_history; }
    QLabel *no_history_label() const { return m_lbl_no_history; }
    QLabel *tip_link_label() const { return m_lbl_tiplink; }
    TkqRVEditor *editor() const { return m_editor; }
    TkqRVEScrollBar *editor_scrollbar() const { return m_editor_scrollbar; }
    TkqButton *restore_to_sheet_button() const { return m_btn_restore_to_sheet; }
    TkqButton *restore_to_new_button() const { return m_btn_restore_to_new; }
    void restore_to_sheet_clicked();
    void restore_to_new_clicked();

    // ---- IkqEditorDelegate: only the two picture calls work ----
    void do_mouse_move(int, int) override {}
    void do_mouse_up(int, int) override {}
    void do_changed(const QString &, int) override {}
    void should_save_pos(int, int) override {}
    void do_selection_changed() override {}
    void do_focus_changed(bool) override {}
    void open_mindmap(TkqMindmapParaList, const QString &) override {}
    void get_mindmap_para_ids(TkqStringArray &para_ids) override { para_ids.clear(); }
    void update_mindmap(const QString &, TkqMindmapParaList) override {}
    void remove_mindmap(const QString &) override {}
    void drop_files(const QStringList &) override {}
    void popup_image_menu(TkqAttachmentItem *, const QString &, int, int) override {}
    void open_attachment(const QString &) override {}
    bool edit_link(TkqAttachmentItem *, QString &text, QString &url, QString &title) override;
    bool edit_table(const QString &, int, int, QString &new_table_text) override;
    bool edit_footnote(TkqAttachmentItem *, QString &text) override;
    void popup_link_menu(TkqAttachmentItem *, int, int) override {}
    void popup_table_menu(TkqTableItemInfo *, int, int, int, int, int, int, const QString &, bool) override {}
    void popup_footnote_menu(TkqAttachmentItem *, int, int) override {}
    void show_insert_image() override {}
    void show_insert_link() override {}
    void show_insert_table() override {}
    void show_insert_footnote() override {}
    void popup_aiconfirm_menu(TkqAttachmentItem *, int, int) override {}
    void show_message(const QString &) override {}
    void mark_used_ai() override {}
    void do_content_refreshed() override {}
    void run_command(const QString &) override {}
    bool ai_items_disabled() override { return false; }
    void press_escape() override {}
    bool load_image(const QString &key, const QString &original_name, const QString &show_size, QImage &picture,
                    int &status, int &progress) override;
    bool get_preview_size(const QString &, const QString &, int &, int &) override { return false; }
    bool get_image_size(const QString &key, int &width, int &height) override;
    bool import_image_file(const QString &, QString &key, QString &original_name, int &width, int &height) override;
    void save_pasted_image(const QImage &, int &width, int &height, QString &key) override;
    TkqExternalSheet *get_external_sheet() override { return nullptr; }

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void on_history_sel();
    void load_preview(const QString &content);
    void update_buttons();
    void check_scrollbar_at(int global_x);
    bool confirm(const QString &text_key, const QString &caption_key);
    // After the confirmation: the selected version's text and the result.
    void restore_selected(const QString &text_key, const QString &caption_key, int result);

    QLabel *m_lbl_tip = nullptr;
    QLabel *m_lbl_tip2 = nullptr;
    QLabel *m_lbl_tiplink = nullptr;
    QLabel *m_lbl_tip3 = nullptr;
    TkqSheetHistoryListView *m_lv_history = nullptr;
    QLabel *m_lbl_no_history = nullptr;
    TkqRVEditor *m_editor = nullptr;
    TkqRVEScrollBar *m_editor_scrollbar = nullptr;
    TkqButton *m_btn_restore_to_sheet = nullptr;
    TkqButton *m_btn_restore_to_new = nullptr;
    QString m_restore_content;
    // The editor holds its delegate by shared pointer; this one forwards to
    // the dialog while it lives.
    std::shared_ptr<IkqEditorDelegate> m_editor_delegate;
    // Counts queued preview loads, so only the newest selection's runs.
    int m_preview_generation = 0;
};

// Opens the dialog behind open_sheet_history; a restore chosen there goes to
// the handler (result MR_OK or MR_YES, the content). No handler: the
// result is ignored.
using TkqSheetHistoryRestoreHandler =
    std::function<void(const QString &sheet_guid, int modal_result, const QString &content)>;
void register_sheet_history_form(TkqSheetHistoryRestoreHandler on_restore = {});
