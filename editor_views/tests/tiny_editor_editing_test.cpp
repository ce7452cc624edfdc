// The small editor while the user edits: keys, undo and redo by whole
// actions, objects and the selection operations.

#include "tiny_editor_fixture.h"

#include "library/navi_mgr.h"

#include <QtCore/QRandomGenerator>
#include <QtTest/QTest>

namespace tiny_editor_editing_test {

class TinyEditingTest : public TinyEditorTest
{
protected:
    void SetUp() override
    {
        TinyEditorTest::SetUp();
        editor->show();
        editor->setFocus();
    }
    // Several tests below have a local string called key, which hides this helper inside them.
    // Those tests have to call QTest directly to press a key.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(editor.get(), k, mods); }
    // Gives the moving end of the selection. An inverted selection was made backwards, so its
    // caret is at the start: with bounds 1 and 3 the result is 1 when inverted and 3 otherwise.
    int caret() const
    {
        int s = 0, e = 0;
        bool inv = false;
        editor->get_sel_bounds(s, e, inv);
        return inv ? s : e;
    }
};

// Enter breaks the line alone or with Shift or Alt, on both Enter keys. With Ctrl it inserts
// nothing, even when Alt is held as well, and Tab inserts nothing either.
TEST_F(TinyEditingTest, EnterKeys)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString want;
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, QStringLiteral("a\nb")},
        {Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("a\nb")},
        {Qt::Key_Enter, Qt::AltModifier, QStringLiteral("a\nb")},
        {Qt::Key_Return, Qt::ControlModifier, QStringLiteral("ab")},
        {Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("ab")},
        {Qt::Key_Tab, Qt::NoModifier, QStringLiteral("ab")},
    };
    for (const Case &c : cases) {
        // Key and modifiers added together give a different number for each row, which is enough
        // to tell from a failure which row it was.
        SCOPED_TRACE(int(c.key) + int(c.mods));
        editor->load_content(QStringLiteral("ab"));
        caret_to(2);
        key(c.key, c.mods);
        EXPECT_EQ(editor->get_content(), c.want);
    }
    // The owner's key handler can keep Enter from the editor.
    editor->load_content(QStringLiteral("ab"));
    caret_to(2);
    // The handler answers through the pointer, so it has to run during the emit, as a connection
    // within one thread does. It stays connected as long as the editor lives, which is why this
    // part comes last in the test.
    QObject::connect(editor.get(), &TkqRVTinyEditor::key_down, editor.get(), [](QKeyEvent *ev, bool *handled) {
        if (ev->key() == Qt::Key_Return)
            *handled = true;
    });
    key(Qt::Key_Return);
    EXPECT_EQ(editor->get_content(), QStringLiteral("ab"));
}

// The two gaps lie on either side of the time within which typing merges into one step. At 2400 ms
// one Undo takes X and Y together; at 2600 ms it takes Y alone.
TEST_F(TinyEditingTest, TypingStepsMergeWithinTheirTime)
{
    struct Case {
        qint64 gap_ms;
        QString after_one_undo;
        QString after_one_redo;
    };
    const Case cases[] = {{2400, QStringLiteral("ab"), QStringLiteral("XabY")},
                          {2600, QStringLiteral("Xab"), QStringLiteral("Xab")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gap_ms);
        editor->load_content(QStringLiteral("ab"));
        caret_to(1);
        QTest::keyClicks(editor.get(), QStringLiteral("X"));
        // The time is moved by hand on the test's own clock, so the result does not depend on how
        // fast the machine runs.
        clock_ms += c.gap_ms;
        // Position 4 is the end of "Xab". The caret jumps between the two letters, and the first
        // row shows that this alone does not split the step.
        caret_to(4);
        QTest::keyClicks(editor.get(), QStringLiteral("Y"));
        ASSERT_EQ(editor->get_content(), QStringLiteral("XabY"));
        editor->Undo();
        EXPECT_EQ(editor->get_content(), c.after_one_undo);
        // In the merged case the history is already empty here, so this Undo must do nothing. The
        // second Redo below is idle in the same way.
        editor->Undo();
        EXPECT_EQ(editor->get_content(), QStringLiteral("ab"));
        // One Redo puts back what one Undo took.
        editor->Redo();
        EXPECT_EQ(editor->get_content(), c.after_one_redo);
        editor->Redo();
        EXPECT_EQ(editor->get_content(), QStringLiteral("XabY"));
    }
}

