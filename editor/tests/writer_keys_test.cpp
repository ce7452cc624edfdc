// Keys as a writer presses them on the offscreen editor: the caret keys on
// lines with hidden markers, mark keys pressed again, Backspace and Delete
// over emoji, undo steps and the page staying put.

#include "hosted_editor.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>

namespace writer_keys_test {

struct Row {
    const char *name;
    QString before;
    QStringList keys; // key names, "type:<text>", "strong", "emphasis", "undo"
    QString after;
};

class WriterKeysTest : public HostedEditorTest<WatchedEditor>
{
public:
    void press(const QString &key)
    {
        if (key.startsWith(QLatin1String("type:"))) {
            for (const QChar c : key.mid(5)) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(editor.get(), &press);
            }
            return;
        }
        // Whole strings typed at once: one key event carrying an emoji.
        if (key.startsWith(QLatin1String("text:"))) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key.mid(5));
            QCoreApplication::sendEvent(editor.get(), &press);
            return;
        }
        if (key == QLatin1String("strong"))
            return editor->strong();
        if (key == QLatin1String("emphasis"))
            return editor->emphasis();
        if (key == QLatin1String("undo"))
            return editor->Undo();
        static const QHash<QString, QPair<int, Qt::KeyboardModifiers>> keys = {
            {QStringLiteral("Home"), {Qt::Key_Home, Qt::NoModifier}},
            {QStringLiteral("Shift+Home"), {Qt::Key_Home, Qt::ShiftModifier}},
            {QStringLiteral("End"), {Qt::Key_End, Qt::NoModifier}},
            {QStringLiteral("Up"), {Qt::Key_Up, Qt::NoModifier}},
            {QStringLiteral("Down"), {Qt::Key_Down, Qt::NoModifier}},
            {QStringLiteral("Left"), {Qt::Key_Left, Qt::NoModifier}},
            {QStringLiteral("Right"), {Qt::Key_Right, Qt::NoModifier}},
            {QStringLiteral("Shift+Right"), {Qt::Key_Right, Qt::ShiftModifier}},
            {QStringLiteral("Ctrl+Up"), {Qt::Key_Up, Qt::ControlModifier}},
            {QStringLiteral("Enter"), {Qt::Key_Return, Qt::NoModifier}},
            {QStringLiteral("Backspace"), {Qt::Key_Backspace, Qt::NoModifier}},
            {QStringLiteral("Delete"), {Qt::Key_Delete, Qt::NoModifier}},
        };
        const auto k = keys.value(key);
        ASSERT_NE(k.first, 0) << key.toStdString();
        QTest::keyClick(editor.get(), Qt::Key(k.first), k.second);
    }

    void run(const Row &row)
    {
        SCOPED_TRACE(row.name);
        load(row.before);
        clock_ms += 10000;
        for (const QString &key : row.keys) {
            press(key);
            clock_ms += 30; // a quick typist
        }
        EXPECT_EQ(now(), row.after);
    }
};

