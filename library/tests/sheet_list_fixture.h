#pragma once
// The folder tree and the sheet list on a real library, driven the way the
// library pane drives them: it opens the selected tree nodes when the tree
// changes and selects what a list reload asks for.

#include "core/delay.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/sheets.h"
#include "library/tags.h"
#include "library/tests/library_fixture.h"
#include "testing/hub_recorder.h"

#include <QtCore/QCoreApplication>

// Stands in for the library pane.
class LibraryPane : public HubRecorder
{
public:
    LibraryPane()
    {
        set_on_message([this](const TkqMessageEvent &message) { react(message); });
    }

    // Sheet selections the pane made after reloads.
    QList<TkqStringArray> selections;

    static TkqStringArray selected_tree_nodes()
    {
        TkqStringArray keys;
        QList<TkqGroup *> pending = groups().get_groups();
        while (!pending.isEmpty()) {
            TkqGroup *node = pending.takeFirst();
            if (node->selected())
                keys.append(node->guid());
            if (node->children())
                pending = *node->children() + pending;
        }
        return keys;
    }

private:
    void react(const TkqMessageEvent &message)
    {
        if (message.msg() == MSG_GROUPS_CHANGED && message.wparam() == 0) {
            sheets().open_groups(selected_tree_nodes(), false);
        } else if (message.msg() == MSG_SHEETS_RELOAD && message.userinfo()) {
            const TkqStringArray select =
                message.userinfo()->value(QStringLiteral("select")).split(QLatin1Char(','), Qt::SkipEmptyParts);
            selections.append(select);
            sheets().set_cur_selected_sheets(select, false);
        }
    }
};

class SignedInUser : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
};

class SheetListTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        messages().add_observer(&m_pane);
    }

    void TearDown() override
    {
        EXPECT_TRUE(settle());
        finalize_sheets();
        finalize_groups();
        finalize_tags();
        finalize_navi_mgr();
        free_option();
        set_user_mgr(nullptr);
        messages().remove_observer(&m_pane);
        TkqMessages::destroy_instance();
        TkqDelay::destroy_instance();
        LibraryTest::TearDown();
    }

    // Runs the loop until no load or list worker runs and nothing they
    // queued is left.
    static bool settle()
    {
        auto idle = [] { return !sheets().busy() && !groups().loading_groups(); };
        for (int round = 0; round < 20; ++round) {
            if (!run_events_until(idle))
                return false;
            QCoreApplication::sendPostedEvents();
            if (idle()) {
                run_events_for(5);
                if (idle())
                    return true;
            }
        }
        return false;
    }

    // A sheet row: times are Unix seconds; the text is ready.
    static void put_sheet(const QString &guid, const QString &folder, int rank, const QString &content,
                          qint64 create_time = 1000, qint64 update_time = 2000, bool pin = false, bool fav = false)
    {
        exec("INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, need_sync, need_sync_content, "
             "version, version_content, content, create_time, update_time, fav, pin, used_ai, pos, scroll_pos) VALUES "
             "(?, ?, ?, ?, ?, 0, 0, 1, 1, ?, ?, ?, ?, ?, 0, 0, 0)",
             {guid,
              folder,
              folder,
              QString::number(rank),
              QString::number(rank),
              content,
              QString::number(create_time),
              QString::number(update_time),
              fav ? "1" : "0",
              pin ? "1" : "0"});
    }

    // Loads the tree as the pane does at start.
    static void load_tree()
    {
        groups().reload_groups(false);
        ASSERT_TRUE(settle());
    }

    // The user clicks a node: the tree selects it and the list opens it.
    static void open(const TkqStringArray &nodes)
    {
        groups().deselect_all_groups();
        for (const QString &key : nodes) {
            if (TkqGroup *node = groups().get_group_by_guid(key))
                node->set_selected(true);
        }
        sheets().open_groups(nodes, true);
        ASSERT_TRUE(settle());
    }

    static TkqStringArray listed()
    {
        TkqStringArray guids;
        sheets().get_sheet_guid_list(guids);
        return guids;
    }

    // The last list reload's payload.
    TkqDict last_reload() const
    {
        const QList<TkqDict> reloads = m_pane.payloads(MSG_SHEETS_RELOAD);
        return reloads.isEmpty() ? TkqDict() : reloads.last();
    }

    LibraryPane m_pane;
};