TEST_F(TinyEditingTest, PasteUndoesAndRedoesInOneStep)
{
    const QString link = link_markup(QStringLiteral("L"), QStringLiteral("http://l"), QString());
    editor->load_content(QStringLiteral("plain *it*"));
    // The items are compared besides the content, because the same text can be split or styled in
    // different ways. Undo has to restore the exact items, not just the letters.
    const std::vector<TinyItem> before = tiny_items(editor->document());
    // Position 7 lies right before the first asterisk of "plain *it*", so the paste ends up
    // against existing marks and the styles on both sides must survive.
    caret_to(7);
    editor->insert_and_scan(QStringLiteral("**b** ") + link + QStringLiteral("\nx_y_"), 7, -1);
    const std::vector<TinyItem> after = tiny_items(editor->document());
    const QString pasted = editor->get_content();
    ASSERT_EQ(pasted, QStringLiteral("plain **b** ") + link + QStringLiteral("\nx_y_*it*"));
    editor->Undo();
    EXPECT_EQ(editor->get_content(), QStringLiteral("plain *it*"));
    EXPECT_EQ(tiny_items(editor->document()), before);
    editor->Redo();
    EXPECT_EQ(editor->get_content(), pasted);
    EXPECT_EQ(tiny_items(editor->document()), after);
    editor->Undo();
    EXPECT_EQ(tiny_items(editor->document()), before);
    // The same through the keys, with a selection standing.
    editor->Redo();
    // The Redo above put the paste back, so there is a step to take. A selection that has nothing
    // to do with the paste must neither block Ctrl+Z nor change what it restores.
    editor->set_sel_bounds(1, 3);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(tiny_items(editor->document()), before);
    editor->Redo();
    EXPECT_EQ(tiny_items(editor->document()), after);
}

// Follows a picture from insertion through the history: it replaces the selection, is noted as a
// new attachment, and comes back on Redo.
TEST_F(TinyEditingTest, InsertedImageUndoesAndRedoes)
{
    const QString key = tiny_key(QLatin1Char('e'));
    owner.pictures.insert(key, tiny_picture(64, 48));
    editor->load_content(QStringLiteral("ab"));
    editor->set_sel_bounds(2, 3); // the selection goes first
    editor->insert_image(key, QStringLiteral("e.png"), 64, 48);
    const QString markup = QStringLiteral("![img:") + key + QStringLiteral("?e.png?64x48]");
    EXPECT_EQ(editor->get_content(), QStringLiteral("a") + markup);
    // The letter a takes one position and the object one more, so the caret behind the picture is
    // at 3, whatever the length of its markup.
    EXPECT_EQ(caret(), 3);
    TkqStringArray added;
    // Inserting must also report the key as newly added to the current sheet. The markup in the
    // content does not show whether that happened.
    navi_mgr().get_cur_sheet_newly_added_attachment(added);
    EXPECT_TRUE(added.contains(key));
    auto *image = qobject_cast<TkqImageItem *>(editor->document().item_control(1));
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->empty_image());

    // Deleting the selection and inserting the picture, made at once, are
    // one action.
    editor->Undo();
    EXPECT_EQ(editor->get_content(), QStringLiteral("ab"));
    editor->Redo();
    EXPECT_EQ(editor->get_content(), QStringLiteral("a") + markup);
    // Redo has to bring back the very same control, not a new one built from the markup, so the
    // history must keep a removed object alive.
    EXPECT_EQ(editor->document().item_control(1), image);
    // Apart in time they are two.
    editor->load_content(QStringLiteral("ab"));
    editor->set_sel_bounds(2, 3);
    editor->insert_image(key, QStringLiteral("e.png"), 64, 48);
    // Three seconds are beyond the merge time shown in the typing test. The first Undo therefore
    // takes the second picture alone, and the next one takes the first picture and restores the
    // deleted b with it.
    clock_ms += 3000;
    editor->insert_image(key, QStringLiteral("e.png"), 64, 48);
    editor->Undo();
    EXPECT_EQ(editor->get_content(), QStringLiteral("a") + markup);
    editor->Undo();
    EXPECT_EQ(editor->get_content(), QStringLiteral("ab"));
}

