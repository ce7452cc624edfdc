// Pictures of the small editor in the light and dark themes, written to
// build/editor_views/screenshots/ for a look: every mark style, an address,
// an e-mail, a loaded and a missing picture, a link, a selection over a
// paragraph break with its bar, and the placeholder.

#include "tiny_editor_fixture.h"

#include <QtCore/QDir>

namespace tiny_editor_screenshot_test {

QString screenshot_folder()
{
    const QString folder = QStringLiteral(NIVRA_EDITOR_VIEWS_OUT_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

TEST_F(TinyEditorTest, Screenshots)
{
    const QString key = tiny_key(QLatin1Char('d'));
    owner.pictures.insert(key, tiny_picture(120, 90));
    const QString text =
        QStringLiteral("Plain **bold** *italic* `code` ++comment++ ~~deleted~~ ::marked:: \\*escaped\n"
                       "See http://example.com/a_b. or mail a_b@mail.example.org today.\n"
                       "Picture ") +
        tiny_image_markup(key, QStringLiteral("d.png?120x90")) + QStringLiteral(" and missing ") +
        tiny_image_markup(tiny_key(QLatin1Char('z')), QStringLiteral("z.png?10x10")) + QStringLiteral("\nA link ") +
        link_markup(QStringLiteral("Nivra site"), QStringLiteral("https://nivra.example/"), QString()) +
        QStringLiteral(" here.\nSelected over the break");
    editor->resize(560, 330);
    // The owners use the settings' size, which the objects take too.
    editor->reset_rvs(option().font_size());
    for (const char *theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        colors().set_theme_silently(QString::fromLatin1(theme));
        editor->theme_changed();
        editor->load_content(text);
        editor->show();
        // From inside the link line over its break into the next line.
        const int last = editor->get_last_pos();
        editor->set_sel_bounds(last - 30, last - 12);
        QCoreApplication::processEvents();
        QImage image = editor->grab().toImage();
        EXPECT_TRUE(image.save(screenshot_folder() + QStringLiteral("/tiny_editor_") + QString::fromLatin1(theme) +
                               QStringLiteral(".png")));

        editor->set_text_hint(QStringLiteral("Write a footnote…"));
        editor->set_text_hint_color(tcolor_to_qcolor(colors().editor_placeholder_text()));
        editor->load_content(QString());
        QCoreApplication::processEvents();
        image = editor->grab(QRect(0, 0, 560, 60)).toImage();
        EXPECT_TRUE(image.save(screenshot_folder() + QStringLiteral("/tiny_editor_placeholder_") +
                               QString::fromLatin1(theme) + QStringLiteral(".png")));
        editor->set_text_hint(QString());
    }
}

} // namespace tiny_editor_screenshot_test
