// Outline operations on the real editor offscreen: folding, the mind-map
// lists and the edits a mind map asks for, each as sheet text before, the
// action, and sheet text after.

#include "hosted_editor.h"

#include "library/sheet_text_styles.h"

#include <QtCore/QCoreApplication>

namespace outline_test {

// A host that also writes down what the editor tells the mind maps.
class MindmapHost : public EditorEventHost
{
public:
    struct Update {
        QString id;
        QStringList texts; // "<level>:<text>", "*" in front when newly created
    };
    std::vector<Update> opened;
    std::vector<Update> updated;
    QStringList removed;

    static QStringList texts_of(const TkqMindmapParaList &paras)
    {
        QStringList out;
        for (const auto &p : paras)
            out << (p->is_newly_created ? QStringLiteral("*") : QString()) +
                       QStringLiteral("%1:%2").arg(p->level).arg(p->text) +
                       (p->is_folded ? QStringLiteral(" (folded)") : QString());
        return out;
    }
    void open_mindmap(TkqMindmapParaList paras, const QString &para_id) override
    {
        opened.push_back({para_id, texts_of(paras)});
    }
    void update_mindmap(const QString &para_id, TkqMindmapParaList paras) override
    {
        updated.push_back({para_id, texts_of(paras)});
    }
    void remove_mindmap(const QString &para_id) override { removed << para_id; }
};

class OutlineTest : public HostedEditorTest<TkqRVEditor>
{
public:
    void SetUp() override
    {
        HostedEditorTest<TkqRVEditor>::SetUp();
        maps = std::make_shared<MindmapHost>();
        editor->set_delegate(maps);
        // The mind-map and fold queries want the focus.
        editor->activateWindow();
        editor->setFocus();
        QCoreApplication::processEvents();
    }
    void load(const QString &marked)
    {
        HostedEditorTest<TkqRVEditor>::load(marked);
        maps->opened.clear();
        maps->updated.clear();
        maps->removed.clear();
    }
    // The first item of the paragraph whose text (marker included) is given.
    int item(const QString &line) const
    {
        const RtDocument &doc = editor->document();
        for (int p = 0; p < doc.para_count(); ++p)
            if (editor->para_text(doc.para_first_item(p), true) == line)
                return doc.para_first_item(p);
        ADD_FAILURE() << "no line " << line.toStdString();
        return -1;
    }
    QString tag(const QString &line) const { return editor->document().item_tag(item(line)); }
    bool hidden(const QString &line) const
    {
        const RtDocument &doc = editor->document();
        const int first = item(line);
        return first >= 0 && doc.item_style(first) == STYLE_HIDDEN;
    }
    bool any_fold_left() const
    {
        const RtDocument &doc = editor->document();
        for (int i = 0; i < doc.item_count(); ++i)
            if (doc.item_style(i) == STYLE_HIDDEN || !doc.item_hint(i).isEmpty())
                return true;
        return false;
    }