// The handlers of the object are called directly here, so no focus is needed. Positions: the
// object lies from 1 to 2, the second paragraph starts at 3, and 4 is between a and b.
TEST_F(TinyEditingTest, ObjectKeysAndDeletion)
{
    const QString key = tiny_key(QLatin1Char('o'));
    const QString img = tiny_image_markup(key);
    editor->load_content(img + QStringLiteral("\nab"));
    auto *ctrl = qobject_cast<TkqAttachmentItem *>(editor->document().item_control(0));
    ASSERT_TRUE(ctrl);
    // Shift+Left on an object at the very start does nothing.
    caret_to(4);
    ctrl->on_shiftleftpress(ctrl);
    EXPECT_EQ(caret(), 4);
    EXPECT_FALSE(editor->selection_exists());
    // Shift+Right from the object selects it together with the break behind it: 1 to 3, where 3 is
    // the start of the next paragraph.
    ctrl->on_shiftrightpress(ctrl);
    int s = 0, e = 0;
    bool inv = false;
    editor->get_sel_bounds(s, e, inv);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(e, 3);
    // A plain Right drops the selection and puts the caret directly behind the object, still in
    // its own paragraph.
    ctrl->on_rightpress(ctrl);
    EXPECT_EQ(caret(), 2);

    // Deleting with the following break takes the break too; without it
    // the paragraph stays.
    editor->delete_control(ctrl, true);
    EXPECT_EQ(editor->get_content(), QStringLiteral("ab"));
    EXPECT_EQ(caret(), 1);
    editor->Undo();
    EXPECT_EQ(editor->get_content(), img + QStringLiteral("\nab"));
    // The control is fetched again after Undo, so the test does not depend on the old pointer
    // still being the one in the document.
    ctrl = qobject_cast<TkqAttachmentItem *>(editor->document().item_control(0));
    ASSERT_TRUE(ctrl);
    // Without the flag an empty first paragraph remains, and the content starts with its line
    // break.
    editor->delete_control(ctrl, false);
    EXPECT_EQ(editor->get_content(), QStringLiteral("\nab"));
    // An object not in the document: nothing happens.
    TkqLinkItem stray(TkqAttachmentItemStyle{}, nullptr, nullptr);
    editor->delete_control(&stray, true);
    EXPECT_EQ(editor->get_content(), QStringLiteral("\nab"));
}

TEST_F(TinyEditingTest, ObjectEventsReachTheOwner)
{
    const QString key = tiny_key(QLatin1Char('m'));
    const QString link = link_markup(QStringLiteral("old"), QStringLiteral("http://o"), QString());
    editor->load_content(tiny_image_markup(key) + link);
    auto *image = qobject_cast<TkqAttachmentItem *>(editor->document().item_control(0));
    auto *ctrl = qobject_cast<TkqLinkItem *>(editor->document().item_control(1));
    ASSERT_TRUE(image && ctrl);
    image->on_dblclick(image);
    EXPECT_EQ(owner.opened, QStringList{key});
    // A right click is reported on release, with the kind of object. The picture's entry also
    // names the size it is shown in.
    image->on_mouse_up(image, Qt::RightButton, QPoint(5, 5));
    ctrl->on_mouse_up(ctrl, Qt::RightButton, QPoint(5, 5));
    EXPECT_EQ(owner.menus, (QStringList{QStringLiteral("image:small"), QStringLiteral("link")}));

    // A confirmed link dialog rewrites the markup; the caret goes after it.
    owner.link_answer = true;
    owner.link_text = QStringLiteral("new");
    owner.link_url = QStringLiteral("http://n");
    ctrl->on_dblclick(ctrl);
    const QString now = link_markup(QStringLiteral("new"), QStringLiteral("http://n"), QString());
    EXPECT_EQ(editor->get_content(), tiny_image_markup(key) + now);
    // Picture and link take one position each, so 3 is right behind the link.
    EXPECT_EQ(caret(), 3);
    // The same pointer is used before and after the change, so the control is expected to be
    // updated in place and not replaced.
    EXPECT_EQ(ctrl->text(), QStringLiteral("new"));
    // Undo brings back the markup and what the control shows with it.
    editor->Undo();
    EXPECT_EQ(editor->get_content(), tiny_image_markup(key) + link);
    EXPECT_EQ(ctrl->text(), QStringLiteral("old"));
    EXPECT_EQ(ctrl->url(), QStringLiteral("http://o"));
}

