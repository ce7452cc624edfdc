// The margin decorations as painted: pixel probes of the block shapes, the
// split search highlight, a read-only editor and the disabled overlay, and
// pictures for a person to look at in build/editor/: decorations_light.png,
// decorations_dark.png, decorations_x2.png (at a device pixel ratio of 2, in
// a child run) and disabled_overlay.png.

#include "decoration_host.h"

#include "core/fonts.h"
#include "library/sheet_text.h"
#include "library/sheet_text_styles.h"
#include "library/table.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtGui/QFontMetrics>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

namespace decorations_screenshot_test {

namespace {

// The folder is fixed at compile time. mkpath also makes missing parents and accepts a folder that
// exists, so tests can call this in any order.
QString out_dir()
{
    const QString dir = QStringLiteral(NIVRA_EDITOR_OUT_DIR);
    QDir().mkpath(dir);
    return dir;
}

// Must stay long enough to wrap at the 820 pixels that stage sets. On one line, wrapped_item would
// return false and stage would add no highlight.
const QString LONG_ITEM =
    QStringLiteral("- A long item that wraps onto a second line so that the search term crossing the line break is "
                   "drawn in two pieces, each one with its own highlight");

// The tests find paragraphs by how they start, so wording and order matter. The first "---" stands
// before "Select from here" and the second right after it, which gives one divider outside the
// selection and one inside.
QString sample_sheet()
{
    TkqTable t;
    t.set_size(2, 3);
    const QStringList cells = {"Plan", "Cost", "Note", "Seeds", "12", "spring"};
    // Fills row by row: i = 4 is row 1, column 1, and gets "12".
    for (int i = 0; i < 6; ++i)
        t.set_cell(i / 3, i % 3, cells[i]);
    t.set_has_row_header(true);
    return QStringLiteral("# Heading one\n"
                          "## Heading two\n"
                          "### Heading three\n"
                          "> A quote that sets a passage apart\n"
                          "`` int main() {\n"
                          "``     return 0; }\n"
                          "Between the blocks\n"
                          "`` a single code line\n"
                          "%% A comment block for the writer only\n"
                          "---\n"
                          "Select from here\n"
                          "---\n"
                          "to here\n"
                          "- First item of the list\n"
                          "\t- Second level with children\n"
                          "\t\t- Third level\n"
                          "\t- A folded item\n"
                          "\t\t- its hidden child\n") +
           LONG_ITEM + QStringLiteral("\n\n") + TABLE_PREFIX + t.get_table_text() + QStringLiteral("]\nThe end.");
}

// Returns the first match, or -1. Callers use the result unchecked, so the start they give must be
// in the sheet, leading tabs included.
int find_para(const RtDocument &doc, const QString &start)
{
    for (int p = 0; p < doc.para_count(); ++p) {
        QString text;
        // A paragraph can consist of several items, so their texts are joined before comparing.
        for (int i = doc.para_first_item(p); i <= doc.para_last_item(p); ++i)
            text += doc.item_text(i);
        if (text.startsWith(start))
            return p;
    }
    return -1;
}

// The last item of a paragraph whose text runs over a line break, and the
// 1-based offset where its second line starts.
bool wrapped_item(const RtDocument &doc, int para, int &item, int &break_offset)
{
    // The loop runs on the output parameter itself: on success it holds the item found, and on
    // failure it is one past the paragraph's last item.
    for (item = doc.para_first_item(para); item <= doc.para_last_item(para); ++item) {
        const int top = doc.offset_rect(item, 1).top();
        for (int k = 2; k <= doc.item_length(item); ++k)
            if (doc.offset_rect(item, k).top() != top) {
                // The first offset whose top differs from that of offset 1 begins the second line.
                break_offset = k;
                return true;
            }
    }
    return false;
}

// Sends the event straight to the editor, so it has been handled when this returns and the real
// pointer stays where it is. The event can live on the stack because sendEvent does not take it
// over.
void hover(TkqRVEditor &editor, QPoint at)
{
    QMouseEvent move(
        QEvent::MouseMove, QPointF(at), QPointF(editor.mapToGlobal(at)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&editor, &move);
}

// Lays out the sample, folds, hovers, selects and highlights as the pictures
// show it.
void stage(TkqRVEditor &editor)
{
    editor.resize(820, 1040);
    editor.theme_changed();
    editor.load_content(sample_sheet());
    editor.set_vscroll_pos(0);
    editor.refresh_editor();
    const RtDocument &doc = editor.document();
    editor.fold_list_item(doc.para_first_item(find_para(doc, QStringLiteral("\t- A folded"))));
    int item = -1, brk = 0;
    // break_offset counts from 1, so taking off 1 gives a start counted from 0, and 6 more puts it
    // before the break. With a second line starting at offset 61, the highlight starts at 54 and
    // its 12 characters fall six on each line.
    if (wrapped_item(doc, find_para(doc, QStringLiteral("- A long")), item, brk))
        editor.add_search_highlight(item, brk - 1 - 6, 12);
    const int from = find_para(doc, QStringLiteral("Select from"));
    const int to = find_para(doc, QStringLiteral("to here"));
    // Offsets count from 1, so 8 lies after "Select " and 3 after "to". The divider between the
    // two paragraphs is thus wholly selected.
    editor.set_sel_bounds_no_scroll(editor.item_to_pos(doc.para_first_item(from), 8),
                                    editor.item_to_pos(doc.para_first_item(to), 3));
    // Rebuilds the records after the fold, since the loop below picks its bullet from them. Only
    // "Second level with children" is at level 1, foldable and still open.
    editor.refresh_editor();
    for (const TkqBulletRec &b : editor.bullets())
        if (b.level == 1 && b.foldable && !b.folded)
            hover(editor, b.rect.center());
}

// Counts exact matches, so blended edge pixels do not count, and thresholds in the tests stay well
// below the full area. The area is clipped to the image: what lies outside adds nothing.
int count_colour(const QImage &image, const QRect &area, const QColor &colour)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    // bottom() and right() of a QRect are the last row and column inside it, hence the <=.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += image.pixelColor(x, y).rgb() == colour.rgb();
    return n;
}

int count_not(const QImage &image, const QRect &area, const QColor &colour)
{
    // Clipped before the subtraction, or pixels outside the image would count as having another
    // colour.
    const QRect r = area.intersected(image.rect());
    return r.width() * r.height() - count_colour(image, r, colour);
}

QImage device_image(TkqRVEditor &editor)
{
    QImage image = editor.render_image();
    // This changes only the ratio noted in the image and scales no pixels. The probes use editor
    // coordinates as pixel coordinates, which agree when the screen's ratio is 1.
    image.setDevicePixelRatio(1);
    return image;
}

} // namespace

TEST_F(DecorationTest, CodeBlocksJoinWithoutASeamAndRoundTheirOuterCorners)
{
    stage(*editor);
    const RtDocument &doc = editor->document();
    const QImage image = device_image(*editor);
    const QColor code = tcolor_to_qcolor(colors().editor_codeblock_background());
    const int off = editor->standard_line_topoffs();
    // The block's shape starts left of its text, so the first-line indent and the left margin are
    // taken off the paragraph's left edge.
    auto shape_left = [&](int p) {
        const QRect r = doc.para_rect(p).translated(0, -editor->vscroll_pos());
        return r.left() - (editor->rvs().para_style(doc.para_style_of(p)).first_indent + editor->margins().left());
    };
    auto rect = [&](int p) { return doc.para_rect(p).translated(0, -editor->vscroll_pos()); };

    const int first = find_para(doc, QStringLiteral("`` int"));
    const int second = first + 1;
    const int x = shape_left(first);
    // The shape is painted higher than the paragraph's rectangle by the line's top offset, so each
    // probe height subtracts it.
    const int top = rect(first).top() - off;
    const int seam = rect(second).top() - off - 2;
    const int bottom = rect(second).top() + rect(second).height() - off - 1;
    EXPECT_NE(image.pixelColor(x + 1, top + 1).rgb(), code.rgb()) << "rounded top corner";
    // Six pixels down, the curve has ended and the same column shows the block's colour.
    EXPECT_EQ(image.pixelColor(x + 1, top + 6).rgb(), code.rgb());
    // Seven rows across the join, one pixel in from the edge, where a rounded corner or a gap
    // between the two lines would show first.
    for (int y = seam - 3; y <= seam + 3; ++y)
        EXPECT_EQ(image.pixelColor(x + 1, y).rgb(), code.rgb()) << "square at the seam, y " << y;
    EXPECT_NE(image.pixelColor(x + 1, bottom - 1).rgb(), code.rgb()) << "rounded bottom corner";

    // A block of one line is both first and last, so it is rounded at both ends. It reuses x
    // because code lines share the same left edge.
    const int single = find_para(doc, QStringLiteral("`` a single"));
    const int stop = rect(single).top() - off;
    const int sbottom = rect(single).top() + rect(single).height() - off - 1;
    EXPECT_NE(image.pixelColor(x + 1, stop + 1).rgb(), code.rgb());
    EXPECT_NE(image.pixelColor(x + 1, sbottom - 1).rgb(), code.rgb());
    EXPECT_EQ(image.pixelColor(x + 1, (stop + sbottom) / 2).rgb(), code.rgb());
}

TEST_F(DecorationTest, AHighlightCrossingALineBreakShowsOnBothLines)
{
    stage(*editor);
    const RtDocument &doc = editor->document();
    int item = -1, brk = 0;
    ASSERT_TRUE(wrapped_item(doc, find_para(doc, QStringLiteral("- A long")), item, brk));
    // One rectangle per line the item covers, so pieces 0 and 1 lie on either side of the break.
    const QList<QRect> pieces = doc.item_piece_rects(item);
    ASSERT_GE(pieces.size(), 2);
    const QImage image = device_image(*editor);
    const QColor marked = tcolor_to_qcolor(colors().editor_marked_background());
    EXPECT_GT(count_colour(image, pieces[0].translated(0, -editor->vscroll_pos()), marked), 20);
    EXPECT_GT(count_colour(image, pieces[1].translated(0, -editor->vscroll_pos()), marked), 20);
    // Without the highlight, neither line has the colour.
    editor->clear_search_highlights();
    // The counterpart of the checks above: it shows that the colour came from the highlight and
    // not from the text or its ground.
    const QImage plain = device_image(*editor);
    EXPECT_EQ(count_colour(plain, pieces[0].translated(0, -editor->vscroll_pos()), marked), 0);
}

TEST_F(DecorationTest, ASelectedDividerShowsItsTextAndTheLineEndGetsAMark)
{
    stage(*editor);
    const RtDocument &doc = editor->document();
    const QImage image = device_image(*editor);
    const int from = find_para(doc, QStringLiteral("Select from"));
    // The sample has a divider directly after this paragraph, while searching for "---" finds the
    // earlier one, above the selection.
    const int inside = from + 1;
    const int outside = find_para(doc, QStringLiteral("---"));
    ASSERT_LT(outside, from);
    // The paragraph the selection runs out of gets the mark after its text.
    const int last = doc.para_last_item(from);
    const QRect piece = doc.item_piece_rects(last).last().translated(0, -editor->vscroll_pos());
    const QColor mark(0xA6, 0xCA, 0xF0);
    // right() is the last column of the text, so the strip starts one pixel further on and is 8
    // pixels wide.
    EXPECT_GT(count_colour(image, QRect(piece.right() + 1, piece.top(), 8, piece.height()), mark), 20);
    // The divider inside the selection shows its characters and no line;
    // the one outside shows only its line.
    const QRect in_rect = doc.para_rect(inside).translated(0, -editor->vscroll_pos());
    const QRect out_rect = doc.para_rect(outside).translated(0, -editor->vscroll_pos());
    const QColor separator = tcolor_to_qcolor(colors().editor_separator());
    const QColor sel_text = editor->rvs().selection_text_color;
    // The line colour and the selected-text colour tell the two states apart: each divider must
    // show one and have no pixel of the other.
    EXPECT_GT(count_colour(image, out_rect, separator), 30);
    EXPECT_EQ(count_colour(image, out_rect, sel_text), 0);
    EXPECT_EQ(count_colour(image, in_rect, separator), 0);
    EXPECT_GT(count_colour(image, in_rect, sel_text), 0);
}

TEST_F(DecorationTest, AReadOnlyEditorShowsNoNumbersOrButtons)
{
    load(QStringLiteral("# H\n- a\n\t- b\nplain text"));
    const QRect margin(editor->width() - editor->margins().right(), 0, editor->margins().right(), editor->height());
    const QColor ground = editor->color();
    // Something must be in the margin first, or the zero after set_read_only would prove nothing.
    EXPECT_GT(count_not(device_image(*editor), margin, ground), 20);
    editor->set_read_only(true);
    editor->refresh_editor();
    EXPECT_EQ(count_not(device_image(*editor), margin, ground), 0);
}

TEST_F(DecorationTest, TheDisabledOverlayPutsItsButton20PxBelowTheText)
{
    for (const char *theme : {"light", "dark"}) {
        // The palette is switched first and theme_changed called afterwards, so that the editor
        // takes up the new colours.
        colors().set_theme_silently(QString::fromLatin1(theme));
        editor->theme_changed();
        load(QStringLiteral("Some text under the overlay"));
        editor->SetEnabled(false);
        editor->theme_changed();
        editor->set_disabled_text(QStringLiteral("This folder is locked. Unlock it to read and edit its sheets."));
        editor->set_disabled_button_text(QStringLiteral("Unlock"));
        editor->set_disabled_button_show(true);
        const QImage image = device_image(*editor);
        const QRect button = editor->disabled_button_rect();
        ASSERT_FALSE(button.isEmpty());
        // Halving whole numbers can move the centre by a pixel.
        EXPECT_LE(std::abs(button.center().x() - editor->width() / 2), 1);
        // The lowest row of message ink above the button.
        const QColor ground = editor->color();
        // The scan goes up from the button and ends at the first row with any pixel that is not
        // ground. It stays -1 if there is none.
        int ink = -1;
        for (int y = button.top() - 1; y >= 0 && ink < 0; --y)
            if (count_not(image, QRect(0, y, editor->width(), 1), ground) > 0)
                ink = y;
        ASSERT_GE(ink, 0);
        QFont font;
        set_default_ui_font(font);
        font.setPointSize(11);
        // Counts the empty rows in between: with the button at 320 and ink at 299, the gap is 20.
        const int gap = button.top() - 1 - ink;
        EXPECT_GE(gap, 20);
        // No letter of the message reaches below the baseline, so the font's descent adds to the
        // 20 pixels of empty rows. Two more are allowed for rounding.
        EXPECT_LE(gap, 20 + QFontMetrics(font).descent() + 2);
        EXPECT_GT(count_colour(image, button, tcolor_to_qcolor(colors().group_button_highlight_background())), 20)
            << "the outline";
        image.save(out_dir() + (QString::fromLatin1(theme) == QLatin1String("light")
                                    ? QStringLiteral("/disabled_overlay.png")
                                    : QStringLiteral("/disabled_overlay_dark.png")));
        // The next theme has to start from an enabled editor again.
        editor->SetEnabled(true);
    }
}

TEST_F(DecorationTest, ALockedDisabledEditorShowsTheLockInItsMiddle)
{
    load(QStringLiteral("text"));
    editor->SetEnabled(false);
    editor->theme_changed();
    const QColor ground = editor->color();
    // A 60 pixel square in the middle, far below the single line of text, so it is empty until the
    // lock is drawn.
    const QRect middle(editor->width() / 2 - 30, editor->height() / 2 - 30, 60, 60);
    EXPECT_EQ(count_not(device_image(*editor), middle, ground), 0);
    editor->set_locked(1);
    const QImage locked = device_image(*editor);
    EXPECT_GT(count_not(locked, middle, ground), 50);
    locked.save(out_dir() + QStringLiteral("/disabled_locked.png"));
    // A message takes the lock's place.
    editor->set_disabled_text(QStringLiteral("Locked"));
    // Only the lower half of the square is probed, so message ink in the upper half does not
    // matter.
    EXPECT_EQ(count_not(device_image(*editor), QRect(middle.left(), middle.center().y(), 60, 30), ground), 0);
}

TEST_F(DecorationTest, DrawsTheDecorationsInLightAndDark)
{
    for (const char *theme : {"light", "dark"}) {
        colors().set_theme_silently(QString::fromLatin1(theme));
        // stage also calls theme_changed and loads the sheet again, so the second round keeps
        // nothing of the first.
        stage(*editor);
        // The sample has one table and one list run, so these stop the test before it saves a
        // picture of a sheet that was not staged as meant.
        ASSERT_FALSE(editor->cover_rect().isEmpty());
        ASSERT_EQ(editor->table_btns().size(), 1u);
        ASSERT_EQ(editor->mindmap_btns().size(), 1u);
        editor->render_image().save(out_dir() + QStringLiteral("/decorations_%1.png").arg(QString::fromLatin1(theme)));
    }
}

// Run by the test below in a child process with QT_SCALE_FACTOR=2.
TEST_F(DecorationTest, DrawsTheDecorationsAtPixelRatio2)
{
    // Qt reads the scale factor when the application starts, so a running process cannot switch to
    // it. In a normal run the test is skipped.
    if (qgetenv("NIVRA_DECORATIONS_X2") != "1")
        GTEST_SKIP() << "run in a child process";
    ASSERT_EQ(editor->devicePixelRatioF(), 2.0);
    stage(*editor);
    // The 2x pictures, drawn 17 logical pixels wide.
    EXPECT_EQ(editor->decoration_size(), 17);
    const QImage image = editor->render_image();
    // The image is measured in device pixels: the 820 pixel wide editor gives 1640.
    EXPECT_EQ(image.width(), 2 * editor->width());
    image.save(out_dir() + QStringLiteral("/decorations_x2.png"));
}

// Does not use the fixture, as the editor is made in the child. It starts this same program again
// with a filter for the single test above.
TEST(DecorationPictures, AtPixelRatio2InAChildRun)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("NIVRA_DECORATIONS_X2"), QStringLiteral("1"));
    // With the shard settings inherited, the child's only test could fall to another shard, and
    // the child would end with 0 without running it.
    env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DecorationTest.DrawsTheDecorationsAtPixelRatio2")});
    // Gives the child up to two minutes. This also fails when the program could not be started.
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    EXPECT_TRUE(QFile::exists(out_dir() + QStringLiteral("/decorations_x2.png")));
}

} // namespace decorations_screenshot_test