TEST_F(WriterKeysTest, CaretKeysKeepToTheLineTheyAreOn)
{
    const Row rows[] = {
        {"Home on a list item", "prev\n- bo‸ots", {"Home", "type:Z"}, "prev\n- Z‸boots"},
        {"Home on an indented item", "prev\n\t- s‸ub", {"Home", "type:Z"}, "prev\n\t- Z‸sub"},
        {"Home on a heading", "prev\n## Pac‸king", {"Home", "type:Z"}, "prev\n## Z‸Packing"},
        {"Home on a quote", "prev\n> qu‸ote", {"Home", "type:Z"}, "prev\n> Z‸quote"},
        {"Home on a numbered item goes past its number", "prev\n2. dr‸ive", {"Home", "type:Z"}, "prev\n2. Z‸drive"},
        {"a second Home goes before the number", "prev\n2. dr‸ive", {"Home", "Home"}, "prev\n‸2. drive"},
        {"Shift+Home selects within the item", "prev\n- bo‸ots", {"Shift+Home", "type:Z"}, "prev\n- Z‸ots"},
        {"Shift+Home on a numbered item", "prev\n2. dr‸ive", {"Shift+Home", "type:Z"}, "prev\n2. Z‸ive"},
        {"End on a heading", "## Pa‸cking\nnext", {"End", "type:Z"}, "## PackingZ‸\nnext"},
        {"Up into a list item", "prev\n- boots\n‸next", {"Up", "type:Z"}, "prev\n- Z‸boots\nnext"},
        {"Up into a heading", "prev\n## Packing\n‸next", {"Up", "type:Z"}, "prev\n## Z‸Packing\nnext"},
        {"Down into a quote", "‸prev\n> quote", {"Down", "type:Z"}, "prev\n> Z‸quote"},
        {"Ctrl+Up to the item's start", "prev\n- bo‸ots", {"Ctrl+Up", "type:Z"}, "prev\n- Z‸boots"},
        // Asked for: Left from the text's start goes on to the line before.
        {"Left still leaves the item", "prev\n- ‸boots", {"Left", "type:Z"}, "prevZ‸\n- boots"},
    };
    for (const Row &row : rows)
        run(row);
}

TEST_F(WriterKeysTest, AMarkKeyPressedAgainStepsOutOfTheMark)
{
    const Row rows[] = {
        {"bold", "u‸", {"strong", "type:bold", "strong", "type: after"}, "u**bold** after‸"},
        {"italic", "u‸", {"emphasis", "type:it", "emphasis", "type:x"}, "u*it*x‸"},
        {"inside the text", "a **bo‸ld** b", {"strong", "type:!"}, "a **bold**!‸ b"},
        {"a run the line leaves open is closed", "**bold‸", {"strong", "type:x"}, "**bold**x‸"},
        {"the automatic closing mark is taken", "‸", {"type:**b", "strong", "type:x"}, "**b**x‸"},
        {"twice at once leaves nothing", "u‸", {"strong", "strong"}, "u‸"},
        {"Return inside an empty pair drops it", "u‸", {"strong", "Enter", "type:x"}, "u\nx‸"},
    };
    for (const Row &row : rows)
        run(row);
}

TEST_F(WriterKeysTest, UndoNeverLeavesAnEmptyPair)
{
    const Row rows[] = {
        {"typing into a fresh pair", "u‸", {"strong", "type:bold", "undo"}, "u‸"},
        {"Return in a pair, typing, undo", "u‸", {"strong", "Enter", "type:x", "undo"}, "u\n‸"},
        {"the caret leaving a fresh pair", "u‸ v", {"strong", "End"}, "u v‸"},
        {"and an undo after it", "u‸ v", {"strong", "End", "undo"}, "u‸ v"},
        {"a pair typed into stays", "u‸ v", {"strong", "type:b", "End"}, "u**b** v‸"},
    };
    for (const Row &row : rows)
        run(row);
}

TEST_F(WriterKeysTest, UndoTakesBackMarkKeysPressedWithNothingTyped)
{
    // Bold and italic pressed together, then undone one key at a time: the
    // marks go, and what was typed before them stays.
    const QStringList both = {"strong", "emphasis"};
    const QStringList first_line =
        QStringList{"type:s1 "} + both + QStringList{"type:both", "emphasis", "strong", "type: end", "Enter"};
    const QStringList second_line = QStringList{"type:t1 "} + both + QStringList{"undo", "undo", "type:after1"};
    for (const int pace_ms : {30, 3000}) {
        SCOPED_TRACE(pace_ms);
        load("‸");
        clock_ms += 10000;
        for (const QString &key : first_line + second_line) {
            press(key);
            clock_ms += pace_ms;
        }
        EXPECT_EQ(now(), "s1 ***both*** end\nt1 after1‸");
    }

    // One undo takes back the italic key only, the next one the bold key.
    for (const int pace_ms : {30, 3000}) {
        SCOPED_TRACE(pace_ms);
        load("t1 ‸");
        clock_ms += 10000;
        for (const QString &key : both) {
            press(key);
            clock_ms += pace_ms;
        }
        EXPECT_EQ(now(), "t1 ***‸***");
        editor->Undo();
        EXPECT_EQ(now(), "t1 **‸**");
        editor->Undo();
        EXPECT_EQ(now(), "t1 ‸");
    }
}