TEST_F(TinyEditingTest, AttachmentStatus)
{
    const QString key = tiny_key(QLatin1Char('s'));
    editor->load_content(QStringLiteral("a") + tiny_image_markup(key));
    auto *image = qobject_cast<TkqImageItem *>(editor->document().item_control(1));
    ASSERT_TRUE(image);
    // The owner has no picture under this key yet, so loading the content already ends in the
    // missing state.
    EXPECT_EQ(image->status(), IMAGE_STATUS_MISSING);
    // The picture arrives.
    owner.pictures.insert(key, tiny_picture(30, 30));
    // The picture has to be with the owner before this call, since the editor turns to the owner
    // for it when told that it is ready.
    editor->attachment_ready(key);
    EXPECT_EQ(image->status(), IMAGE_STATUS_READY);
    EXPECT_FALSE(image->empty_image());
    // Kept as the size with a picture, to show further down that a missing one shrinks to a
    // placeholder.
    const QSize normal = image->size();
    // Set by hand, so that the failure reported next has a running upload to end.
    image->set_status(IMAGE_STATUS_UPLOADING);
    editor->attachment_upload_temp_failed(key);
    EXPECT_EQ(image->status(), IMAGE_STATUS_UPLOAD_FAILED);
    editor->attachment_uploaded(key);
    EXPECT_EQ(image->status(), IMAGE_STATUS_READY);
    editor->attachment_not_exists(key);
    EXPECT_EQ(image->status(), IMAGE_STATUS_MISSING);
    // A missing picture is drawn as a box one text line high plus 4, centred in its line, whatever
    // size the picture had before.
    EXPECT_EQ(image->height(), editor->standard_line_height() + 4);
    EXPECT_NE(image->size(), normal);
    EXPECT_EQ(editor->document().item_valign(1), RtVAlign::middle);
    // None of it is a step the user can undo.
    EXPECT_EQ(editor->undo_lists().count(RtUndoListKind::undo), 0);
}

TEST_F(TinyEditingTest, LinksAndSelectedText)
{
    editor->load_content(QStringLiteral("see http://x.y/a here\nmail a_b@c.de now"));
    // Position 8 lies inside "http", which starts at 5. Any place within the address must give the
    // whole of it.
    caret_to(8);
    EXPECT_EQ(editor->cur_link(false), QStringLiteral("http://x.y/a"));
    // The second paragraph starts at 23 and the address at 28, so 29 is just before the
    // underscore. That sign must not be taken for a mark that ends the address. With true the
    // address is also selected, as the next check reads it back without the mailto: part.
    caret_to(29);
    EXPECT_EQ(editor->cur_link(true), QStringLiteral("mailto:a_b@c.de"));
    EXPECT_EQ(editor->get_selected_text_in_single_line(), QStringLiteral("a_b@c.de"));
    caret_to(2);
    EXPECT_EQ(editor->cur_link(false), QString());

    // A selection over two paragraphs gives the part in the first, objects
    // left out.
    editor->load_content(QStringLiteral("ab") + tiny_image_markup(tiny_key()) + QStringLiteral("cd\nef"));
    // The selection runs from b over the picture, "cd" and the break up to behind the e. Only
    // "bcd" comes back: the picture is skipped and the second paragraph is cut off.
    editor->set_sel_bounds(2, 8);
    EXPECT_EQ(editor->get_selected_text_in_single_line(), QStringLiteral("bcd"));
    caret_to(2);
    EXPECT_EQ(editor->get_selected_text_in_single_line(), QString());
}

// Clicks once with Ctrl near the first letter, where the caret must stay at the end. The plain
// click almost at the same point then moves it to 1, which shows that the first click did hit the
// text.
TEST_F(TinyEditingTest, CtrlClickMovesNothing)
{
    editor->load_content(QStringLiteral("abcdef"));
    caret_to(7);
    const QRect r = editor->document().item_rect(0);
    QTest::mouseClick(editor.get(), Qt::LeftButton, Qt::ControlModifier, QPoint(r.left() + 2, r.center().y()));
    EXPECT_EQ(caret(), 7);
    QTest::mouseClick(editor.get(), Qt::LeftButton, Qt::NoModifier, QPoint(r.left() + 1, r.center().y()));
    EXPECT_EQ(caret(), 1);
}

