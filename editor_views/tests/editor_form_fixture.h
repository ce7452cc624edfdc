/*
 * Gives a test working sheet windows whose outside effects end up in lists. SetUp installs a shell
 * that hands TEditorForm windows to the navigation manager, and handlers that append to boxes,
 * revealed and opened. A test calls library_with first, then open_window, which returns once the
 * sheet and its editor have loaded. The lists are not emptied between steps, so a test that checks
 * several in turn clears them itself. TearDown deletes the windows before it removes the shell and
 * the handlers, which point into the fixture.
 */
#pragma once
// Separate sheet windows opened through the real navigation manager over a
// real keyed library and the real sheet list, with the desktop's boxes, file
// manager and browser recorded.

#include "core/file_reveal.h"
#include "core/msg_box.h"
#include "core/tests/event_loop_wait.h"
#include "core/url_opener.h"
#include "editor/rv_editor.h"
#include "editor_views/editor_form.h"
#include "editor_views/editor_view.h"
#include "library/navi_mgr.h"
#include "library/tests/sheet_list_fixture.h"
#include "testing/fake_navi_shell.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace editor_form_fixture {

class FormShell : public FakeNaviShell
{
public:
    IkqEditorForm *create_editor_form() override { return new TEditorForm(); }
};

class EditorFormTest : public SheetListTest
{
protected:
    void SetUp() override
    {
        SheetListTest::SetUp();
        init_option();
        register_image_resources();
        shell.main = &main;
        navi_mgr().set_shell(&shell);
        main.resize(400, 300);
        main.show();
        // The windows read their time from clock_ms, so it stands still until a test changes it.
        set_editor_form_clock([this] { return clock_ms; });
        set_msg_box_handler([this](const TkqMsgBoxRequest &r, bool &) {
            boxes << r.caption + "|" + r.prompt;
            return 1;
        });
        set_file_reveal_handler([this](const QString &path) { revealed << path; });
        set_url_opener([this](const QUrl &url) {
            opened << url.toString();
            return true;
        });
    }
    void TearDown() override
    {
        // An open form that isn't a TEditorForm gives null from the cast, and deleting null does
        // nothing.
        for (const QString &guid : navi_mgr().get_editor_form_guids())
            delete dynamic_cast<TEditorForm *>(navi_mgr().get_editor_form(guid));
        // Carries out pending deleteLater calls now, while the shell and the recorders are still
        // in place.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        navi_mgr().set_shell(nullptr);
        set_editor_form_clock({});
        set_msg_box_handler({});
        set_file_reveal_handler({});
        set_url_opener({});
        set_editor_form_file_dialog_runner({});
        colors().set_theme_silently("light");
        SheetListTest::TearDown();
    }

    // Folder F with the sheets (guid, text), listed; folder G with one
    // stored sheet "G1" that is not listed.
    void library_with(const QList<QPair<QString, QString>> &sheets_in_f)
    {
        add_folder("0", "", 0);
        add_folder("1", "", 0);
        add_folder("F", "", 0, 1, "Folder");
        add_folder("G", "", 0, 2, "Other");
        int rank = 0;
        // Ranks start at 1 and follow the order of the argument.
        for (const auto &[guid, text] : sheets_in_f)
            put_sheet(guid, "F", ++rank, text);
        put_sheet("G1", "G", 1, "# Stored\n\nnot listed");
        load_tree();
        open({"F"});
    }

    // Opens the sheet's window as the library does and waits for its load.
    TEditorForm *open_window(const QString &guid)
    {
        navi_mgr().open_sheets_in_window({guid}, 600);
        auto *form = dynamic_cast<TEditorForm *>(navi_mgr().get_editor_form(guid));
        if (!form)
            return nullptr;
        form->open_bar_menu = [this](int index) { bar_menus << index; };
        // A window without a sheet counts as ready once loaded, so an unknown guid returns a form
        // instead of waiting for an editor that loads nothing.
        run_events_until(
            [form] { return form->loaded() && (!form->sheet() || !form->editor_view()->editor_loading()); });
        run_events_for(5);
        return form;
    }

    static void activate(QWidget *window)
    {
        QApplication::setActiveWindow(window);
        run_events_for(5);
    }

    QWidget main;
    FormShell shell;
    qint64 clock_ms = 1'000'000;
    QStringList boxes;
    QStringList revealed;
    QStringList opened;
    QList<int> bar_menus;
};

} // namespace editor_form_fixture
