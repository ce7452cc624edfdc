#pragma once
// A fixture with an editor on a recording host, shown and focused so that
// key events reach it, its undo clock in the test's hand, and sheets read
// and written with the caret and selection marks of marked_text.h.

#include "editor_fixture.h"
#include "event_host.h"
#include "marked_text.h"

#include "core/options.h"

#include <QtCore/QCoreApplication>

template <class Editor>
class HostedEditorTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        editor = std::make_unique<Editor>(nullptr);
        editor->resize(800, 600);
        editor->theme_changed();
        host = std::make_shared<EditorEventHost>();
        editor->set_delegate(host);
        editor->undo_lists().set_clock([this] { return clock_ms; });
        editor->show();
        editor->setFocus();
    }
    void TearDown() override
    {
        editor.reset();
        QCoreApplication::processEvents();
        free_option();
    }

    void load(const QString &marked)
    {
        marked_text::load(*editor, marked);
        editor->refresh_editor_ai();
        host->clear();
    }
    QString now() { return marked_text::read(*editor); }
    static QString plain(QString marked)
    {
        return marked.remove(marked_text::CARET).remove(marked_text::SEL_START).remove(marked_text::SEL_END);
    }

    qint64 clock_ms = 1000000;
    std::unique_ptr<Editor> editor;
    std::shared_ptr<EditorEventHost> host;
};