// Where a position lies in the text get_content gives.
int content_offset(const TkqRVTinyEditor &ed, int pos)
{
    // Walks the items with two counters: p in caret positions and off in characters of the
    // content. A letter or a break adds one to both, while an object adds one to p and its whole
    // markup to off. For "a", a markup of 10 characters and "b", position 3 gives offset 11.
    const RtDocument &doc = ed.document();
    int p = 1, off = 0;
    for (int i = 0; i < doc.item_count(); ++i) {
        // The first paragraph has no break before it. When the position is the end of the
        // paragraph above, the offset is returned before the break is counted: in "ab\nc" position
        // 3 gives 2 and position 4 gives 3.
        if (i > 0 && doc.is_para_start(i)) {
            if (p == pos)
                return off;
            ++p;
            ++off;
        }
        if (doc.is_text_item(i)) {
            const int len = doc.item_length(i);
            // The comparison is strict, so a position at the end of a text item is left to the
            // next item, the next break or the final return. The offset is the same in each case.
            if (pos < p + len)
                return off + (pos - p);
            p += len;
            off += len;
        } else {
            if (pos == p)
                return off;
            p += 1;
            off += int(doc.item_text(i).size());
        }
    }
    return off;
}

// Runs random edits on the editor and on a plain string side by side and compares them after each
// step. Typed and pasted pieces are chosen to open, close or break marks, links and objects, since
// scanning these must change how the text looks but never its characters.
TEST_F(TinyEditingTest, EditScriptsFollowAPlainStringModel)
{
    static const QStringList typed = {QStringLiteral("a"),
                                      QStringLiteral("*"),
                                      QStringLiteral("_"),
                                      QStringLiteral("`"),
                                      QStringLiteral("\\"),
                                      QStringLiteral(":"),
                                      QStringLiteral("/"),
                                      QStringLiteral("@"),
                                      QStringLiteral("."),
                                      QStringLiteral("中"),
                                      QStringLiteral(" "),
                                      QStringLiteral("]")};
    const QStringList pasted = {QStringLiteral("**b** "),
                                QStringLiteral("x\ny"),
                                QStringLiteral("http://a_b.c "),
                                tiny_image_markup(tiny_key(QLatin1Char('p'))),
                                link_markup(QStringLiteral("T"), QStringLiteral("http://t"), QString()),
                                QStringLiteral("![lnk:"),
                                QStringLiteral("~~s~~\n"),
                                QStringLiteral("q@r.st")};
    for (quint32 seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        // Seeding with the loop number repeats the same script on each run, so the seed and step
        // shown in a failure are enough to reproduce it.
        QRandomGenerator rng(seed);
        const QString loaded =
            QStringLiteral("one *two*\n") + tiny_image_markup(tiny_key(QLatin1Char('l'))) + QStringLiteral(" three");
        editor->load_content(loaded);
        QString model = loaded;
        for (int step = 0; step < 40; ++step) {
            // The gap is longer than the merge time, so typing in one step does not join the
            // typing of the step before.
            clock_ms += 3000;
            const int last = editor->get_last_pos();
            // bounded(last) gives 0 to last - 1, so the position runs from 1 to last and includes
            // the end of the document.
            const int pos = 1 + int(rng.bounded(last));
            // Typing takes two of the five numbers and so comes up twice as often as Backspace,
            // Enter or a paste.
            const int op = int(rng.bounded(5));
            if (op == 0 || op == 1) {
                const QString t = typed[int(rng.bounded(typed.size()))];
                caret_to(pos);
                // The string is changed first because content_offset reads the editor's document.
                // After the edit the same position could map to a different offset.
                model.insert(content_offset(*editor, pos), t);
                editor->InsertTextTyping(t);
            } else if (op == 2) {
                // At position 1 there is nothing to the left, so the step is dropped without
                // touching either side.
                if (pos < 2)
                    continue;
                caret_to(pos);
                // The two offsets enclose what one caret position covers: a letter, a line break
                // or an object's entire markup. Backspace has to remove exactly that.
                const int a = content_offset(*editor, pos - 1), b = content_offset(*editor, pos);
                model.remove(a, b - a);
                key(Qt::Key_Backspace);
            } else if (op == 3) {
                caret_to(pos);
                model.insert(content_offset(*editor, pos), QStringLiteral("\n"));
                key(Qt::Key_Return);
            } else {
                const QString t = pasted[int(rng.bounded(pasted.size()))];
                caret_to(pos);
                model.insert(content_offset(*editor, pos), t);
                editor->insert_and_scan(t, pos, pos + int(t.size()));
            }
            ASSERT_EQ(editor->get_content(), model) << "step " << step << " op " << op;
        }
        // The guard keeps a history that never empties from hanging the test. With 40 steps per
        // script, 200 rounds leave plenty of room.
        for (int guard = 0; guard < 200 && editor->undo_lists().count(RtUndoListKind::undo) > 0; ++guard)
            editor->Undo();
        EXPECT_EQ(editor->get_content(), loaded);
        for (int guard = 0; guard < 200 && editor->undo_lists().count(RtUndoListKind::redo) > 0; ++guard)
            editor->Redo();
        // Going back to the loaded text and then forward again must end at the model's last state,
        // so no step may lose or double a character in either direction.
        EXPECT_EQ(editor->get_content(), model);
    }
}

} // namespace tiny_editor_editing_test

