// Every kind of embedded object drawn in the Light and Dark themes, into
// build/editor/objects_light.png and objects_dark.png for a person to look
// at: a sheet holding pictures in each state, links, footnotes and a table
// with both headers, then each control plain and selected, the confirm bar's
// variants and the thinking strip at every step.

#include "editor_fixture.h"
#include "objects_host.h"
#include "sheet_pieces.h"

#include "core/lang_res.h"
#include "library/ai_objects.h"

#include <QtGui/QPainter>

// Its own namespace: the tests of a folder share translation units.
namespace objects_screenshot_test {

using namespace sheet_pieces;

namespace {

// Pads n in hex with zeros to 32 digits, so key_no(10) is 31 zeros, then "a.png". The same n gives
// the same key each time, which lets the test name one picture again after the markup is built.
QString key_no(int n)
{
    return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0')) + QStringLiteral(".png");
}

// The default 320 by 200 matches the picture the test later puts into these controls; a caller
// that passes another size has to supply a picture of that size too.
QString picture_markup(int n, const QString &name, const QString &size, int w = 320, int h = 200)
{
    return image_markup(key_no(n), name, w, h, size);
}

// Paints captions and pictures down a page.
struct Sheet {
    // Declared before the painter that draws on it: members are destroyed in reverse order, so the
    // painter goes first and never outlives its image.
    QImage image;
    QPainter painter;
    // Top edge of the next row. caption() moves it on, but code that draws through the painter
    // directly has to advance it itself.
    int y = 10;
    QColor text;

