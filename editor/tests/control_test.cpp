// The control itself and its host interface.

#include "editor_fixture.h"
#include "event_host.h"
#include "sheet_pieces.h"

#include "core/lang_res.h"

#include <QtTest/QTest>

// Its own namespace: the tests of a folder share translation units.
namespace control_test {

using namespace sheet_pieces;

namespace {

// A host that answers image sizes and counts what it is told.
class RecordingHost : public EditorHostStub
{
public:
    int image_size_calls = 0;
    int changes = 0;
    void do_changed(const QString &, int) override { ++changes; }
    bool get_image_size(const QString &key, int &w, int &h) override
    {
        ++image_size_calls;
        if (key != KEY)
            return false;
        w = 640;
        h = 480;
        return true;
    }
};

TkqAttachmentItem *first_control(const RtDocument &doc)
{
    for (int k = 0; k < doc.item_count(); ++k)
        if (auto *c = qobject_cast<TkqAttachmentItem *>(doc.item_control(k)))
            return c;
    return nullptr;
}

} // namespace

TEST_F(EditorTest, WithoutAHostImageSizesStayZero)
{
    const QString text = "a " + image() + " " + image("?n.png?0x10");
    editor->load_content(text);
    TkqAttachmentItem *c = first_control(editor->document());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->item_style().w, 0);
    EXPECT_EQ(c->item_style().h, 0);
    EXPECT_EQ(editor->get_content(), text);
    // Edits go unreported, and nothing breaks.
    editor->set_selection_bounds(editor->pos_to_item(1), editor->pos_to_item(1));
    EXPECT_TRUE(editor->InsertTextW("x"));
}

TEST_F(EditorTest, TheHostGivesSizesButTheMarkupStaysAsWritten)
{
    auto host = std::make_shared<RecordingHost>();
    editor->set_delegate(host);
    const QString text = image() + " " + image("?n.png?3x4") + " " + image("?n.png?0x4");
    editor->load_content(text);
    EXPECT_EQ(host->image_size_calls, 2); // not for the markup that gives both sizes
    TkqAttachmentItem *c = first_control(editor->document());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->item_style().w, 640);
    EXPECT_EQ(c->item_style().h, 480);
    EXPECT_EQ(editor->get_content(), text);
    EXPECT_EQ(editor->delegate(), host);
}

TEST_F(EditorTest, TabTypesNothingAndShiftEnterMakesNoParagraph)
{
    editor->load_content("ab");
    editor->set_selection_bounds(editor->pos_to_item(2), editor->pos_to_item(2));
    QTest::keyClick(editor.get(), Qt::Key_Tab);
    EXPECT_EQ(editor->get_content(), "ab");
    QTest::keyClick(editor.get(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(editor->get_content(), "ab");
    QTest::keyClick(editor.get(), Qt::Key_Return);
    EXPECT_EQ(editor->get_content(), "a\nb");
}

TEST_F(EditorTest, ARightClickDeselects)
{
    editor->load_content("some text here");
    editor->format();
    editor->select_all();
    ASSERT_TRUE(editor->selection_exists());
    QTest::mouseClick(editor.get(), Qt::RightButton, {}, QPoint(60, 120));
    EXPECT_FALSE(editor->selection_exists());
}

TEST_F(EditorTest, TheSpellingLanguageFollowsTheUiLanguage)
{
    EXPECT_EQ(editor->spelling_ui_language(), "English (US)");
    set_language_reader([] { return QStringLiteral("zh_cn"); });
    lang_res().apply_lang();
    editor->lang_changed();
    EXPECT_EQ(editor->spelling_ui_language(), QString::fromUtf8("简体中文"));
    set_language_reader([] { return QStringLiteral("en_us"); });
    lang_res().apply_lang();
    editor->lang_changed();
    EXPECT_EQ(editor->spelling_ui_language(), "English (US)");
    set_language_reader(nullptr);
    free_lang_res();
}

TEST_F(EditorTest, LockedRepaintsAndIsKept)
{
    editor->set_locked(2);
    EXPECT_EQ(editor->locked(), 2);
}

} // namespace control_test
