/*
 * Checks the global search list's layout on plain numbers and small images, with no view involved.
 * Hand-made documents go through global_search_build_rows together with a scripted measurer, a
 * width map and a fixed geometry. The rows that come back then feed the hit test, the sticky card
 * and the scrolling, which must get the same geometry to agree on positions. The width map
 * outlives a single build, so a later build can do without measuring again. The colour, mark and
 * icon checks stand apart and call their functions directly.
 */
#include "library_views/global_search_layout.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>

#include <memory>

namespace global_search_layout_test {

// Widths by text: a table first, else 7 pixels per unit. Counts the exact
// measurements asked for.
class TableMeasurer : public IkqGlobalSearchMeasurer
{
public:
    // The size and weight arguments are ignored, so a width depends on the text alone: "one" is
    // 21.
    int estimate(const QString &text, float, bool) override
    {
        return estimates.contains(text) ? estimates.value(text) : int(text.size()) * 7;
    }
    int exact(const QString &text, float, bool) override
    {
        // Recorded before the table is read, so a text missing from this list was either not
        // measured or came from the width map.
        exact_asked << text;
        return exacts.contains(text) ? exacts.value(text) : int(text.size()) * 7;
    }
    QHash<QString, int> estimates;
    QHash<QString, int> exacts;
    QStringList exact_asked;
};

// Scaling is the identity here, so the expected numbers in the tests are the layout's own
// distances. The first row starts at the fixed header's 96.
TkqGlobalSearchGeometry plain_geometry(int width)
{
    TkqGlobalSearchGeometry g;
    g.scale = [](int px) { return px; };
    g.view_width = width;
    g.fixed_header = 96;
    g.client_height = 400;
    g.line_pitch = 20;
    return g;
}

// The query does not occur in the text, so the snippets and the match count are just the ones set
// by hand. The guid doubles as the title, which means the measurer is asked for the guid's width
// too.
std::unique_ptr<TkqSearchDocument> document_with(const QString &guid, const QStringList &snippet_texts)
{
    QString text = "# " + guid + "\n";
    auto doc = std::make_unique<TkqSearchDocument>(text, TkqSearchQuery(QStringLiteral("zzzzq")), 0);
    doc->guid = guid;
    doc->title = guid;
    doc->match_count = int(snippet_texts.size());
    for (const QString &t : snippet_texts) {
        TkqSearchSnippet snippet;
        snippet.text = t;
        doc->snippets.append(snippet);
    }
    return doc;
}

TEST(GlobalSearchRows, OnlyEstimatesInTheLastFifthAreMeasuredExactly)
{
    // Available width: 400 - 68 = 332; its last fifth starts above 265.
    struct Case {
        // Both widths are entered for the same text, so each case decides alone whether the exact
        // one is consulted.
        int estimate;
        int exact;
        bool measured;
        int lines;
    };
    // An estimate up to 265 counts as fitting and one above 332 as too wide, both without
    // measuring. Between them the exact width decides: 332 estimated but 340 measured wraps. The
    // zeros would turn the last two cases into one line if they were read. Even 5000 gives two
    // lines, the most a sentence gets.
    const Case cases[] = {
        {265, 0, false, 1},
        {266, 250, true, 1},
        {332, 320, true, 1},
        {332, 340, true, 2},
        {333, 0, false, 2},
        {5000, 0, false, 2},
    };
    for (const Case &c : cases) {
        TableMeasurer measurer;
        auto doc = document_with("a", {"sentence"});
        measurer.estimates.insert("sentence", c.estimate);
        measurer.exacts.insert("sentence", c.exact);
        TkqGlobalSearchWidthMap widths;
        const TkqGlobalSearchRows rows = global_search_build_rows({doc.get()}, widths, measurer, plain_geometry(400));
        ASSERT_EQ(rows.size(), 2);
        // The title may be measured as well, so only the sentence is looked for.
        EXPECT_EQ(measurer.exact_asked.contains("sentence"), c.measured) << c.estimate;
        EXPECT_EQ(rows.at(1).lines, c.lines) << c.estimate;
        // Measured once: a second build reads the cache.
        measurer.exact_asked.clear();
        // The same width map goes in again, and the list must stay empty as a whole, so the
        // title's width has to come from the map too.
        global_search_build_rows({doc.get()}, widths, measurer, plain_geometry(400));
        EXPECT_TRUE(measurer.exact_asked.isEmpty());
    }
}

TEST(GlobalSearchRows, CardsAfterTheFirstHaveTheGapAndSentencesStackUnderThem)
{
    TableMeasurer measurer;
    auto a = document_with("a", {"one", "two"});
    auto b = document_with("b", {"three"});
    // A collapsed document keeps its sentence but contributes only its card, so c's card follows
    // directly at 272.
    b->expanded = false;
    // 100 characters at 7 pixels are 700, far over the 332 available, so this sentence takes two
    // lines.
    auto c = document_with("c", {QString(100, 'x')});
    TkqGlobalSearchWidthMap widths;
    const TkqGlobalSearchRows rows =
        global_search_build_rows({a.get(), b.get(), c.get()}, widths, measurer, plain_geometry(400));
    struct Expect {
        int snippet;
        int top;
        int bottom;
        int inset;
        int lines;
    };
    // Sentence rows: pitch 20 x lines - 2 + 10.
    const Expect expect[] = {{-1, 96, 149, 0, 1},
                             {0, 149, 177, 0, 1},
                             {1, 177, 205, 0, 1},
                             {-1, 205, 272, 14, 1},
                             {-1, 272, 339, 14, 1},
                             {0, 339, 387, 0, 2}};
    ASSERT_EQ(rows.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rows.at(i).snippet, expect[i].snippet) << i;
        EXPECT_EQ(rows.at(i).top, expect[i].top) << i;
        EXPECT_EQ(rows.at(i).bottom, expect[i].bottom) << i;
        EXPECT_EQ(rows.at(i).inset, expect[i].inset) << i;
        EXPECT_EQ(rows.at(i).lines, expect[i].lines) << i;
    }
    // The gap above a card does not hit; its box does.
    const TkqGlobalSearchGeometry g = plain_geometry(400);
    // Row 3 spans 205 to 272, but its inset of 14 puts the box at 219, so 210 hits nothing.
    EXPECT_EQ(global_search_row_at(rows, 100, 205 + 5, 0, g), -1);
    EXPECT_EQ(global_search_row_at(rows, 100, 205 + 14, 0, g), 3);
    // Bottoms are exclusive: 204 is the last pixel of row 2, which ends at 205.
    EXPECT_EQ(global_search_row_at(rows, 100, 204, 0, g), 2);
    // Margins and the fixed band do not hit.
    EXPECT_EQ(global_search_row_at(rows, 9, 150, 0, g), -1);
    // 390 is 400 - 10, so the right margin mirrors the left one.
    EXPECT_EQ(global_search_row_at(rows, 390, 150, 0, g), -1);
    EXPECT_EQ(global_search_row_at(rows, 100, 95, 0, g), -1);
}

