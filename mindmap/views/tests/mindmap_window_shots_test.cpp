// Screenshots of the mind-map window for a person to look at, in Light and
// Dark: the window with its bar and the Edit menu open, the style picker,
// and the node editor over a node, into build/mindmap/window/.

#include "core/messages.h"
#include "core/tests/event_loop_wait.h"
#include "mindmap/views/mindmap_form.h"
#include "mindmap/views/mindmap_node_editor.h"
#include "mindmap/views/tests/mindmap_views_fixture.h"
#include "ui/images.h"
#include "ui/kit_timer.h"
#include "ui/menu_bar.h"
#include "ui/menus.h"

#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

namespace mindmap_window_shots_test {

using namespace mindmap_views_fixture;

QString shots_folder()
{
    const QString folder = QStringLiteral(MINDMAP_OUT_DIR) + QStringLiteral("/window");
    QDir().mkpath(folder);
    return folder;
}

TEST(MindmapWindowShots, BarMenuPickerAndNodeEditor)
{
    TkqTestClock clock;
    load_fonts_once();
    for (const char *theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        colors().set_theme_silently(QString::fromLatin1(theme));
        menu_utils().theme_changed();
        images().reload_for_theme();
        // As a theme switch tells every window, the kept pop-ups among them.
        messages().post_message(MSG_THEME_CHANGED);
        ASSERT_TRUE(run_queued_calls());
        auto *form = new TMindmapForm(plain_env());
        form->init_with_mindmap(make_section(fixture_paras()));
        form->resize(1000, 640);
        form->show_form();
        QApplication::setActiveWindow(form);
        form->theme_changed();
        form->mindmap_panel()->reset_scale();
        // Beans selected (its fold item says Unfold).
        TkqMindmapPanel *panel = form->mindmap_panel();
        (void)panel->render(1);
        const PTkqMindmapNodeRec beans = node_named(panel->mindmap(), QStringLiteral("Beans"));
        ASSERT_TRUE(beans);
        const QPointF at =
            panel->to_view(beans->rect.X + beans->rect.Width / 2, beans->rect.Y + beans->rect.Height / 2);
        QTest::mouseClick(panel, Qt::LeftButton, {}, at.toPoint());
        clock.advance(500);

        // The bar shown and the Edit menu open under its button.
        form->menu_bar()->show_me_immediatelly();
        form->resize(1000, 640);
        QApplication::processEvents();
        QImage shot = form->grab().toImage();
        QToolButton *edit = form->menu_bar()->buttons().value(1);
        ASSERT_TRUE(edit);
        QMenu *menu = form->menu_edit();
        menu->popup(form->mapToGlobal(edit->mapTo(form, QPoint(0, edit->height()))));
        QApplication::processEvents();
        const QImage menu_image = menu->grab().toImage();
        menu->hide();
        {
            QPainter p(&shot);
            p.drawImage(edit->mapTo(form, QPoint(0, edit->height())), menu_image);
        }
        EXPECT_TRUE(shot.save(shots_folder() + QStringLiteral("/window_menu_%1.png").arg(theme)));

        // The style picker, shown beside a copy of the window's corner.
        form->mindmap_panel_select_style();
        TMindmapSelectStyleForm *picker = select_style_form();
        ASSERT_TRUE(picker->isVisible());
        QApplication::processEvents();
        EXPECT_TRUE(picker->grab().toImage().save(shots_folder() + QStringLiteral("/picker_%1.png").arg(theme)));
        picker->cancel();

        // The node editor over Tomatoes, with its text selected.
        const PTkqMindmapNodeRec tomatoes = node_named(panel->mindmap(), QStringLiteral("Tomatoes"));
        panel->edit_node(tomatoes->para_id);
        TEditMindmapNodeForm *editor = edit_mindmap_node_form();
        ASSERT_TRUE(editor->isVisible());
        QApplication::setActiveWindow(editor);
        QApplication::processEvents();
        QImage over = form->grab().toImage();
        {
            QPainter p(&over);
            p.drawImage(form->mapFromGlobal(editor->pos()), editor->grab().toImage());
        }
        EXPECT_TRUE(over.save(shots_folder() + QStringLiteral("/node_editor_%1.png").arg(theme)));
        editor->close_editor(true);

        form->set_force_close(true);
        form->close();
        delete form;
    }
    colors().set_theme_silently(QStringLiteral("light"));
    menu_utils().theme_changed();
    images().reload_for_theme();
}

} // namespace mindmap_window_shots_test
