// Picture, link and footnote controls in the editor: their markup, their box
// arithmetic, keys, focus and mouse, inserting and deleting them, footnote
// numbers and the attachment store's reports.

#include "editor_fixture.h"
#include "objects_host.h"
#include "sheet_pieces.h"

#include "platform/richview/undo.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

// Its own namespace: the tests of a folder share translation units.
namespace objects_test {

using namespace sheet_pieces;

namespace {

class ObjectsTest : public ObjectsEditorTest
{
protected:
    // Shows the editor with the focus on a control.
    void focus(TkqAttachmentItem *control)
    {
        editor->show();
        QApplication::setActiveWindow(editor.get());
        control->setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
        ASSERT_TRUE(control->hasFocus());
    }
    int caret_pos() { return selection().first; }
    std::pair<int, int> selection()
    {
        int s, e;
        bool inv;
        editor->get_sel_bounds(s, e, inv);
        return {s, e};
    }
};

TkqAttachmentItemStyle image_style(const QString &name, int w, int h, const QString &size)
{
    TkqAttachmentItemStyle st;
    st.key = KEY;
    st.original_name = name;
    st.w = w;
    st.h = h;
    st.show_size = size;
    return st;
}

} // namespace

TEST(ObjectMarkup, ImageWritesAPartOnlyWhenAllBeforeItAreThere)
{
    struct Case {
        QString name;
        int w, h;
        QString size;
        QString tail;
    };
    const std::vector<Case> cases = {
        {"", 0, 0, "", ""},
        {"", 640, 480, "small", ""},
        {"a.png", 0, 0, "", "?a.png"},
        {"a.png", 640, 0, "large", "?a.png"},
        {"a.png", 0, 480, "large", "?a.png"},
        {"a.png", 640, 480, "", "?a.png?640x480"},
        {"a.png", 640, 480, "medium+", "?a.png?640x480?medium+"},
    };
    for (const Case &c : cases) {
        TkqImageItem item(image_style(c.name, c.w, c.h, c.size));
        EXPECT_EQ(item.get_text(), image(c.tail)) << c.name.toStdString() << " " << c.w << "x" << c.h;
    }
}

TEST(ObjectMarkup, LinkAndFootnoteRoundTripTheirFields)
{
    TkqAttachmentItemStyle st;
    st.text = link_markup("text", "", "");
    TkqLinkItem bare(st);
    EXPECT_EQ(bare.text(), "text");
    EXPECT_EQ(bare.get_text(), LINK_PREFIX + base64_encode_utf8("text") + "??]");
    st.text = link();
    TkqLinkItem full(st);
    EXPECT_EQ(full.url(), "https://example.org/a?b=c");
    EXPECT_EQ(full.get_text(), link());

    TkqAttachmentItemStyle fn = parse_object_payload(OBJECT_FOOTNOTE, footnote());
    TkqFootnoteItem note(fn);
    EXPECT_EQ(note.get_text(), footnote());
}

TEST(ImageBox, SizesFollowTheRules)
{
    struct Case {
        int a;
        QString size;
        int w, h;
        int ppi;
        QSize box;
    };
    const std::vector<Case> cases = {
        // portrait at "medium" with A div 3 - 4 = 200: 66 x 200, widened to the minimum
        {612, "medium", 300, 900, 96, {80, 240}},
        {612, "medium", 400, 100, 96, {200, 50}},      // landscape
        {612, "medium", 60, 300, 96, {40, 200}},       // narrower than the minimum: not widened
        {800, "large", 50, 40, 96, {50, 40}},          // small pictures keep their size
        {1000, "large", 300, 900, 96, {300, 900}},     // no portrait rule for "large"
        {612, "medium+", 300, 900, 96, {190, 570}},    // halfway between medium and large
        {500, "large", 0, 0, 96, {497, 497}},          // nothing known: a square
        {6000, "medium", 1000, 5000, 144, {398, 900}}, // at most scale(600) = 900 high
        {6000, "medium", 5000, 1000, 144, {1994, 398}},
        {918, "medium", 300, 900, 144, {120, 360}}, // the minimum width scales too
    };
    for (const Case &c : cases)
        EXPECT_EQ(image_box_size(c.a, c.size, 8000, c.w, c.h, c.ppi), c.box)
            << c.a << " " << c.size.toStdString() << " " << c.w << "x" << c.h << " @" << c.ppi;
}

TEST_F(ObjectsTest, PicturesWithoutASizeLoadAtOnceAndFailuresKeepTheirStatus)
{
    host->answers[KEY] = {true, IMAGE_STATUS_UPLOADING, QSize(40, 30)};
    const QString missing = QStringLiteral("fedcba9876543210fedcba9876543210.png");
    const QString text = image() + " " + IMAGE_PREFIX + missing + "]";
    editor->load_content(text);
    const auto images = controls_of<TkqImageItem>(editor->document());
    ASSERT_EQ(images.size(), 2u);
    EXPECT_FALSE(images[0]->empty_image());
    EXPECT_EQ(images[0]->status(), IMAGE_STATUS_UPLOADING);
    // load_image answering false still sets its status: a missing picture
    // becomes the "Invalid IMG" label.
    EXPECT_TRUE(images[1]->empty_image());
    EXPECT_EQ(images[1]->status(), IMAGE_STATUS_MISSING);
    EXPECT_TRUE(images[1]->label_form());
    EXPECT_EQ(images[1]->height(), editor->standard_line_height() + 4);
    EXPECT_EQ(editor->get_content(), text);
}

TEST_F(ObjectsTest, SpaceOrEnterOnAFocusedImageOpensIt)
{
    editor->load_content("a" + image("?a.png?64x48?small"));
    TkqImageItem *img = controls_of<TkqImageItem>(editor->document()).at(0);
    focus(img);
    QTest::keyClick(img, Qt::Key_Space);
    QTest::keyClick(img, Qt::Key_Return);
    EXPECT_EQ(host->opened, QStringList({KEY, KEY}));
    // Other keys do nothing of the kind, and no key types into the text.
    QTest::keyClick(img, Qt::Key_A);
    EXPECT_EQ(host->opened.size(), 2);
    EXPECT_EQ(editor->get_content(), "a" + image("?a.png?64x48?small"));
}

TEST_F(ObjectsTest, ArrowsMoveTheCaretOffAControl)
{
    // "xyz" at 1-4, then "ab", the link at 7-8, "cd", then "uvw" from 11.
    const QString text = "xyz\nab" + link() + "cd\nuvw";
    struct Case {
        Qt::Key key;
        int from, to; // where the caret may end, inclusive
    };
    const std::vector<Case> cases = {
        {Qt::Key_Left, 7, 7},
        {Qt::Key_Right, 8, 8},
        {Qt::Key_Up, 1, 4},     // the line above
        {Qt::Key_Down, 11, 14}, // the line below
    };
    for (const Case &c : cases) {
        editor->load_content(text);
        TkqLinkItem *l = controls_of<TkqLinkItem>(editor->document()).at(0);
        focus(l);
        QTest::keyClick(l, c.key);
        QCoreApplication::processEvents();
        EXPECT_GE(caret_pos(), c.from) << c.key;
        EXPECT_LE(caret_pos(), c.to) << c.key;
        EXPECT_FALSE(editor->selection_exists()) << c.key;
        EXPECT_TRUE(editor->hasFocus());
        EXPECT_EQ(editor->selected_control(), nullptr);
    }
}

TEST_F(ObjectsTest, DeleteRemovesAControlInOneUndoableStep)
{
    const QString text = "ab" + link() + "cd";
    editor->load_content(text);
    TkqLinkItem *l = controls_of<TkqLinkItem>(editor->document()).at(0);
    focus(l);
    QTest::keyClick(l, Qt::Key_Delete);
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->get_content(), "abcd");
    EXPECT_EQ(caret_pos(), 3);
    editor->Undo();
    EXPECT_EQ(editor->get_content(), text);
}