    Sheet(int w, int h, QColor ground, QColor text_color)
        : image(w, h, QImage::Format_ARGB32_Premultiplied), text(text_color)
    {
        // A QImage made from a size starts with undefined pixels, so the ground must be filled in
        // before anything is drawn. The pixel check at the end of the test relies on it too.
        image.fill(ground);
        painter.begin(&image);
        painter.setRenderHint(QPainter::Antialiasing);
    }
    // Draws in an 18 pixel high box and moves y by 22, leaving a gap of 4: a caption at y 10 puts
    // the next row at 32. From x 820 the 780 wide box ends exactly at the sheet's right edge,
    // 1600.
    void caption(const QString &s, int x = 10)
    {
        painter.setPen(text);
        painter.drawText(QRect(x, y, 780, 18), Qt::AlignLeft | Qt::AlignVCenter, s);
        y += 22;
    }
};

} // namespace

// Statuses and pictures are put straight into the controls of one sample document, so no
// ObjectsHost is needed. The assertions cover the control count, the unchanged text, the fit on
// the sheet and a few pixels; the rest is left to the eye.
TEST_F(EditorTest, DrawsEveryObjectKindInLightAndDark)
{
    TkqTable t;
    t.set_size(3, 3);
    t.set_has_row_header(true);
    t.set_has_col_header(true);
    // Row by row: index 5 goes to row 1, column 2, so "12" is the cost of "Spring".
    const QStringList cells = {"", "Plan", "Cost", "Spring", "**seeds**", "12", "Autumn", "`tools`", "30"};
    for (int i = 0; i < 9; ++i)
        t.set_cell(i / 3, i % 3, cells[i]);
    const QString table_markup = TABLE_PREFIX + t.get_table_text() + "]";
    // The order of the pictures matters: they are numbered from 1 as they appear, and the code
    // below finds them by position, so number 7 is images[6].
    const QString sample = "# Objects\n"
                           "A line with a link " +
                           link_markup("project notes", "https://example.org", "notes") + " and a footnote" +
                           footnote_markup("the note") + " then more text" + footnote_markup("another") + ".\n" +
                           picture_markup(1, "ready.png", "small") + " " + picture_markup(2, "up.png", "small") + " " +
                           picture_markup(3, "wait.png", "small") + " " + picture_markup(4, "down.png", "small") +
                           "\n" + "A tag " + picture_markup(5, "tag.png", "tag") + " and a missing one " +
                           picture_markup(6, "gone.png", "medium") + "\n" +
                           picture_markup(7, "wide.png", "medium", 640, 240) + "\n" + "> A quote with a link " +
                           link_markup("quoted", "https://example.org", "") + "\n" + table_markup + "\nThe end.";

    for (const char *theme : {"light", "dark"}) {
        colors().set_theme_silently(QString::fromLatin1(theme));
        editor->resize(800, 820);
        editor->theme_changed();
        editor->load_content(sample);
        // Collected again for each theme, because load_content has just replaced the document. The
        // count is asserted since fixed indexes up to 6 follow.
        const auto images = controls_of<TkqImageItem>(editor->document());
        ASSERT_EQ(images.size(), 7u);
        const int statuses[] = {IMAGE_STATUS_READY,
                                IMAGE_STATUS_UPLOADING,
                                IMAGE_STATUS_UPLOAD_FAILED,
                                IMAGE_STATUS_DOWNLOADING,
                                IMAGE_STATUS_READY,
                                IMAGE_STATUS_READY,
                                IMAGE_STATUS_READY};
        for (size_t i = 0; i < images.size(); ++i) {
            images[i]->set_status(statuses[i]);
            // The downloading picture is left without an image, so that state is drawn with
            // nothing loaded. Index 6 gets 640 by 240, the size its markup gives.
            if (statuses[i] != IMAGE_STATUS_DOWNLOADING)
                images[i]->set_image(i == 6 ? test_picture(640, 240, QColor(0x2e, 0x8b, 0x57), QColor(0x87, 0xce, 0xeb))
                                            : test_picture(320, 200));
        }
        // This is images[5], which the loop has just given a ready status and an image; marking it
        // missing has to come after that.
        editor->attachment_not_exists(key_no(6));
        editor->adjust_attachments_size();
        editor->set_vscroll_pos(0);
        const QImage page = editor->grab().toImage();
        // Statuses, images and the missing mark must not leak into the text: what the editor gives
        // back has to equal the loaded markup exactly.
        EXPECT_EQ(editor->get_content(), sample);

        const QColor ground = tcolor_to_qcolor(colors().editor_background());
        // The left 800 pixels hold the editor page, the right half the single controls, which
        // start at x 820.
        Sheet sheet(1600, 1340, ground, tcolor_to_qcolor(colors().editor_text()));
        sheet.painter.drawImage(0, 0, page);
        sheet.painter.setPen(tcolor_to_qcolor(colors().editor_line()));
        sheet.painter.drawLine(800, 0, 800, 1340);

        // Each control plain and selected.
        sheet.y = 10;
        const int x0 = 820;
        sheet.caption("Controls, plain and selected", x0);
        std::vector<std::pair<QString, TkqAttachmentItem *>> shown = {{"picture", images[0]},
                                                                      {"uploading", images[1]},
                                                                      {"waiting", images[2]},
                                                                      {"downloading", images[3]},
                                                                      {"tag label", images[4]},
                                                                      {"invalid label", images[5]}};
        const auto links = controls_of<TkqLinkItem>(editor->document());
        const auto notes = controls_of<TkqFootnoteItem>(editor->document());
        shown.push_back({"link", links.at(0)});
        shown.push_back({"footnote", notes.at(0)});
        for (auto &[name, control] : shown) {
            sheet.painter.setPen(sheet.text);
            sheet.painter.drawText(QRect(x0, sheet.y, 110, control->height()), Qt::AlignLeft | Qt::AlignVCenter, name);
            sheet.painter.drawImage(x0 + 120, sheet.y, control->render_look(false));
            // Starts 20 pixels after the plain look ends: a control 100 wide is drawn plain from
            // 940 to 1040 and selected from 1060.
            sheet.painter.drawImage(x0 + 140 + control->width(), sheet.y, control->render_look(true));
            sheet.y += control->height() + 8;
        }

        // The confirm bar's variants.
        sheet.y += 6;
        sheet.caption("Confirm bar: answer, refusal, in a list, read-only, narrow", x0);
        struct Bar {
            QString answer;
            bool list;
            bool read_only;
            int width;
        };
        const QString refusal = "**" + lang_res().get("ai_censor") + "**";
        for (const Bar &b : std::vector<Bar>{{"short answer", false, false, 740},
                                             {refusal, false, false, 740},
                                             {"in a list", true, false, 600},
                                             {"read only", false, true, 740},
                                             {"narrow", false, false, 230}}) {
            // A new bar for each variant, so the list and read-only flags of one cannot carry over
            // to the next.
            TkqAIConfirmItem bar(
                ai_test_style(OBJECT_AI_CONFIRM, "Rewrite the paragraph in a friendlier tone", b.answer));
            bar.set_in_unorderlist(b.list);
            bar.set_read_only(b.read_only);
            bar.resize(b.width, 55);
            sheet.painter.drawImage(x0, sheet.y, bar.grab().toImage());
            sheet.y += 55 + 8;
        }

        // The thinking strip at each step, with an answer, and in a list.
        sheet.y += 6;
        sheet.caption("Thinking: steps 0-3, with a parked answer, in a list", x0);
        // The null QString leaves out the assistant message altogether; an empty but non-null
        // string would still add one.
        TkqAIThinkingItem thinking(ai_test_style(OBJECT_AI_THINKING, "Summarise the notes above", QString()));
        // Comes before resize, so that the fixed 740 by 75 is the size that counts when drawing.
        editor->size_control(&thinking, PARA_PLAIN);
        thinking.resize(740, 75);
        for (int step = 0; step < 4; ++step) {
            sheet.painter.drawImage(x0, sheet.y, thinking.render_look(false));
            sheet.y += 75 + 6;
            // Advanced after drawing, so the four rows show steps 0 to 3; the last advance is not
            // drawn.
            thinking.advance_step();
        }
        TkqAIThinkingItem answered(ai_test_style(OBJECT_AI_THINKING,
                                                 "Summarise the notes above",
                                                 "- The notes list the seeds and tools for spring and autumn."));
        answered.resize(740, 75);
        sheet.painter.drawImage(x0, sheet.y, answered.render_look(false));
        sheet.y += 75 + 6;
        TkqAIThinkingItem listed(ai_test_style(OBJECT_AI_THINKING, "q", QString()));
        // This one keeps the size size_control gives it for a bullet paragraph, which is why the
        // row below moves on by its height() and not by 75.
        editor->size_control(&listed, PARA_BULLET_0);
        listed.advance_step();
        sheet.painter.drawImage(x0, sheet.y, listed.render_look(false));
        sheet.y += listed.height() + 6;
        // Drawing beyond the image is silently clipped, so without this check added rows could
        // vanish from the bottom of the sheet unnoticed.
        EXPECT_LT(sheet.y, 1340);
        // Painting is ended before the image is read and saved below.
        sheet.painter.end();

        // The selected look differs from the plain one, and the sheet is
        // drawn in the theme's ground.
        EXPECT_NE(images[0]->render_look(false), images[0]->render_look(true));
        // The bars and strips are at most 740 wide and end at 1560, so x 1595 lies to the right of
        // them, where the fill should still show.
        EXPECT_EQ(sheet.image.pixelColor(1595, 1175), ground);
        // save() returns false when the file cannot be written, for instance if the output folder
        // does not exist, and that fails the test.
        EXPECT_TRUE(sheet.image.save(QStringLiteral(NIVRA_EDITOR_OUT_DIR "/objects_%1.png").arg(theme)));
    }
}

} // namespace objects_screenshot_test
