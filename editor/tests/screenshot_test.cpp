// A sample sheet drawn by the editor in the Light and Dark themes, side by
// side, into build/editor/editor_core.png for a person to look at.

#include "editor_fixture.h"
#include "sheet_pieces.h"

#include <QtGui/QPainter>

// Its own namespace: the tests of a folder share translation units.
namespace screenshot_test {

using namespace sheet_pieces;

TEST_F(EditorTest, DrawsASampleSheetInLightAndDark)
{
    const QString sample = QStringLiteral("# A sample sheet\n"
                                          "Plain text with **bold**, *italic*, `code`, ++comment++, ~~deleted~~ and "
                                          "::highlight:: marks, and a link https://example.org/notes.\n"
                                          "## Lists\n"
                                          "- first item\n"
                                          "\t- nested item with ") +
                           link() +
                           QStringLiteral("\n1. one\n\t1. nested one\n\t\t- a bullet under it\n2. two\n"
                                          "> A quote with a footnote") +
                           footnote() +
                           QStringLiteral("\n%% A comment block\n"
                                          "`` a code line **stays plain**\n`` a second code line\n"
                                          "---\n"
                                          "中文段落，包括**粗体**和😋表情。\n") +
                           image(QStringLiteral("?photo.jpg?200x80?small")) + QStringLiteral("\n") +
                           table({{"Name", "Value"}, {"**bold** cell", "2"}}) + QStringLiteral("\nThe end.");
    editor->resize(640, 900);
    QImage out(1280, 900, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    int x = 0;
    for (const char *theme : {"light", "dark"}) {
        colors().set_theme_silently(QString::fromLatin1(theme));
        editor->theme_changed();
        editor->load_content(sample);
        editor->set_vscroll_pos(0);
        const QImage shot = editor->grab().toImage();
        painter.drawImage(x, 0, shot);
        x += 640;
    }
    painter.end();
    EXPECT_EQ(editor->get_content(), sample);
    // The two halves are painted in their themes' backgrounds.
    EXPECT_NE(out.pixelColor(5, 890), out.pixelColor(645, 890));
    EXPECT_TRUE(out.save(QStringLiteral(NIVRA_EDITOR_OUT_DIR "/editor_core.png")));
}

} // namespace screenshot_test