    std::shared_ptr<MindmapHost> maps;
};

TEST_F(OutlineTest, FoldingHidesDeeperItemsAndUnfoldingOneLevelKeepsFoldedChildren)
{
    const QString sheet = QStringLiteral("- a\n\t- b\n\t\t- c\n- d");
    load(sheet);
    editor->fold_list_item(item(QStringLiteral("- a")));
    EXPECT_EQ(editor->get_content(), sheet);
    EXPECT_TRUE(hidden(QStringLiteral("\t- b")));
    EXPECT_TRUE(hidden(QStringLiteral("\t\t- c")));
    EXPECT_FALSE(hidden(QStringLiteral("- d")));
    EXPECT_TRUE(editor->is_para_folded(item(QStringLiteral("- a"))));
    EXPECT_EQ(editor->undo_lists().count(RtUndoListKind::undo), 0);

    load(sheet);
    editor->fold_list_item(item(QStringLiteral("\t- b")));
    editor->fold_list_item(item(QStringLiteral("- a")));
    editor->unfold_list_item(item(QStringLiteral("- a")), TkqRVEditor::READ_LEVEL, false);
    EXPECT_FALSE(hidden(QStringLiteral("\t- b")));
    EXPECT_TRUE(hidden(QStringLiteral("\t\t- c")));
    EXPECT_FALSE(editor->is_para_folded(item(QStringLiteral("- a"))));
    EXPECT_TRUE(editor->is_para_folded(item(QStringLiteral("\t- b"))));
    // The shown line is styled again: its marker is a bullet once more.
    EXPECT_EQ(editor->document().item_style(item(QStringLiteral("\t- b"))), STYLE_BULLET_FLAG);

    editor->unfold_all_lists();
    EXPECT_FALSE(any_fold_left());
    EXPECT_EQ(editor->folded_count(), 0);
    EXPECT_EQ(editor->get_content(), sheet);
}

TEST_F(OutlineTest, UndoUnfoldsEverythingThenUndoesThePreviousStep)
{
    load(QStringLiteral("- a‸\n\t- b\n- c\n\t- d"));
    editor->insert_text(QStringLiteral("z"));
    editor->fold_list_item(item(QStringLiteral("- az")));
    editor->fold_list_item(item(QStringLiteral("- c")));
    editor->Undo();
    EXPECT_EQ(editor->get_content(), QStringLiteral("- a\n\t- b\n- c\n\t- d"));
    EXPECT_FALSE(any_fold_left());
    EXPECT_EQ(editor->folded_count(), 0);
}

TEST_F(OutlineTest, SwitchFoldTogglesOnlyItemsWithDeeperChildrenAndChecksTheId)
{
    load(QStringLiteral("- a\n\t- b\n- c"));
    const int a = item(QStringLiteral("- a")), c = item(QStringLiteral("- c"));
    editor->switch_fold_para(a, QStringLiteral("stale"));
    EXPECT_FALSE(editor->is_para_folded(a));
    editor->switch_fold_para(c, tag(QStringLiteral("- c"))); // a leaf
    EXPECT_FALSE(editor->is_para_folded(c));
    editor->switch_fold_para(a, tag(QStringLiteral("- a")));
    EXPECT_TRUE(editor->is_para_folded(a));
    bool folded = false;
    editor->set_sel_bounds(2, 2);
    EXPECT_TRUE(editor->can_fold_list(folded));
    EXPECT_TRUE(folded);
    editor->switch_fold_para(a, tag(QStringLiteral("- a")));
    EXPECT_FALSE(editor->is_para_folded(a));
    EXPECT_FALSE(any_fold_left());
}

TEST_F(OutlineTest, NewMindmapInsertsASectionAndOpensItAtTheNewItem)
{
    const struct {
        const char *name;
        QString before, after;
    } rows[] = {
        {"empty line", QStringLiteral("‸"), QStringLiteral("# Central Topic\n\n- \n")},
        {"plain text", QStringLiteral("Hel‸lo"), QStringLiteral("Hello\n# Central Topic\n\n- \n")},
        {"heading", QStringLiteral("# ‸T"), QStringLiteral("# T\n- \n")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        load(row.before);
        EXPECT_TRUE(editor->Focused());
        editor->new_mindmap();
        EXPECT_EQ(editor->get_content(), row.after);
        ASSERT_EQ(maps->opened.size(), 1u);
        EXPECT_EQ(maps->opened[0].id, tag(QStringLiteral("- ")));
        EXPECT_TRUE(maps->opened[0].id.endsWith(QStringLiteral("_unorderlist")));
        EXPECT_EQ(maps->opened[0].texts.last(), QStringLiteral("0:- "));
    }
}

TEST_F(OutlineTest, OpenMindmapRootsAtTheHeadingOrTheListsFirstItem)
{
    load(QStringLiteral("# H\n\n- a\n\t- b‸\npara"));
    editor->open_mindmap(QString());
    ASSERT_EQ(maps->opened.size(), 1u);
    EXPECT_EQ(maps->opened[0].texts,
              QStringList({QStringLiteral("-1:# H"), QStringLiteral("0:- a"), QStringLiteral("1:\t- b")}));

    load(QStringLiteral("para\n- a\n- b‸"));
    editor->open_mindmap(QStringLiteral("x"));
    ASSERT_EQ(maps->opened.size(), 1u);
    EXPECT_EQ(maps->opened[0].id, QStringLiteral("x"));
    EXPECT_EQ(maps->opened[0].texts, QStringList({QStringLiteral("0:- a"), QStringLiteral("0:- b")}));

    load(QStringLiteral("pa‸ra\n- a"));
    EXPECT_FALSE(editor->can_mindmap());
    editor->open_mindmap(QString());
    EXPECT_TRUE(maps->opened.empty());
}

TEST_F(OutlineTest, TheMapOfTheCaretsSectionOpensWhileAnotherPaneHasTheFocus)
{
    // The sheet list took the focus after the sheet was picked there; the
    // window's menu and key still open the map of the caret's section.
    load(QStringLiteral("# H‸\n- a\n- b"));
    editor->clearFocus();
    ASSERT_FALSE(editor->Focused());
    EXPECT_TRUE(editor->can_mindmap());
    EXPECT_FALSE(editor->can_newmindmap());
    editor->open_mindmap(QString());
    ASSERT_EQ(maps->opened.size(), 1u);
    EXPECT_EQ(maps->opened[0].texts,
              QStringList({QStringLiteral("-1:# H"), QStringLiteral("0:- a"), QStringLiteral("0:- b")}));
}

TEST_F(OutlineTest, InsertTopicAndSubtopic)
{
    const QString sheet = QStringLiteral("- a\n\t- b\n- c");
    const struct {
        const char *name;
        bool sub, at_last;
        QString after;
    } rows[] = {
        {"topic after the subtree", false, false, QStringLiteral("- a\n\t- b\n- n\n- c")},
        {"subtopic after the children", true, false, QStringLiteral("- a\n\t- b\n\t- n\n- c")},
        {"topic after the last sibling", false, true, QStringLiteral("- a\n\t- b\n- c\n- n")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        load(sheet);
        const QString c_tag = tag(QStringLiteral("- c"));
        maps->mindmap_ids = {tag(QStringLiteral("- a"))};
        if (row.sub)
            editor->insert_subtopic(item(QStringLiteral("- a")), tag(QStringLiteral("- a")), QStringLiteral("n"));
        else
            editor->insert_topic(
                item(QStringLiteral("- a")), tag(QStringLiteral("- a")), row.at_last, QStringLiteral("n"));
        EXPECT_EQ(editor->get_content(), row.after);
        EXPECT_EQ(tag(QStringLiteral("- c")), c_tag);
        // The change report refreshes the open map, the new line marked.
        QCoreApplication::processEvents();
        ASSERT_FALSE(maps->updated.empty());
        const QString line =
            QStringLiteral("*%1:%2- n").arg(row.sub ? 1 : 0).arg(row.sub ? QStringLiteral("\t") : QString());
        EXPECT_TRUE(maps->updated.front().texts.contains(line));
        maps->mindmap_ids.clear();
        editor->Undo();
        EXPECT_EQ(editor->get_content(), sheet);
    }
    load(QStringLiteral("# H\n\n- a"));
    editor->insert_topic(item(QStringLiteral("# H")), tag(QStringLiteral("# H")), true, QStringLiteral("n"));
    EXPECT_EQ(editor->get_content(), QStringLiteral("# H\n\n- a\n- n"));
}

TEST_F(OutlineTest, DeleteAndUpdateParagraphs)
{
    const QString sheet = QStringLiteral("- a\n\t- b\n\t\t- c\n- d");
    load(sheet);
    editor->delete_para(item(QStringLiteral("\t- b")), tag(QStringLiteral("\t- b")));
    EXPECT_EQ(editor->get_content(), QStringLiteral("- a\n- d"));
    editor->Undo();
    EXPECT_EQ(editor->get_content(), sheet);

    editor->delete_para(item(QStringLiteral("- d")), tag(QStringLiteral("- d")));
    EXPECT_EQ(editor->get_content(), QStringLiteral("- a\n\t- b\n\t\t- c"));

    load(sheet);
    const QString a_tag = tag(QStringLiteral("- a"));
    editor->update_para(item(QStringLiteral("- a")), a_tag, QStringLiteral("- A **x**"));
    EXPECT_EQ(editor->get_content(), QStringLiteral("- A **x**\n\t- b\n\t\t- c\n- d"));
    EXPECT_EQ(tag(QStringLiteral("- A **x**")), a_tag);
}

TEST_F(OutlineTest, StaleRequestsChangeNothing)
{
    const QString sheet = QStringLiteral("- a\n\t- b\n- c");
    load(sheet);
    const int a = item(QStringLiteral("- a"));
    const QString a_tag = tag(QStringLiteral("- a"));
    const int c = item(QStringLiteral("- c"));
    editor->delete_para(a, tag(QStringLiteral("- c")));
    editor->delete_para(9999, a_tag);
    editor->delete_para(-1, a_tag);
    editor->update_para(c, a_tag, QStringLiteral("- x"));
    editor->insert_topic(c, a_tag, false, QStringLiteral("x"));
    editor->move_para_above(c, a_tag, a, a_tag, a, a_tag);
    EXPECT_EQ(editor->get_content(), sheet);
    EXPECT_EQ(editor->undo_lists().count(RtUndoListKind::undo), 0);
}

TEST_F(OutlineTest, MovesAboveBelowAndUnderAParent)
{
    const QString sheet = QStringLiteral("- a\n\t- b\n\t\t- c\n\t\t\t- e\n- d");
    enum Kind { above, below, parent };
    const struct {
        const char *name;
        Kind kind;
        const char *moved, *target;
        QString after; // empty: unchanged
    } rows[] = {
        {"d above a", above, "- d", "- a", QStringLiteral("- d\n- a\n\t- b\n\t\t- c\n\t\t\t- e")},
        {"a below d", below, "- a", "- d", QStringLiteral("- d\n- a\n\t- b\n\t\t- c\n\t\t\t- e")},
        {"c above b takes b's level", above, "\t\t- c", "\t- b", QStringLiteral("- a\n\t- c\n\t\t- e\n\t- b\n- d")},
        {"d under b", parent, "- d", "\t- b", QStringLiteral("- a\n\t- b\n\t\t- c\n\t\t\t- e\n\t\t- d")},
        {"c under the synthetic root", parent, "\t\t- c", nullptr, QStringLiteral("- a\n\t- b\n- d\n- c\n\t- e")},
        {"target inside the moved subtree", below, "- a", "\t\t- c", QString()},
        {"under its own child", parent, "- a", "\t- b", QString()},
        {"below its own last line", below, "- a", "\t\t\t- e", QString()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        load(sheet);
        const QString moved = QString::fromUtf8(row.moved);
        const int leading = item(QStringLiteral("- a"));
        const QString leading_tag = tag(QStringLiteral("- a"));
        const QString target_id =
            row.target ? tag(QString::fromUtf8(row.target)) : QString::fromLatin1(DEFTITLE_unorderlist);
        const int target_item = row.target ? item(QString::fromUtf8(row.target)) : -1;
        switch (row.kind) {
        case above:
            editor->move_para_above(item(moved), tag(moved), target_item, target_id, leading, leading_tag);
            break;
        case below:
            editor->move_para_below(item(moved), tag(moved), target_item, target_id, leading, leading_tag);
            break;
        case parent:
            editor->move_para_parent(item(moved), tag(moved), target_item, target_id, leading, leading_tag);
            break;
        }
        EXPECT_EQ(editor->get_content(), row.after.isEmpty() ? sheet : row.after);
        editor->Undo();
        EXPECT_EQ(editor->get_content(), sheet);
    }
}

TEST_F(OutlineTest, AMoveUnderTheHeadingEndsTheSectionAtLevelZero)
{
    load(QStringLiteral("# H\n\n- a\n\t- b\n- c\npara"));
    const int h = item(QStringLiteral("# H"));
    editor->move_para_parent(item(QStringLiteral("\t- b")),
                             tag(QStringLiteral("\t- b")),
                             h,
                             tag(QStringLiteral("# H")),
                             h,
                             tag(QStringLiteral("# H")));
    EXPECT_EQ(editor->get_content(), QStringLiteral("# H\n\n- a\n- c\n- b\npara"));
}

TEST_F(OutlineTest, SyncUpdatesOpenMapsAndRemovesGoneOnes)
{
    load(QStringLiteral("# H\n\n- a\n\t- b\n# Lone\npara\n- x"));
    editor->fold_list_item(item(QStringLiteral("- a")));
    maps->updated.clear();
    editor->sync_mindmaps({tag(QStringLiteral("# H")),
                           tag(QStringLiteral("# Lone")),
                           tag(QStringLiteral("- x")),
                           QStringLiteral("gone")});
    ASSERT_EQ(maps->updated.size(), 2u);
    EXPECT_EQ(maps->updated[0].id, tag(QStringLiteral("# H")));
    EXPECT_EQ(maps->updated[0].texts, QStringList({QStringLiteral("-1:# H"), QStringLiteral("0:- a (folded)")}));
    EXPECT_EQ(maps->updated[1].texts, QStringList({QStringLiteral("0:- x")}));
    EXPECT_EQ(maps->removed, QStringList({tag(QStringLiteral("# Lone")), QStringLiteral("gone")}));
}

TEST_F(OutlineTest, HeadingListCutsLongLinesAndStopsAt200)
{
    const QString long70 = QStringLiteral("# ") + QString(68, QLatin1Char('x'));
    const QString exact64 = QStringLiteral("## ") + QString(61, QLatin1Char('y'));
    load(long70 + QStringLiteral("\ntext\n") + exact64);
    QList<QPair<QString, int>> list;
    ASSERT_EQ(editor->get_all_headings(list), 2);
    EXPECT_EQ(list[0].first, long70.left(60) + QStringLiteral("..."));
    EXPECT_EQ(list[0].second, item(long70));
    EXPECT_EQ(list[1].first, exact64);

    QStringList many;
    for (int i = 0; i < 250; ++i)
        many << QStringLiteral("# h%1").arg(i);
    load(many.join(QLatin1Char('\n')));
    EXPECT_EQ(editor->get_all_headings(list), 200);
    EXPECT_EQ(list.last().first, QStringLiteral("# h199"));
}

} // namespace outline_test

namespace outline_test {

TEST_F(OutlineTest, ListLevelQueries)
{
    const struct {
        const char *name;
        QString sheet;
        bool inc, dec;
    } rows[] = {
        {"first item", QStringLiteral("- a‸\n- b"), false, false},
        {"sibling after a sibling", QStringLiteral("- a\n- b‸"), true, false},
        {"after a deeper item", QStringLiteral("- a\n\t\t- b\n\t- c‸"), true, true},
        {"after a shallower item", QStringLiteral("- a\n\t- b‸"), false, true},
        {"plain line", QStringLiteral("- a\nb‸"), false, false},
        {"selection with a plain line", QStringLiteral("- a\n\t- ⟦b\nc⟧"), false, false},
        {"selection of items", QStringLiteral("- a\n- ⟦b\n- c⟧"), true, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        load(row.sheet);
        EXPECT_EQ(editor->can_inc_list_level(), row.inc);
        EXPECT_EQ(editor->can_dec_list_level(), row.dec);
    }
}

} // namespace outline_test
