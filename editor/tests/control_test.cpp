// The control itself and its host interface.

#include "editor_fixture.h"
#include "event_host.h"
#include "sheet_pieces.h"

#include "core/lang_res.h"
#include "editor/image_item.h"

#include <QtTest/QTest>

#include <atomic>

// Its own namespace: the tests of a folder share translation units.
namespace control_test {

using namespace sheet_pieces;

namespace {

// A host that hands out pictures and counts what it is asked.
class RecordingHost : public EditorHostStub
{
public:
    std::atomic<int> load_calls{0}; // the picture worker calls too
    int preview_calls = 0;
    int changes = 0;
    void do_changed(const QString &, int) override { ++changes; }
    bool load_image(const QString &key, const QString &, const QString &, QImage &picture, int &status,
                    int &progress) override
    {
        ++load_calls;
        progress = 0;
        status = key == KEY ? IMAGE_STATUS_READY : IMAGE_STATUS_MISSING;
        if (key != KEY)
            return false;
        picture = QImage(640, 480, QImage::Format_RGB32);
        return true;
    }
    bool get_preview_size(const QString &, const QString &, int &, int &) override
    {
        ++preview_calls;
        return false;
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

TEST_F(EditorTest, TheHostGivesPicturesButTheMarkupStaysAsWritten)
{
    auto host = std::make_shared<RecordingHost>();
    editor->set_delegate(host);
    const QString text = image() + " " + image("?n.png?3x4") + " " + image("?n.png?0x4");
    editor->load_content(text);
    // Fetched at once only for the markups that do not give both sizes; the
    // other asks its preview size and waits for the picture worker.
    EXPECT_EQ(host->preview_calls, 1);
    auto *c = qobject_cast<TkqImageItem *>(first_control(editor->document()));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->image().size(), QSize(640, 480));
    EXPECT_EQ(c->item_style().w, 0);
    EXPECT_EQ(editor->get_content(), text);
    EXPECT_EQ(editor->delegate(), host);
    editor->set_delegate(nullptr);
    EXPECT_GE(host->load_calls, 2);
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

TEST_F(EditorTest, ARightClickOutsideTheSelectionDeselects)
{
    editor->load_content("some text here");
    editor->format();
    // Inside the selection it stays, for the menu that opens on release.
    editor->select_all();
    ASSERT_TRUE(editor->selection_exists());
    const QRect text = editor->item_client_rect(0);
    QTest::mouseClick(editor.get(), Qt::RightButton, {}, QPoint(text.left() + 5, text.center().y()));
    EXPECT_TRUE(editor->selection_exists());
    editor->set_sel_bounds(1, 5); // "some"
    QTest::mouseClick(editor.get(), Qt::RightButton, {}, QPoint(text.right() - 5, text.center().y()));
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
