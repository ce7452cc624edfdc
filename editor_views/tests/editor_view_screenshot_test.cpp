// Pictures of the main window's editor view in the light and dark themes,
// written to build/editor_views/screenshots/ for a look: a loaded sheet,
// the empty pane with its "New Sheet" button, and several sheets selected.

#include "editor_view_fixture.h"

#include <QtCore/QDir>

namespace editor_view_screenshot_test {

QString editor_view_shot_folder()
{
    const QString folder = QStringLiteral(NIVRA_EDITOR_VIEWS_OUT_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

class EditorViewScreenshots : public EditorViewTest
{
protected:
    void shoot(const QString &name)
    {
        for (const char *theme : {"light", "dark"}) {
            colors().set_theme_silently(QString::fromLatin1(theme));
            images().reload_for_theme();
            view->theme_changed();
            // The theme's colours go to the editor through a load, as when
            // the host relays a theme change and then shows the sheet again.
            view->selected_sheets();
            const QImage shot = host.grab().toImage();
            EXPECT_TRUE(shot.save(editor_view_shot_folder() + "/editor_view_" + name + "_" + theme + ".png"));
        }
        colors().set_theme_silently("light");
        images().reload_for_theme();
        view->theme_changed();
    }
};

TEST_F(EditorViewScreenshots, Pane)
{
    folder_library();
    put_sheet("a",
              "F",
              1,
              "# A sample sheet\n"
              "Plain text with **bold**, *italic* and `code` marks, long enough to wrap at the line width "
              "that the settings give the editor.\n"
              "## A list\n"
              "- First point\n"
              "- Second point\n"
              "  - A point below it\n"
              "> A quoted line\n"
              "1. One\n"
              "2. Two\n");
    put_sheet("b", "F", 2, "Second sheet");
    load_tree();
    open({"F"});
    host.resize(1300, 640);
    make_view(true);

    sheets().set_cur_selected_sheets({"a"}, true);
    shoot("sheet");
    sheets().set_cur_selected_sheets({}, true);
    shoot("no_sheet");
    sheets().set_cur_selected_sheets({"a", "b"}, true);
    shoot("multiple");
}

} // namespace editor_view_screenshot_test
