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

} // namespace writer_keys_test