TEST_F(ObjectsTest, ShiftLeftAndRightSelectTheControlWithItsNeighbour)
{
    editor->load_content(link() + "ab");
    TkqLinkItem *first = controls_of<TkqLinkItem>(editor->document()).at(0);
    focus(first);
    QTest::keyClick(first, Qt::Key_Left, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    // At the document start there is nothing before it: nothing is selected.
    EXPECT_FALSE(editor->selection_exists());

    editor->load_content("x" + link() + "y");
    TkqLinkItem *mid = controls_of<TkqLinkItem>(editor->document()).at(0);
    focus(mid);
    QTest::keyClick(mid, Qt::Key_Left, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(selection(), std::make_pair(1, 3));
    EXPECT_EQ(editor->range_text(1, 3, true), "x" + link());

    focus(mid);
    QTest::keyClick(mid, Qt::Key_Right, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(selection(), std::make_pair(2, 4));
    EXPECT_EQ(editor->range_text(2, 4, true), link() + "y");
}

TEST_F(ObjectsTest, DeletingAMiddleFootnoteRenumbersAndUndoRenumbersAgain)
{
    const QString a = footnote_markup("one"), b = footnote_markup("two"), c = footnote_markup("three");
    editor->load_content("x" + a + " y" + b + "\nz" + c);
    auto numbers = [&] {
        std::vector<int> out;
        for (TkqFootnoteItem *f : controls_of<TkqFootnoteItem>(editor->document()))
            out.push_back(f->number());
        return out;
    };
    EXPECT_EQ(numbers(), std::vector<int>({1, 2, 3}));
    editor->delete_control(controls_of<TkqFootnoteItem>(editor->document()).at(1), false);
    QCoreApplication::processEvents();
    EXPECT_EQ(numbers(), std::vector<int>({1, 2}));
    EXPECT_EQ(controls_of<TkqFootnoteItem>(editor->document()).at(1)->text(), "three");
    editor->Undo();
    QCoreApplication::processEvents();
    EXPECT_EQ(numbers(), std::vector<int>({1, 2, 3}));
    editor->Redo();
    QCoreApplication::processEvents();
    EXPECT_EQ(numbers(), std::vector<int>({1, 2}));
}

TEST_F(ObjectsTest, AnInsertOverASelectionDeletesThenInsertsAsTwoSteps)
{
    editor->load_content("hello world");
    editor->set_sel_bounds(7, 12);
    editor->insert_link("site", "https://example.org", "");
    const QString markup = link_markup("site", "https://example.org", "");
    EXPECT_EQ(editor->get_content(), "hello " + markup);
    RtUndo &undo = editor->undo_lists();
    ASSERT_GE(undo.count(RtUndoListKind::undo), 2);
    EXPECT_EQ(undo.info(RtUndoListKind::undo, 0).caption, "markup");
    EXPECT_EQ(undo.info(RtUndoListKind::undo, 1).caption, "delete");
    EXPECT_EQ(caret_pos(), 8);
    editor->Undo();
    editor->Undo();
    EXPECT_EQ(editor->get_content(), "hello world");
}

TEST_F(ObjectsTest, InsertedFootnotesAreNumberedWithTheOthers)
{
    editor->load_content("a" + footnote_markup("later"));
    editor->set_sel_bounds(1, 1);
    editor->insert_footnote("first");
    QCoreApplication::processEvents();
    const auto notes = controls_of<TkqFootnoteItem>(editor->document());
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0]->text(), "first");
    EXPECT_EQ(notes[0]->number(), 1);
    EXPECT_EQ(notes[1]->number(), 2);
    EXPECT_EQ(editor->get_content(), footnote_markup("first") + "a" + footnote_markup("later"));
}

TEST_F(ObjectsTest, AnInsertedImageNameCannotBreakTheMarkup)
{
    option().set_show_image_size("medium");
    editor->load_content("ab");
    editor->set_sel_bounds(2, 2);
    editor->insert_image(KEY, "shot [1]?v=2\nfinal.png", 64, 48);
    const QString markup = image("?shot (1)_v=2 final.png?64x48?medium");
    EXPECT_EQ(editor->get_content(), "a" + markup + "b");
    // Read back, the sheet holds the one picture with its size.
    editor->load_content(editor->get_content());
    const auto images = controls_of<TkqImageItem>(editor->document());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]->original_w(), 64);
    EXPECT_EQ(images[0]->size_name(), "medium");
}

