#pragma once
// A mind-map window owner over the real sheet editor, as the main panel is
// one: the window's operations go to the editor's outline operations, the
// editor's map reports back to the registered window. Tests and the round
// trip benchmark use it.

#include "editor/tests/event_host.h"
#include "library/navi_mgr.h"
#include "mindmap/views/mindmap_form.h"

#include <QtCore/QPointer>

namespace mindmap_editor_owner {

// The main panel's part: forwards the window's operations to the editor and
// the editor's map reports to the window. AI operations answer scripted
// values.
class EditorOwner : public IkqMindmapFormDelegate, public EditorHostStub
{
public:
    TkqRVEditor *editor = nullptr;
    QPointer<TMindmapForm> form;
    int opened = 0;

    void mindmap_form_select_para(const QString &id, int no) override { editor->select_para(no, id); }
    void mindmap_form_toggle_fold(const QString &id, int no) override { editor->switch_fold_para(no, id); }
    void mindmap_form_update_para(const QString &id, int no, const QString &text) override
    {
        editor->update_para(no, id, text);
    }
    void mindmap_form_get_undo_state(bool &u, bool &r) override
    {
        u = editor->undo_lists().count(RtUndoListKind::undo) > 0;
        r = editor->undo_lists().count(RtUndoListKind::redo) > 0;
    }
    void mindmap_form_undo() override { editor->Undo(); }
    void mindmap_form_redo() override { editor->Redo(); }
    void mindmap_form_insert_topic(const QString &id, int no, const QString &text, bool flag) override
    {
        editor->insert_topic(no, id, flag, text);
    }
    void mindmap_form_insert_subtopic(const QString &id, int no, const QString &text) override
    {
        editor->insert_subtopic(no, id, text);
    }
    void mindmap_form_delete_para(const QString &id, int no) override { editor->delete_para(no, id); }
    void mindmap_form_move_para_parent(const QString &id, int no, const QString &t, int tn, const QString &l,
                                       int ln) override
    {
        editor->move_para_parent(no, id, tn, t, ln, l);
    }
    void mindmap_form_move_para_above(const QString &id, int no, const QString &t, int tn, const QString &l,
                                      int ln) override
    {
        editor->move_para_above(no, id, tn, t, ln, l);
    }
    void mindmap_form_move_para_below(const QString &id, int no, const QString &t, int tn, const QString &l,
                                      int ln) override
    {
        editor->move_para_below(no, id, tn, t, ln, l);
    }
    int mindmap_form_ai_gen_article(const QString &, int) override { return -1; }
    int mindmap_form_ai_ext_node(const QString &, int, const QString &, int) override { return 0; }
    void mindmap_form_ai_keep(const QString &) override {}
    void mindmap_form_ai_discard(const QString &) override {}

    // ---- The editor's reports ----
    void get_mindmap_para_ids(TkqStringArray &ids) override { ids = navi_mgr().get_mindmap_paras(); }
    void open_mindmap(TkqMindmapParaList paras, const QString &open_para) override
    {
        ++opened;
        const QString first = paras.empty() ? QString() : paras.front()->para_id;
        IkqMindmapForm *window = navi_mgr().get_mindmap_form(first);
        if (!window) {
            // The program's fonts and no pictures (no attachment store).
            TkqMindmapEnvironment env;
            env.font_name = [] { return QStringLiteral("Lora"); };
            env.preview_file = [](const QString &) { return QString(); };
            auto *created = new TMindmapForm(env);
            created->set_delegate(this);
            created->resize(900, 600);
            created->init_with_mindmap(std::move(paras));
            form = created;
            window = created;
        }
        window->set_open_para(open_para);
        window->show_form();
    }
    void update_mindmap(const QString &para_id, TkqMindmapParaList paras) override
    {
        if (IkqMindmapForm *window = navi_mgr().get_mindmap_form(para_id))
            window->refresh_mindmap(std::move(paras));
    }
    void remove_mindmap(const QString &para_id) override
    {
        if (IkqMindmapForm *window = navi_mgr().get_mindmap_form(para_id))
            window->form()->close();
    }
};

} // namespace mindmap_editor_owner
