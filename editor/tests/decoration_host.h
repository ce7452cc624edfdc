/*
 * Tests built on this act on an 800 by 600 editor and then read back what it reported, because the
 * host appends each callback it gets to a list. SetUp makes a fresh editor and host for each test,
 * and load puts in a text, scrolls to the top and refreshes the records. The small lookups turn a
 * paragraph number into an item, a height in the client area or a bullet record. TearDown puts
 * back the theme and options, which are shared by the whole process.
 */
#pragma once
// An editor shown offscreen on a host that writes down what the margin
// decorations and the mouse tell it.

#include "editor_fixture.h"
#include "event_host.h"

#include "core/options.h"

#include <QtCore/QCoreApplication>

class DecorationHost : public EditorEventHost
{
public:
    QList<QPoint> mouse_moves;      // screen points
    QList<QPoint> mouse_ups;        // client points
    QList<QStringList> opened_maps; // the texts of each map's paragraphs
    struct TableMenu {
        int row, col, last_row, last_col;
        bool empty;
    };
    QList<TableMenu> table_menus;
    QList<QPair<int, int>> table_edits; // row, column
    QList<bool> focus_changes;

    void do_mouse_move(int x, int y) override { mouse_moves << QPoint(x, y); }
    void do_mouse_up(int x, int y) override { mouse_ups << QPoint(x, y); }
    // Copies the texts out, so a test can compare plain strings after the call.
    void open_mindmap(TkqMindmapParaList paras, const QString &) override
    {
        QStringList texts;
        for (const auto &p : paras)
            texts << p->text;
        opened_maps << texts;
    }
    void popup_table_menu(TkqTableItemInfo *, int row, int col, int last_row, int last_col, int, int, const QString &,
                          bool empty) override
    {
        table_menus << TableMenu{row, col, last_row, last_col, empty};
    }
    // Notes the cell and returns false, leaving the text argument as it was.
    bool edit_table(const QString &, int row, int col, QString &) override
    {
        table_edits << qMakePair(row, col);
        return false;
    }
    void do_focus_changed(bool focused) override { focus_changes << focused; }
};

class DecorationTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        editor = std::make_unique<TkqRVEditor>(nullptr);
        editor->resize(800, 600);
        editor->theme_changed();
        host = std::make_shared<DecorationHost>();
        editor->set_delegate(host);
        editor->show();
    }
    void TearDown() override
    {
        // The editor goes first, so it is no longer there when the palette and options it reads
        // are reset.
        editor.reset();
        QCoreApplication::processEvents();
        colors().set_theme_silently(QStringLiteral("light"));
        free_option();
    }

    void load(const QString &text)
    {
        editor->load_content(text);
        editor->set_vscroll_pos(0);
        editor->refresh_editor();
    }
    // The first item of paragraph p.
    int para(int p) const { return editor->document().para_first_item(p); }
    // Document height less the scroll position: negative once the paragraph's first line lies
    // above the view.
    int client_top(int p) const { return editor->document().line_rect(p, 0).top() - editor->vscroll_pos(); }
    // Null when the paragraph has no record, as for plain text or a folded child. The pointer
    // leads into the editor's own records, so look it up again after anything that rebuilds them.
    const TkqBulletRec *bullet_of(int p) const
    {
        for (const TkqBulletRec &b : editor->bullets())
            if (b.item_no == para(p))
                return &b;
        return nullptr;
    }

    std::unique_ptr<TkqRVEditor> editor;
    std::shared_ptr<DecorationHost> host;
};