// While the title fits on its card, the sentence taken from it is left out as a repeat. Once the
// title is cut, that sentence comes back as a row of its own.
TEST(GlobalSearchRows, NarrowingUntilTheTitleNoLongerFitsListsTheTitleSentencesAgain)
{
    TableMeasurer measurer;
    auto doc = document_with("a", {"title sentence", "body sentence"});
    doc->title_snippet = 0;
    doc->title_snippets = 1;
    // The estimate for "a" stays at 7, so only the exact width can make the title too long.
    measurer.exacts.insert("a", 200);
    // Both widths share this map. It may keep the title's measured 200, but the verdict has to be
    // worked out again for each view width.
    TkqGlobalSearchWidthMap widths;
    // The title needs 200; its room is width - 22 - badge (20) - 10 - 46.
    EXPECT_EQ(global_search_build_rows({doc.get()}, widths, measurer, plain_geometry(298)).size(), 2);
    // No measurer is passed here, so the answer rests on what the build before it left in the map.
    // At 298 the room is exactly 200 and the title still fits; at 297 it is 199.
    EXPECT_EQ(global_search_hidden_title_snippets(widths, doc.get(), plain_geometry(298)), 1);
    EXPECT_EQ(global_search_build_rows({doc.get()}, widths, measurer, plain_geometry(297)).size(), 3);
    EXPECT_EQ(global_search_hidden_title_snippets(widths, doc.get(), plain_geometry(297)), 0);
}