namespace tiny_editor_editing_test {

// A markup typed character by character is text until an undo re-scans its
// paragraph; the history still leads back to the loaded text and forth.
TEST_F(TinyEditingTest, TypedMarkupBecomesObjectOnUndoAndHistoryHolds)
{
    const QString markup = link_markup(QStringLiteral("L"), QStringLiteral("http://l"), QString());
    editor->load_content(QStringLiteral("x"));
    caret_to(2);
    for (QChar c : markup) {
        // Spacing the letters out gives each its own step in the history, which makes the undo
        // pass through every half-typed state of the markup.
        clock_ms += 3000;
        editor->InsertTextTyping(QString(c));
    }
    clock_ms += 3000;
    caret_to(1);
    editor->InsertTextTyping(QStringLiteral("y"));
    // One item in all: y, x and the typed markup are still plain text, although the markup is
    // complete.
    ASSERT_EQ(editor->document().item_count(), 1);
    editor->Undo();
    EXPECT_EQ(editor->get_content(), QStringLiteral("x") + markup);
    // Taking back the y scanned the paragraph again, and the markup has become an object beside
    // the x. The content is the same as before.
    EXPECT_EQ(editor->document().item_count(), 2);
    for (int guard = 0; guard < 500 && editor->undo_lists().count(RtUndoListKind::undo) > 0; ++guard)
        editor->Undo();
    EXPECT_EQ(editor->get_content(), QStringLiteral("x"));
    for (int guard = 0; guard < 500 && editor->undo_lists().count(RtUndoListKind::redo) > 0; ++guard)
        editor->Redo();
    // Only the text is compared here. The steps were recorded while the markup was letters, and
    // they must replay correctly although it became an object in between.
    EXPECT_EQ(editor->get_content(), QStringLiteral("yx") + markup);
}

} // namespace tiny_editor_editing_test

namespace tiny_editor_editing_test {

// Selecting exactly one object hands it the keyboard; its keys move the
// caret and give the keyboard back to the editor.
TEST_F(TinyEditingTest, SelectedObjectTakesTheKeys)
{
    // Keyboard focus needs an active window, so the test stops here if the window does not become
    // active.
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    editor->load_content(tiny_image_markup(tiny_key(QLatin1Char('f'))) + QStringLiteral("ab"));
    auto *ctrl = qobject_cast<TkqAttachmentItem *>(editor->document().item_control(0));
    ASSERT_TRUE(ctrl);
    // The picture lies from 1 to 2, so exactly one object is selected. That is the condition for
    // it to get the keyboard.
    editor->set_sel_bounds(1, 2);
    // Pending events are run before the focus is checked, here and after the later keys, because
    // the focus need not have moved when the call returns.
    QCoreApplication::processEvents();
    ASSERT_TRUE(ctrl->hasFocus());
    EXPECT_EQ(editor->selected_control(), ctrl);
    // Gaining the focus put the caret before it; Shift+Left at the start
    // does nothing.
    EXPECT_EQ(caret(), 1);
    QTest::keyClick(ctrl, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_FALSE(editor->selection_exists());
    // The key goes to the object, not to the editor. The object has to move the editor's caret
    // behind itself and then give up the focus.
    QTest::keyClick(ctrl, Qt::Key_Right);
    EXPECT_EQ(caret(), 2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(editor->selected_control(), nullptr);
    // Delete on the object removes it.
    editor->set_sel_bounds(1, 2);
    QCoreApplication::processEvents();
    // The focus is asserted again before Delete, so that the key is tested on an object that holds
    // the keyboard. The pointer is not used after the deletion.
    ASSERT_TRUE(ctrl->hasFocus());
    QTest::keyClick(ctrl, Qt::Key_Delete);
    EXPECT_EQ(editor->get_content(), QStringLiteral("ab"));
}

} // namespace tiny_editor_editing_test