TEST_F(WriterKeysTest, BackspaceAndDeleteTakeAWholeEmoji)
{
    struct Span {
        const char *name;
        QString text; // the caret after it for Backspace, before it for Delete
        QString backspaced;
    };
    const Span cases[] = {
        {"skin tone", QStringLiteral("a👍🏽"), QStringLiteral("a")},
        {"family", QStringLiteral("a👨‍👩‍👧"), QStringLiteral("a")},
        {"rainbow flag", QStringLiteral("a🏳️‍🌈"), QStringLiteral("a")},
        {"heart with its selector", QStringLiteral("a❤️"), QStringLiteral("a")},
        {"country flag", QStringLiteral("a🇳🇿"), QStringLiteral("a")},
        {"keycap", QStringLiteral("a1️⃣"), QStringLiteral("a")},
        {"plain emoji", QStringLiteral("a😋"), QStringLiteral("a")},
        // An accent typed after its letter goes alone.
        {"combining accent", QStringLiteral("ae\u0301"), QStringLiteral("ae")},
    };
    for (const Span &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.text + QStringLiteral("‸\nnext"));
        EXPECT_EQ(editor->backspace_span(), int(c.text.size() - c.backspaced.size()));
        press(QStringLiteral("Backspace"));
        EXPECT_EQ(now(), c.backspaced + QStringLiteral("‸\nnext"));
        editor->Undo();
        EXPECT_EQ(editor->get_content(), c.text + QStringLiteral("\nnext"));

        // Delete takes the cluster after the caret whole, accents too.
        const QString cluster = c.text.mid(1);
        load(QStringLiteral("a‸") + cluster + QStringLiteral("b"));
        EXPECT_EQ(editor->delete_span(), int(cluster.size()));
        press(QStringLiteral("Delete"));
        EXPECT_EQ(now(), QStringLiteral("a‸b"));
    }
}

TEST_F(WriterKeysTest, EditsAtPlacesTheCaretMovedBetweenAreSeparateSteps)
{
    load("abc def ghi‸");
    clock_ms += 10000;
    // Three Backspaces at three places, quickly, with arrows between.
    for (int place = 0; place < 3; ++place) {
        press("Backspace");
        clock_ms += 30;
        for (int i = 0; place < 2 && i < 3; ++i) {
            press("Left");
            clock_ms += 30;
        }
    }
    EXPECT_EQ(editor->get_content(), "ab de gh");
    for (const char *step : {"abc de gh", "abc def gh", "abc def ghi"}) {
        editor->Undo();
        EXPECT_EQ(editor->get_content(), step);
    }

    // Typing, a click at the line's start and typing again: two steps.
    load("one two‸");
    clock_ms += 10000;
    press("type:xy");
    QTest::mouseClick(editor.get(), Qt::LeftButton, {}, editor->item_client_rect(0).topLeft() + QPoint(0, 3));
    press("type:z");
    EXPECT_EQ(editor->get_content(), "zone twoxy");
    editor->Undo();
    EXPECT_EQ(editor->get_content(), "one twoxy");
    editor->Undo();
    EXPECT_EQ(editor->get_content(), "one two");
}

TEST_F(WriterKeysTest, ThePageStaysWhileTheCaretIsInView)
{
    QStringList lines;
    for (int i = 0; i < 120; ++i)
        lines << QStringLiteral("line %1").arg(i);
    load(lines.join('\n'));
    editor->set_vscroll_pos(editor->vscroll_max() / 2);
    const int top = editor->vscroll_pos();
    ASSERT_GT(top, 0);

    // A click near the bottom and one near the top of the view.
    for (int y : {editor->height() - 30, 30}) {
        QTest::mouseClick(editor.get(), Qt::LeftButton, {}, QPoint(60, y));
        EXPECT_EQ(editor->vscroll_pos(), top) << y;
    }
    // Typing there and undoing it.
    clock_ms += 10000;
    press("type:x");
    editor->Undo();
    EXPECT_EQ(editor->vscroll_pos(), top);
    EXPECT_EQ(editor->get_content(), lines.join('\n'));

    // An undo whose place lies out of view brings it into view.
    editor->set_sel_bounds(3, 3);
    clock_ms += 10000;
    press("type:x");
    editor->set_vscroll_pos(top);
    editor->Undo();
    EXPECT_LT(editor->vscroll_pos(), top);
}

