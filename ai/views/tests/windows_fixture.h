#pragma once
// The palette and the prompt on the assistant's real tables, with the
// picture resources, the kit's clock in the test's hand, a temporary
// library, and recording delegates.

#include "ai/ai.h"
#include "ai/views/ai_form.h"
#include "ai/views/ai_views_start.h"
#include "ai/views/insight_form.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "editor/tests/event_host.h"
#include "library/database.h"
#include "testing/temp_data_dir.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_timer.h"

#include <QtCore/QStringList>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <memory>

// GoogleTest finds this overload through the argument's type and would otherwise print a QString
// as a container of characters. It has to be visible wherever such values are compared.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
// The list a, b prints as [a | b]. An empty list and a list holding one empty string both print as
// [].
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

class RecordingPaletteOwner : public IkqInsightFormDelegate
{
public:
    void insightform_done(const QString &command) override { done.append(command); }
    bool ai_items_disabled() override { return chat_waits; }
    QStringList done;
    // A test flips this to switch the answer of ai_items_disabled().
    bool chat_waits = false;
};

class RecordingPromptOwner : public IkqAIFormDelegate
{
public:
    void insert_command(const QString &command, const QString &prior_key) override
    {
        // Fields are joined by single spaces, so an empty prior_key leaves a trailing space that
        // expected strings must include.
        calls.append(QStringLiteral("command ") + command + QStringLiteral(" ") + prior_key);
    }
    void send_prompt(const QString &text, const QString &ai_type, const QString &prior_key) override
    {
        // The text goes last because it may contain spaces itself.
        calls.append(QStringLiteral("prompt ") + ai_type + QStringLiteral(" ") + prior_key + QStringLiteral(" ") +
                     text);
    }
    QStringList calls;
};

// A signed-in user who accepted the AI user agreement.
class AcceptedUser final : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString user_id() const override { return QStringLiteral("user-1"); }
    bool ai_privacy_shown() const override { return true; }
};

// Runs the editor's palette commands the way the main panel does.
class PaletteEditorHost final : public EditorHostStub
{
public:
    void run_command(const QString &feature_id) override
    {
        commands.append(feature_id);
        // Without an editor only the command is recorded, so keys can be shorter than commands.
        if (editor)
            keys.append(editor->ai_commit_ai(feature_id, QStringLiteral("editor")));
    }
    TkqRVEditor *editor = nullptr;
    QStringList commands;
    QStringList keys;
};

class AIWindowsFixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        // A failure here skips the test body, but TearDown still runs, with clock still null.
        ASSERT_TRUE(db().working());
        register_image_resources();
        colors().set_theme_silently(QStringLiteral("light"));
        clock = std::make_unique<TkqTestClock>();
        set_user_mgr(&user);
        start_ai_views();
    }
    void TearDown() override
    {
        finalize_ai_views();
        set_user_mgr(nullptr);
        // Lets events left over from the finalized views run while the test clock still exists.
        run_events_for(10);
        clock.reset();
        colors().set_theme_silently(QStringLiteral("light"));
        free_option();
        free_db();
    }

    // Declared first, so it is built before SetUp and destroyed last, after TearDown has released
    // the database.
    TempDataDir data_dir;
    std::unique_ptr<TkqTestClock> clock;
    AcceptedUser user;
};