TEST(GlobalSearchSticky, TheCardOfTheScrolledSheetSticksUntilTheNextPushesItOut)
{
    TableMeasurer measurer;
    auto a = document_with("a", QStringList(10, "s"));
    auto b = document_with("b", {"s"});
    TkqGlobalSearchWidthMap widths;
    const TkqGlobalSearchGeometry g = plain_geometry(400);
    // Rows 0 to 10 belong to a and row 11 is b's card.
    const TkqGlobalSearchRows rows = global_search_build_rows({a.get(), b.get()}, widths, measurer, g);
    // a: card 96-149, ten sentences of 28 to 429; b: card 429-496 (box at 443).
    ASSERT_EQ(rows.at(11).top, 429);
    struct Case {
        int offset;
        int row;
        int y;
    };
    // The sticky card sits at 96 or, if the next card is closer, 53 above that card's top. The
    // next card takes over only when its box, 14 below its top, is above 96: 443 - 347 = 96 is not
    // yet, 443 - 348 = 95 is.
    const Case cases[] = {
        {0, -1, 0},    // at the top nothing sticks
        {1, 0, 96},    // a's card box went above the band line
        {200, 0, 96},  // mid-scroll
        {290, 0, 86},  // b's card (429 - 290 = 139) pushes a's up: 139 - 53
        {340, -1, 0},  // a's card pushed out (429 - 340 - 53 = 36); b's box at 103 not above the line
        {347, -1, 0},  // b's box exactly on the line
        {348, 11, 96}, // b's box went above the line
    };
    for (const Case &c : cases) {
        // Starting from -1 proves that y is set to 0 when nothing sticks.
        int y = -1;
        EXPECT_EQ(global_search_sticky_header(rows, c.offset, g, y), c.row) << c.offset;
        EXPECT_EQ(y, c.y) << c.offset;
    }
    // The sticky card takes clicks in its band.
    int y = 0;
    ASSERT_EQ(global_search_sticky_header(rows, 200, g, y), 0);
    EXPECT_EQ(global_search_row_at(rows, 100, 100, 200, g), 0);
    // Just below the sticky card the scrolled rows hit again: 149 + 200 = 349, which is 200 into
    // a's sentences, and 200 / 28 lands in the eighth, row 8.
    EXPECT_EQ(global_search_row_at(rows, 100, 96 + 53, 200, g), 8);
}

TEST(GlobalSearchScroll, ASentenceScrolledIntoViewClearsTheStickyCard)
{
    TableMeasurer measurer;
    auto a = document_with("a", QStringList(20, "s"));
    TkqGlobalSearchWidthMap widths;
    const TkqGlobalSearchGeometry g = plain_geometry(400);
    const TkqGlobalSearchRows rows = global_search_build_rows({a.get()}, widths, measurer, g);
    // Row 5 at 261: above the band plus the sticky card at offset 200.
    EXPECT_EQ(global_search_scroll_to_row(rows, 5, 200, g), 261 - 96 - 53);
    // Row 0 starts at the header's own 96, so showing it means offset 0.
    EXPECT_EQ(global_search_scroll_to_row(rows, 0, 200, g), 0);
    // Row 15 ends at 569: below the client height of 400.
    EXPECT_EQ(global_search_scroll_to_row(rows, 15, 0, g), 569 - 400);
    // Row 3 runs from 205 to 233 and is fully in view, so the offset comes back unchanged.
    EXPECT_EQ(global_search_scroll_to_row(rows, 3, 0, g), 0);
}