TEST_F(WriterKeysTest, TheCaretKeysScrollTheLongPageByOneLine)
{
    // About twenty pages of lines.
    QStringList lines;
    for (int i = 0; i < 600; ++i)
        lines << QStringLiteral("line %1").arg(i);
    load(lines.join('\n'));
    editor->set_vscroll_pos(editor->vscroll_max() / 2);
    const int view_height = editor->height();
    int last_whole = 0;
    while (last_whole + 1 < lines.size() && editor->item_client_rect(last_whole + 1).bottom() + 8 < view_height)
        ++last_whole;
    const int pitch = editor->item_client_rect(last_whole).top() - editor->item_client_rect(last_whole - 1).top();
    ASSERT_GT(pitch, 0);
    auto caret_in_view = [&] {
        const QRect caret = editor->caret_rect();
        return caret.top() >= 0 && caret.bottom() < view_height;
    };

    // Down from the second-to-last whole line and on past the view's bottom,
    // then Up from the first whole line and on past its top: each key moves
    // the page by a line at most.
    auto keys_scroll_by_lines = [&](const QString &key, int line) {
        const QRect start = editor->item_client_rect(line);
        QTest::mouseClick(editor.get(), Qt::LeftButton, {}, QPoint(start.left() + 5, start.center().y()));
        const int first_top = editor->vscroll_pos();
        for (int i = 0; i < 4; ++i) {
            const int top = editor->vscroll_pos();
            press(key);
            EXPECT_TRUE(caret_in_view()) << key.toStdString() << i;
            EXPECT_LE(std::abs(editor->vscroll_pos() - top), pitch + 6) << key.toStdString() << i;
        }
        EXPECT_NE(editor->vscroll_pos(), first_top) << key.toStdString();
    };
    keys_scroll_by_lines("Down", last_whole - 1);
    int first_whole = last_whole;
    while (first_whole > 0 && editor->item_client_rect(first_whole - 1).top() >= 0)
        --first_whole;
    keys_scroll_by_lines("Up", first_whole);
}

TEST_F(WriterKeysTest, ARightToLeftParagraphRunsFromTheRightAndShowsWhole)
{
    const QString hebrew = QStringLiteral("שלום עולם וכל יושביו");
    load(hebrew + QStringLiteral("\nabc שלום def"));
    const QRect line = editor->item_client_rect(0);
    const QRect mixed = editor->item_client_rect(1);
    const int right_edge = editor->width() - editor->margins().right();
    EXPECT_NEAR(line.right(), right_edge, 3);
    EXPECT_GT(line.left(), editor->margins().left() + 20);
    // A left-to-right line holding right-to-left words stays as it was.
    EXPECT_NEAR(mixed.left(), editor->margins().left(), 3);

    // Every letter is drawn inside the line's box, none left of it.
    const QImage picture = editor->grab().toImage();
    const QColor ground = picture.pixelColor(5, line.center().y());
    auto ink = [&](int from_x, int to_x) {
        int n = 0;
        for (int y = line.top(); y <= line.bottom(); ++y)
            for (int x = std::max(0, from_x); x < std::min(picture.width(), to_x); ++x)
                n += picture.pixelColor(x, y) != ground;
        return n;
    };
    EXPECT_GT(ink(line.left(), line.right() + 1), 100);
    EXPECT_EQ(ink(0, line.left() - 2), 0);

    // The caret starts at the right; Left goes on in the text.
    editor->set_sel_bounds(1, 1);
    EXPECT_NEAR(editor->caret_rect().x(), line.right(), 3);
    press("Left");
    EXPECT_EQ(now(), hebrew.left(1) + QStringLiteral("‸") + hebrew.mid(1) + QStringLiteral("\nabc שלום def"));
    editor->set_sel_bounds(hebrew.size() + 1, hebrew.size() + 1);
    EXPECT_NEAR(editor->caret_rect().x(), line.left(), 3);
    press("Backspace");
    EXPECT_EQ(editor->get_content(), hebrew.chopped(1) + QStringLiteral("\nabc שלום def"));
    picture.save(QStringLiteral(NIVRA_EDITOR_OUT_DIR) + QStringLiteral("/right_to_left.png"));
}