TEST_F(ObjectsTest, AttachmentReportsChangeThePicturesOfTheirKey)
{
    const QString other = QStringLiteral("fedcba9876543210fedcba9876543210.png");
    host->answers[KEY] = {true, IMAGE_STATUS_UPLOADING, QSize(40, 30)};
    host->answers[other] = {true, IMAGE_STATUS_UPLOADING, QSize(40, 30)};
    editor->load_content(image("?a.png") + IMAGE_PREFIX + other + "?b.png]");
    const auto images = controls_of<TkqImageItem>(editor->document());
    ASSERT_EQ(images.size(), 2u);

    editor->attachment_upload_temp_failed(KEY);
    EXPECT_EQ(images[0]->status(), IMAGE_STATUS_UPLOAD_FAILED);
    EXPECT_EQ(images[1]->status(), IMAGE_STATUS_UPLOADING);
    editor->attachment_uploading(KEY, 50);
    EXPECT_EQ(images[0]->status(), IMAGE_STATUS_UPLOAD_FAILED);

    editor->attachment_uploaded(KEY);
    EXPECT_EQ(images[0]->status(), IMAGE_STATUS_READY);
    EXPECT_EQ(images[1]->status(), IMAGE_STATUS_UPLOADING);
    EXPECT_EQ(host->refreshed, 1);

    editor->attachment_not_exists(other);
    EXPECT_TRUE(images[1]->label_form());
    EXPECT_EQ(images[1]->height(), editor->standard_line_height() + 4);
    EXPECT_EQ(editor->document().item_valign(editor->document().find_control(images[1])), RtVAlign::middle);

    host->answers[other] = {true, IMAGE_STATUS_READY, QSize(50, 20)};
    editor->attachment_ready(other);
    EXPECT_EQ(images[1]->status(), IMAGE_STATUS_READY);
    EXPECT_EQ(images[1]->image().size(), QSize(50, 20));
    EXPECT_EQ(editor->get_content(), image("?a.png") + IMAGE_PREFIX + other + "?b.png]");
}

