/*
 * Lets a test see what an editor reports without a real application around it. The stub gives
 * every callback an empty body or a negative answer, so a derived host overrides just the calls it
 * cares about. The recording host turns reports into short strings in one list, which keeps the
 * order between different kinds of report; a test can call clear() after its set-up and then
 * compare the list. The watched editor replaces three protected steps with a counter and lists and
 * does not call the base versions, so their usual work does not run.
 */
#pragma once
// A host that writes down, in order, what the editor tells it, and an
// editor whose later-filled steps (spelling start, mind-map refresh, AI
// block removal) are watched.

#include "editor/rv_editor.h"

#include <QtCore/QStringList>

// A host that answers nothing and takes every report without a word.
class EditorHostStub : public IkqEditorDelegate
{
public:
    void do_changed(const QString &, int) override {}
    void should_save_pos(int, int) override {}
    void do_selection_changed() override {}
    void get_mindmap_para_ids(TkqStringArray &) override {}
    void show_message(const QString &) override {}
    void do_mouse_move(int, int) override {}
    void do_mouse_up(int, int) override {}
    void do_focus_changed(bool) override {}
    void open_mindmap(TkqMindmapParaList, const QString &) override {}
    void update_mindmap(const QString &, TkqMindmapParaList) override {}
    void remove_mindmap(const QString &) override {}
    void drop_files(const QStringList &) override {}
    void popup_image_menu(TkqAttachmentItem *, const QString &, int, int) override {}
    void open_attachment(const QString &) override {}
    // Answers false and leaves the by-reference texts as the caller passed them.
    bool edit_link(TkqAttachmentItem *, QString &, QString &, QString &) override { return false; }
    bool edit_table(const QString &, int, int, QString &) override { return false; }
    bool edit_footnote(TkqAttachmentItem *, QString &) override { return false; }
    void popup_link_menu(TkqAttachmentItem *, int, int) override {}
    void popup_table_menu(TkqTableItemInfo *, int, int, int, int, int, int, const QString &, bool) override {}
    void popup_footnote_menu(TkqAttachmentItem *, int, int) override {}
    void show_insert_image() override {}
    void show_insert_link() override {}
    void show_insert_table() override {}
    void show_insert_footnote() override {}
    void popup_aiconfirm_menu(TkqAttachmentItem *, int, int) override {}
    void mark_used_ai() override {}
    void do_content_refreshed() override {}
    void run_command(const QString &) override {}
    bool ai_items_disabled() override { return false; }
    void press_escape() override {}
    bool load_image(const QString &, const QString &, const QString &, QImage &, int &status, int &progress) override
    {
        // Both outputs are set even though the call fails, so a caller that reads them after a
        // false result finds a missing image at zero progress and not leftovers.
        status = IMAGE_STATUS_MISSING;
        progress = 0;
        return false;
    }
    bool get_preview_size(const QString &, const QString &, int &, int &) override { return false; }
    bool get_image_size(const QString &, int &, int &) override { return false; }
    bool import_image_file(const QString &, QString &, QString &, int &, int &) override { return false; }
    void save_pasted_image(const QImage &, int &, int &, QString &) override {}
    TkqExternalSheet *get_external_sheet() override { return nullptr; }
};

class EditorEventHost : public EditorHostStub
{
public:
    QStringList events; // "changed <pos>", "pos <pos>", "selection", "message <text>"
    QStringList contents;
    // Input set by a test and handed out by get_mindmap_para_ids(); clear() therefore leaves it
    // alone.
    TkqStringArray mindmap_ids;
    int mindmap_asks = 0;

    void clear()
    {
        events.clear();
        contents.clear();
        mindmap_asks = 0;
    }

    // The text goes to a list of its own, so comparisons of events stay short. The nth "changed"
    // entry belongs to the nth entry of contents, since clear() empties both together.
    void do_changed(const QString &content, int edited_pos) override
    {
        events << QStringLiteral("changed %1").arg(edited_pos);
        contents << content;
    }
    void should_save_pos(int caret_pos, int) override { events << QStringLiteral("pos %1").arg(caret_pos); }
    void do_selection_changed() override { events << QStringLiteral("selection"); }
    void get_mindmap_para_ids(TkqStringArray &para_ids) override
    {
        ++mindmap_asks;
        para_ids = mindmap_ids;
    }
    void show_message(const QString &text) override { events << QStringLiteral("message ") + text; }
};

class WatchedEditor : public TkqRVEditor
{
public:
    using TkqRVEditor::TkqRVEditor;

    int spelling_starts = 0;
    QStringList refreshed_mindmaps;
    QStringList deleted_blocks;

protected:
    void start_spellingcheck() override { ++spelling_starts; }
    // Ids of successive calls run together in one flat list, which shows the ids and their order
    // but not how the calls split them.
    void update_mindmaps(const TkqStringArray &para_ids) override { refreshed_mindmaps << para_ids; }
    void ai_delete(const QString &key) override { deleted_blocks << key; }
};