TEST_F(WriterKeysTest, ASelectionInMixedDirectionsHighlightsTheSelectedLettersOnly)
{
    const QString line = QStringLiteral("Hello שלום world עולם end");
    load(line + QStringLiteral("‸"));
    const QRect box = editor->item_client_rect(0);
    // Columns of a picture of the line where a pixel is of the colour.
    auto columns = [&](const QImage &picture, auto match) {
        std::vector<bool> out(picture.width());
        for (int x = 0; x < picture.width(); ++x)
            for (int y = box.top(); y <= box.bottom() && !out[x]; ++y)
                out[x] = match(picture.pixelColor(x, y));
        return out;
    };
    // The words as drawn, left to right, from a picture without a selection.
    const QImage plain = editor->grab().toImage();
    const QColor ground = plain.pixelColor(box.left() - 5, box.center().y());
    const auto ink = columns(plain, [&](QColor c) { return c != ground; });
    std::vector<std::pair<int, int>> words;
    for (int x = box.left() - 2; x <= box.right(); ++x) {
        if (!ink[x])
            continue;
        if (words.empty() || x - words.back().second > 4)
            words.emplace_back(x, x);
        words.back().second = x;
    }
    ASSERT_GE(words.size(), 5u);
    // The Hebrew word runs from the right: its last letter is drawn at its
    // left end, and the caret after its third letter stands before it.
    editor->set_sel_bounds(10, 10);
    const int last_letter_right = editor->caret_rect().x();
    const auto [hebrew_left, hebrew_right] = words[1];
    ASSERT_GT(last_letter_right, hebrew_left + 2);
    ASSERT_LT(last_letter_right, hebrew_right - 2);

    // "Hello " and the Hebrew word's first three letters.
    press("Home");
    for (int i = 0; i < 9; ++i)
        press("Shift+Right");
    int from = 0, to = 0;
    bool inverted = false;
    editor->get_sel_bounds(from, to, inverted);
    ASSERT_EQ(std::make_pair(from, to), std::make_pair(1, 10));
    const QImage picture = editor->grab().toImage();
    picture.save(QStringLiteral(NIVRA_EDITOR_OUT_DIR) + QStringLiteral("/mixed_selection.png"));
    const QColor highlight = editor->rvs().selection_color;
    const auto lit = columns(picture, [&](QColor c) { return c == highlight; });
    for (int x = words[0].first; x <= words[0].second; ++x)
        EXPECT_TRUE(lit[x]) << "Hello at " << x;
    for (int x = last_letter_right + 2; x <= hebrew_right; ++x)
        EXPECT_TRUE(lit[x]) << "a selected Hebrew letter at " << x;
    for (int x = hebrew_left; x < last_letter_right - 1; ++x)
        EXPECT_FALSE(lit[x]) << "the unselected last letter at " << x;
    for (int x = words[2].first; x < picture.width(); ++x)
        EXPECT_FALSE(lit[x]) << "after the selection at " << x;
    // The unselected letter keeps its ink; the selected ones are drawn in
    // the selected-text colour on the highlight, never on the ground.
    const auto unlit_ink = columns(picture, [&](QColor c) { return c != ground && c != highlight; });
    EXPECT_TRUE(std::any_of(unlit_ink.begin() + hebrew_left, unlit_ink.begin() + last_letter_right - 1, [](bool b) {
        return b;
    }));
}

} // namespace writer_keys_test