TEST_F(ObjectsTest, ResizingAPictureRewritesItsSizeName)
{
    host->answers[KEY] = {true, IMAGE_STATUS_READY, QSize(400, 300)};
    editor->load_content("a\n" + image("?a.png?400x300?small"));
    TkqImageItem *img = controls_of<TkqImageItem>(editor->document()).at(0);
    const QSize small = img->size();
    editor->resize_image(img, "large");
    EXPECT_EQ(editor->get_content(), "a\n" + image("?a.png?400x300?large"));
    EXPECT_GT(img->width(), small.width());
    editor->Undo();
    EXPECT_EQ(editor->get_content(), "a\n" + image("?a.png?400x300?small"));
}

TEST_F(ObjectsTest, EditingALinkOrFootnoteRewritesItsMarkup)
{
    editor->load_content("see " + link() + " and" + footnote_markup("old"));
    host->link_text = "new";
    host->link_url = "https://example.com";
    host->edit_link_answer = true;
    host->footnote_text = "changed";
    host->edit_footnote_answer = true;
    for (TkqAttachmentItem *c : controls_of(editor->document()))
        editor->double_click_control(c);
    EXPECT_EQ(editor->get_content(),
              "see " + link_markup("new", "https://example.com", "") + " and" + footnote_markup("changed"));
    // A dialog answering false changes nothing.
    host->edit_link_answer = false;
    host->link_text = "ignored";
    editor->double_click_control(controls_of<TkqLinkItem>(editor->document()).at(0));
    EXPECT_EQ(controls_of<TkqLinkItem>(editor->document()).at(0)->text(), "new");
}

TEST_F(ObjectsTest, AFocusedLinkOrFootnoteIsCountedByItsText)
{
    editor->load_content("see " + link() + " and" + footnote_markup("two words"));
    focus(controls_of<TkqLinkItem>(editor->document()).at(0));
    EXPECT_EQ(editor->get_selected_text_for_statistics(), "the text");
    focus(controls_of<TkqFootnoteItem>(editor->document()).at(0));
    EXPECT_EQ(editor->get_selected_text_for_statistics(), "two words");
}

TEST_F(ObjectsTest, TheRightButtonAsksForTheMenuOfTheControl)
{
    editor->load_content(image("?a.png?64x48?small") + link() + footnote());
    for (TkqAttachmentItem *c : controls_of(editor->document())) {
        c->show();
        QTest::mouseClick(c, Qt::RightButton);
    }
    EXPECT_EQ(host->menus, QStringList({"image small", "link", "footnote"}));
}

TEST_F(ObjectsTest, CurLinkReadsTheAddressUnderTheCaret)
{
    struct Case {
        QString text;
        int pos;
        QString link;
    };
    const std::vector<Case> cases = {
        {"go https://example.org now", 8, "https://example.org"},
        {"mail me@example.org", 10, "mailto:me@example.org"},
        {"plain words", 3, ""},
    };
    for (const Case &c : cases) {
        editor->load_content(c.text);
        editor->set_sel_bounds(c.pos, c.pos);
        EXPECT_EQ(editor->cur_link(true), c.link) << c.text.toStdString();
        EXPECT_EQ(editor->selection_exists(), !c.link.isEmpty()) << c.text.toStdString();
    }
}

TEST_F(ObjectsTest, ControlsTakeTheBackgroundOfTheirParagraph)
{
    editor->load_content("> quote " + link() + "\n%% note " + link() + "\n`` code " + link() + "\nplain " + link());
    const auto links = controls_of<TkqLinkItem>(editor->document());
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(links[0]->color(), tcolor_to_qcolor(colors().editor_quotes_background()));
    EXPECT_EQ(links[1]->color(), tcolor_to_qcolor(colors().editor_commentblock_background()));
    EXPECT_EQ(links[2]->color(), tcolor_to_qcolor(colors().editor_codeblock_background()));
    EXPECT_EQ(links[3]->color(), tcolor_to_qcolor(colors().editor_background()));
    colors().set_theme_silently("dark");
    editor->theme_changed();
    EXPECT_EQ(links[3]->color(), tcolor_to_qcolor(colors().editor_background()));
}

TEST_F(ObjectsTest, WideningTheEditorWidensItsPictures)
{
    host->answers[KEY] = {true, IMAGE_STATUS_READY, QSize(2000, 1000)};
    editor->load_content(image("?a.png?2000x1000?large"));
    TkqImageItem *img = controls_of<TkqImageItem>(editor->document()).at(0);
    const int before = img->width();
    editor->resize(1200, 600);
    editor->adjust_attachments_size();
    EXPECT_GT(img->width(), before);
    EXPECT_EQ(editor->get_content(), image("?a.png?2000x1000?large"));
}

} // namespace objects_test
