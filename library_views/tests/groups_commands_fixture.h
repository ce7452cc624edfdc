#pragma once
// The folder tree's commands over a real keyed library: the tree rebuilds
// on the hub's folder messages as the main window has it do, message boxes
// are answered and recorded, and the commands' dialogs are answered by the
// test.

#include "library_views/groups_dialogs.h"
#include "library_views/tests/groups_view_fixture.h"

#include "core/lang_res.h"
#include "core/msg_box.h"
#include "library/external_folders.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "library_views/edit_group_form.h"
#include "testing/hub_recorder.h"

#include <memory>

class GroupsCommandsTest : public GroupsViewTest
{
protected:
    void SetUp() override
    {
        GroupsViewTest::SetUp();
        m_rebuilder = std::make_unique<HubRecorder>(HubRecorder::kRegisterWithHub);
        m_rebuilder->set_on_message([this](const TkqMessageEvent &m) {
            if (m.msg() == MSG_GROUPS_CHANGED)
                view->reload_groups(m.wparam() == 0);
            else if (m.msg() == MSG_EXTERNAL_FOLDERS_CHANGED)
                view->reload_external_folders();
        });
        set_msg_box_handler([this](const TkqMsgBoxRequest &request, bool &) {
            boxes << request.prompt;
            box_captions << request.caption;
            return box_answer;
        });
    }
    void TearDown() override
    {
        free_edit_group_form();
        set_msg_box_handler(nullptr);
        reset_groups_view_dialogs();
        m_rebuilder.reset();
        // The dialog flag is process-wide: it must be down before the
        // delayed calls go with the fixture.
        TkqBaseView::end_showing_dlg();
        EXPECT_TRUE(run_events_until([] { return !TkqBaseView::is_showing_dlg(); }, 5000));
        GroupsViewTest::TearDown();
    }

    // The targets as the selection.
    void select(const QStringList &keys) { TkqGroupsViewTestAccess::select(*view, keys); }

    // Runs the loop until the model and the lists are idle and the queued
    // continuations ran.
    void finish()
    {
        ASSERT_TRUE(settle());
        run_queued_calls();
        ASSERT_TRUE(settle());
        paint();
    }

    static QString parent_of(const QString &guid)
    {
        return db_value("SELECT parent_folder FROM groups WHERE guid = ?", {guid});
    }

    QStringList boxes;
    QStringList box_captions;
    int box_answer = MR_OK;

private:
    std::unique_ptr<HubRecorder> m_rebuilder;
};
