// Screenshots of the view for a person to look at: the fixture in the five
// styles, and hover, selection and a drag, in Light and Dark, into
// build/mindmap/views/.
#include "mindmap/views/tests/mindmap_views_fixture.h"

#include "ui/kit_timer.h"

#include <QtTest/QTest>

namespace mindmap_screenshots_test {

using namespace mindmap_views_fixture;

// QImage::save() does not create folders, so the folder is made here. mkpath() also creates
// missing parents and succeeds if the folder is already there.
QString shot_folder()
{
    const QString folder = QStringLiteral(MINDMAP_OUT_DIR) + QStringLiteral("/views");
    QDir().mkpath(folder);
    return folder;
}

TEST(MindmapScreenshots, FiveStylesInLightAndDark)
{
    TkqTestClock clock;
    for (const char *theme : {"light", "dark"}) {
        for (int style = 0; style < 5; ++style) {
            ViewFixture f(QSize(1300, 820));
            colors().set_theme_silently(QString::fromLatin1(theme));
            // The panel is told about the theme by hand after the silent change, before it loads
            // the map.
            f.panel->theme_changed();
            f.load(fixture_paras());
            f.panel->set_style(style);
            // The whole map with its margins, the toolbar beside it.
            const QSize content = f.panel->content_size();
            // The minimum keeps small maps from giving a cramped picture: content of 700 by 500
            // gives a panel of 900 by 600, content of 1000 by 700 gives 1120 by 700.
            f.panel->resize(std::max(content.width() + 120, 900), std::max(content.height(), 600));
            f.panel->set_scroll_offset(QPoint(0, 0));
            clock.advance(500); // the AI-thinking picture's first step
            const QImage shot = f.panel->render(1);
            EXPECT_TRUE(shot.save(shot_folder() + QStringLiteral("/style%1_%2.png").arg(style).arg(theme)));
        }
    }
    colors().set_theme_silently("light");
}

TEST(MindmapScreenshots, HoverSelectionAndDrag)
{
    TkqTestClock clock;
    for (const char *theme : {"light", "dark"}) {
        for (qreal dpr : {1.0, 1.5}) {
            ViewFixture f(QSize(1300, 700));
            colors().set_theme_silently(QString::fromLatin1(theme));
            f.panel->theme_changed();
            f.load(fixture_paras());
            const PTkqMindmapNodeRec veg = f.node("Vegetables"), beans = f.node("Beans"), tom = f.node("Tomatoes");
            // The click selects one node and the following move hovers another, so a single
            // picture shows both states.
            QTest::mouseClick(f.panel, Qt::LeftButton, {}, f.centre_of(beans));
            QTest::mouseMove(f.panel, f.centre_of(veg));
            // The pointer rests on the style button: its tip shows.
            QTest::mouseMove(f.panel, f.panel->tool_rect(4).center().toPoint());
            clock.advance(1000);
            QTest::mouseMove(f.panel, f.centre_of(veg));
            // The ratio goes into the name so that the two sizes do not overwrite each other, as
            // in "_dark.png" and "_dark_dpr15.png".
            const QString suffix = QStringLiteral("_%1%2.png").arg(theme).arg(dpr == 1.0 ? "" : "_dpr15");
            QImage shot = f.panel->render(dpr);
            EXPECT_TRUE(shot.save(shot_folder() + "/hover_select" + suffix));
            const QPoint press = f.centre_of(tom);
            QTest::mousePress(f.panel, Qt::LeftButton, {}, press);
            QTest::mouseMove(f.panel, press + QPoint(0, 20));
            // Ends 60 pixels to the right of the picture node's centre, so the shot is taken in
            // the middle of a drag near a possible target.
            QTest::mouseMove(f.panel,
                             f.centre_of(f.node("Photo [" + lang_res().get("flag_img") + "]")) + QPoint(60, 0));
            shot = f.panel->render(dpr);
            EXPECT_TRUE(shot.save(shot_folder() + "/drag" + suffix));
            // Ends the drag without a drop before the fixture goes away.
            QTest::keyClick(f.panel, Qt::Key_Escape);
        }
    }
    colors().set_theme_silently("light");
}

TEST(MindmapScreenshots, ThePictureWithItsFooter)
{
    ViewFixture f;
    colors().set_theme_silently(QStringLiteral("dark"));
    f.load(fixture_paras());
    // Only the success of saving is checked; how the picture looks is left to the person viewing
    // it.
    EXPECT_TRUE(f.panel->save_to_image(shot_folder() + QStringLiteral("/picture.jpg")));
    colors().set_theme_silently("light");
}

} // namespace mindmap_screenshots_test
