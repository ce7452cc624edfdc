// Pictures of the separate sheet window in the light and dark themes,
// written to build/editor_views/screenshots/ for a look: with its menu bar
// shown, and with a notice on its strip.

#include "editor_views/tests/editor_form_fixture.h"

#include "core/messages.h"
#include "ui/menu_bar.h"

#include <QtCore/QDir>
#include <QtWidgets/QMenu>

namespace editor_form_screenshot_test {

using namespace editor_form_fixture;

class EditorFormScreenshots : public EditorFormTest
{
protected:
    static QString folder()
    {
        const QString path = QStringLiteral(NIVRA_EDITOR_VIEWS_OUT_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(path);
        return path;
    }

    // show: puts the bar or the notice up after each theme change.
    void shoot(TEditorForm *form, const QString &name, const std::function<void()> &show)
    {
        for (const char *theme : {"light", "dark"}) {
            colors().set_theme_silently(QString::fromLatin1(theme));
            images().reload_for_theme();
            messages().post_message(MSG_THEME_CHANGED);
            run_events_for(5);
            // The editor takes the theme's colours through a load.
            form->editor_view()->set_sheet(form->sheet());
            run_events_for(5);
            show();
            run_events_for(20);
            const QImage shot = form->grab().toImage();
            EXPECT_TRUE(shot.save(folder() + "/editor_form_" + name + "_" + theme + ".png"));
        }
    }
};

TEST_F(EditorFormScreenshots, BarAndNotice)
{
    library_with({{"A",
                   "# A sample sheet\n"
                   "Plain text with **bold**, *italic* and `code` marks, long enough to wrap at the line "
                   "width that the settings give the editor.\n"
                   "## A list\n"
                   "- First point\n"
                   "- Second point\n"
                   "> A quoted line"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    form->resize(900, 560);
    run_events_for(5);
    shoot(form, "menubar", [form] {
        const QPoint top = form->mapToGlobal(QPoint(200, 10));
        form->mouse_move(top.x(), top.y());
    });
    EXPECT_TRUE(form->menu_bar()->isVisible());
    shoot(form, "notice", [form] { messages().post_message(MSG_SPACE_WARNING); });
    EXPECT_FALSE(form->menu_bar()->isVisible());

    // The Edit and Markup menus as they drop down (refreshed states).
    for (int index : {1, 2}) {
        QMenu *menu = form->menu(index);
        form->refresh_edit_menu();
        form->refresh_markup_menu();
        menu->popup(form->mapToGlobal(QPoint(10, 30)));
        run_events_for(20);
        EXPECT_TRUE(menu->grab().toImage().save(folder() + "/editor_form_menu_" + menu->objectName().mid(5) + ".png"));
        menu->hide();
        run_events_for(5);
    }
}

} // namespace editor_form_screenshot_test