TEST(GlobalSearchColors, DeltaEMatchesKnownCielabValues)
{
    // Black and white differ in lightness alone, 0 against 100. A TColor keeps red in its low
    // byte, which is why 0x0000FF below is red.
    EXPECT_NEAR(global_search_delta_e(0xFFFFFF, 0x000000), 100.0, 0.01);
    // sRGB red is L 53.24, a 80.09, b 67.20.
    EXPECT_NEAR(global_search_delta_e(0x0000FF, 0x000000), 117.34, 0.05);
    EXPECT_NEAR(global_search_delta_e(0x123456, 0x123456), 0.0, 1e-9);
}

TEST(GlobalSearchColors, MarksTurnGoldWhenTheThemeMarkIsNearlyTheBackground)
{
    // Red 255, green 215, blue 10, packed with red lowest.
    const TColor gold = TColor(255 | (215 << 8) | (10 << 16));
    struct Case {
        const char *name;
        TColor marked;
        TColor library;
        bool gold;
    };
    // The near-equal pair is only 5 apart in each channel. Falling back to gold also switches the
    // text to the last argument and the opacity to 153, which is 60 percent of 255.
    const Case cases[] = {
        {"light", TColor(0x7FE5FF), TColor(0xF7F7F7), false},
        {"dark", TColor(0x3D5A7A), TColor(0x202020), false},
        {"near-equal", TColor(0xF2F2F2), TColor(0xF7F7F7), true},
    };
    for (const Case &c : cases) {
        const TkqGlobalSearchMarkColors marks =
            global_search_mark_colors(c.marked, TColor(0x111111), c.library, 0x333333);
        EXPECT_EQ(marks.background == gold, c.gold) << c.name;
        EXPECT_EQ(marks.background_alpha, c.gold ? 153 : 255) << c.name;
        EXPECT_EQ(marks.text, c.gold ? TColor(0x333333) : TColor(0x111111)) << c.name;
    }
}

TEST(GlobalSearchColors, SecondaryTextTakesTheFirstAlphaThatReadsWell)
{
    // Black over white at 140 is grey 115, contrast 4.76.
    EXPECT_EQ(global_search_meta_alpha(0x000000, 0xFFFFFF), 140);
    // Mid grey over white never reaches 4.5.
    EXPECT_EQ(global_search_meta_alpha(0x999999, 0xFFFFFF), 255);
    // Light grey over near black: 140 gives 0x888888-ish, enough.
    const int alpha = global_search_meta_alpha(0xE0E0E0, 0x1E1E1E);
    EXPECT_GE(alpha, 140);
    EXPECT_LT(alpha, 255);
    // The alphas tried rise from 140 in steps of 13. 255 is not on that ladder (115 is no multiple
    // of 13), so it can only be the fallback.
    EXPECT_EQ((alpha - 140) % 13, 0);
}

TEST(GlobalSearchMarks, EveryMarkOfALongLineSitsOnTheDrawnText)
{
    QString text;
    QList<TkqSearchRange> ranges;
    for (int i = 0; i < 40; ++i) {
        // Taken before the text grows, so the starts are 0, 3, 6 and so on, and each range covers
        // "ab" without the space.
        ranges.append(make_search_range(int(text.size()), 2));
        text += "ab ";
    }
    const QFont font(QStringLiteral("Open Sans"), 11);
    const TkqGlobalSearchLine line = global_search_line(text, font, 100000, ranges);
    ASSERT_EQ(line.marks.size(), 40);
    const QFontMetricsF metrics(font);
    for (int i = 0; i < 40; ++i) {
        // Each mark is compared with the advance of the whole text before it, so small rounding
        // errors must not add up along the line.
        EXPECT_NEAR(line.marks.at(i).left(), metrics.horizontalAdvance(text.left(i * 3)), 1.0) << i;
        if (i > 0) {
            EXPECT_GT(line.marks.at(i).left(), line.marks.at(i - 1).right() - 0.01);
        }
    }
    // Elided: marks stop at the ellipsis and never pass the width.
    const qreal width = metrics.horizontalAdvance(text.left(30));
    const TkqGlobalSearchLine cut = global_search_line(text, font, width, ranges);
    ASSERT_TRUE(cut.shown.endsWith(QChar(0x2026)));
    ASSERT_FALSE(cut.marks.isEmpty());
    EXPECT_LT(cut.marks.size(), 40);
    for (const QRectF &mark : cut.marks)
        EXPECT_LE(mark.right(), width + 0.5);
}

