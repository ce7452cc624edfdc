#pragma once
// The floating editor in which the text of one map node is edited in place.
// One editor exists for the program's life. Its paragraph prefix (heading
// marks, list marker, quote) is kept aside while editing and put back on
// commit, so the sheet line keeps its kind.

#include "mindmap/views/mindmap_panel_delegate.h"
#include "ui/base_form.h"

class TkqRVSingleLineEditor;

class TEditMindmapNodeForm : public TkqBaseForm
{
public:
    TEditMindmapNodeForm(QWidget *owner, QWidget *parent_form);
    ~TEditMindmapNodeForm() override;

    IkqEditMindmapNodeFormDelegate *delegate() const { return m_delegate; }
    void set_delegate(IkqEditMindmapNodeFormDelegate *value) { m_delegate = value; }
    // Loads the node's text (its prefix split off) at fontsize points before
    // scaling; sel_all selects it all, else the caret goes to its end.
    void set_node(const TkqMindmapNodeRec *node, int fontsize, bool sel_all);
    // Reports prefix + field text to the delegate (even unchanged) and hides.
    void commit();
    // Hides; cancel: the delegate hears edit_mindmap_node_form_cancelled.
    void close_editor(bool cancel);

    TkqRVSingleLineEditor *editor() const { return m_editor; }
    QString para_id() const { return m_para_id; }
    int item_no() const { return m_item_no; }
    QString para_flag() const { return m_para_flag; }

protected:
    void do_init() override;
    void do_theme_changed() override;
    bool do_create_params() override { return false; }
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void place_field();
    void field_key(QKeyEvent *event, bool *handled);

    IkqEditMindmapNodeFormDelegate *m_delegate = nullptr;
    QString m_para_id;
    int m_item_no = -1;
    // A node is loaded (the root's item_no is -1 too).
    bool m_loaded = false;
    TkqRVSingleLineEditor *m_editor = nullptr;
    bool m_keydone = false;
    QString m_para_flag;
    int m_cur_fontsize = 10;
};

// The single editor, made on first use.
TEditMindmapNodeForm *edit_mindmap_node_form();
// Puts the editor into the view's node-editor hooks (done by the mind-map
// window; more calls change nothing).
void install_mindmap_node_editor();
