// The control itself and its host interface.

#include "editor_fixture.h"
#include "sheet_pieces.h"

#include "core/lang_res.h"

#include <QtTest/QTest>

// Its own namespace: the tests of a folder share translation units.
namespace control_test {

using namespace sheet_pieces;

namespace {

// A host that answers image sizes and counts what it is told.
class RecordingHost : public IkqEditorDelegate
{
public:
    int image_size_calls = 0;
    int changes = 0;
    void do_mouse_move(int, int) override {}
    void do_mouse_up(int, int) override {}
    void do_changed(const QString &, int) override { ++changes; }
    void should_save_pos(int, int) override {}
    void do_selection_changed() override {}
    void do_focus_changed(bool) override {}
    void open_mindmap(TkqMindmapParaList, const QString &) override {}
    void get_mindmap_para_ids(TkqStringArray &) override {}
    void update_mindmap(const QString &, TkqMindmapParaList) override {}
    void remove_mindmap(const QString &) override {}
    void drop_files(const QStringList &) override {}
    void popup_image_menu(TkqAttachmentItem *, const QString &, int, int) override {}
    void open_attachment(const QString &) override {}
    bool edit_link(TkqAttachmentItem *, QString &, QString &, QString &) override { return false; }
    bool edit_table(const QString &, int, int, QString &) override { return false; }
    bool edit_footnote(TkqAttachmentItem *, QString &) override { return false; }
    void popup_link_menu(TkqAttachmentItem *, int, int) override {}
    void popup_table_menu(TkqTableItemInfo *, int, int, int, int, int, int, const QString &, bool) override {}
    void popup_footnote_menu(TkqAttachmentItem *, int, int) override {}
    void show_insert_image() override {}
    void show_insert_link() override {}
    void show_insert_table() override {}
    void show_insert_footnote() override {}
    void popup_aiconfirm_menu(TkqAttachmentItem *, int, int) override {}
    void show_message(const QString &) override {}
    void mark_used_ai() override {}
    void do_content_refreshed() override {}
    void run_command(const QString &) override {}
    bool ai_items_disabled() override { return false; }
    void press_escape() override {}
    bool load_image(const QString &, const QString &, const QString &, QImage &, int &status, int &progress) override
    {
        status = IMAGE_STATUS_MISSING;
        progress = 0;
        return false;
    }
    bool get_preview_size(const QString &, const QString &, int &, int &) override { return false; }
    bool get_image_size(const QString &key, int &w, int &h) override
    {
        ++image_size_calls;
        if (key != KEY)
            return false;
        w = 640;
        h = 480;
        return true;
    }
    bool import_image_file(const QString &, QString &, QString &, int &, int &) override { return false; }
    void save_pasted_image(const QImage &, int &, int &, QString &) override {}
    TkqExternalSheet *get_external_sheet() override { return nullptr; }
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

TEST_F(EditorTest, TabIsKeptAsTextAndShiftEnterMakesNoParagraph)
{
    editor->load_content("ab");
    editor->set_selection_bounds(editor->pos_to_item(2), editor->pos_to_item(2));
    QTest::keyClick(editor.get(), Qt::Key_Tab);
    EXPECT_EQ(editor->get_content(), "a\tb");
    QTest::keyClick(editor.get(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(editor->get_content(), "a\tb");
    QTest::keyClick(editor.get(), Qt::Key_Return);
    EXPECT_EQ(editor->get_content(), "a\t\nb");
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