TEST(GlobalSearchMarks, ASentenceOfTwoLinesBreaksAtTheWrapAndEndsElided)
{
    const QFont font(QStringLiteral("Open Sans"), 11);
    const QString text = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi");
    const QFontMetricsF metrics(font);
    // The width includes the space after "delta", so that word still fits on the first line. The
    // ranges cover "beta" at 6 and "delta" at 17.
    const qreal width = metrics.horizontalAdvance(QStringLiteral("alpha beta gamma delta "));
    const QList<TkqSearchRange> ranges = {make_search_range(6, 4), make_search_range(17, 5)};
    const QList<TkqGlobalSearchSnippetLine> lines = global_search_snippet_lines(text, font, width, 2, ranges);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(text.startsWith(lines.at(0).text));
    EXPECT_FALSE(lines.at(1).text.startsWith(' '));
    // Only the single space at the wrap is lost. The second line holds the rest uncut, and eliding
    // is left to global_search_line.
    EXPECT_EQ(lines.at(0).text.size() + 1 + lines.at(1).text.size(), text.size());
    ASSERT_EQ(lines.at(0).ranges.size(), 2);
    EXPECT_EQ(lines.at(0).ranges.at(1).start, 17);
    // The last line takes the rest and is drawn elided.
    EXPECT_TRUE(global_search_line(lines.at(1).text, font, width, {}).shown.endsWith(QChar(0x2026)));
}

TEST(GlobalSearchIcons, TintingWorksOnPremultipliedPixelsAndFindsTheVisibleColumns)
{
    // The source has straight alpha, so its colours must be multiplied on the way: red 255 at
    // alpha 30 becomes red 30.
    QImage source(4, 1, QImage::Format_ARGB32);
    source.setPixel(0, 0, qRgba(0, 0, 0, 0));
    source.setPixel(1, 0, qRgba(255, 0, 0, 30));
    source.setPixel(2, 0, qRgba(0, 0, 255, 200));
    source.setPixel(3, 0, qRgba(0, 0, 0, 0));
    struct Case {
        bool tinted;
        int alpha;
        QRgb expected[4]; // premultiplied
    };
    const TColor green = TColor(0x00FF00);
    // The strength scales the source alpha: 200 x 128 / 255 = 100 and 30 x 51 / 255 = 6. Tinting
    // replaces the colour but keeps that alpha, so green equals alpha in the first case.
    const Case cases[] = {
        {true, 128, {qRgba(0, 0, 0, 0), qRgba(0, 15, 0, 15), qRgba(0, 100, 0, 100), qRgba(0, 0, 0, 0)}},
        {false, 255, {qRgba(0, 0, 0, 0), qRgba(30, 0, 0, 30), qRgba(0, 0, 200, 200), qRgba(0, 0, 0, 0)}},
        {false, 51, {qRgba(0, 0, 0, 0), qRgba(6, 0, 0, 6), qRgba(0, 0, 40, 40), qRgba(0, 0, 0, 0)}},
    };
    for (const Case &c : cases) {
        QPoint span;
        const QImage image = global_search_icon_image(source, c.alpha, green, c.tinted, span);
        ASSERT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        // The raw pixels can be compared as premultiplied values only because of the format
        // asserted above.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(0));
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(line[x], c.expected[x]) << c.tinted << " " << c.alpha << " " << x;
        // Only the pixel above alpha 40 counts as visible.
        EXPECT_EQ(span, QPoint(2, 3));
    }
    // With no visible column the span falls back to the full width, 0 to 5, instead of an empty
    // one.
    QImage clear(5, 2, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    QPoint span;
    global_search_icon_image(clear, 255, 0, false, span);
    EXPECT_EQ(span, QPoint(0, 5));
}

} // namespace global_search_layout_test
