#pragma once
// Helpers for the editing and undo tests: a view over the shared test
// styles, and the document written out as items and as text.

#include "platform/richview/positions.h"
#include "platform/richview/table.h"
#include "platform/richview/view.h"
#include "richview_fixture.h"

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include <ostream>

// Failures show texts as text.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace rt_test {

// Every item: "¶<para style> " when it starts a paragraph, then
// <style>'text' for text, <markup name WxH valign> for a control (name: the
// widget's object name) and [markup] for a table; #tag and ~hint follow.
inline QString dump(const RtDocument &doc)
{
    QStringList out;
    for (int i = 0; i < doc.item_count(); ++i) {
        QString s;
        if (doc.is_para_start(i))
            s += QStringLiteral("¶%1 ").arg(doc.item_para_style(i));
        const int style = doc.item_style(i);
        if (style >= 0) {
            s += QStringLiteral("%1'%2'").arg(style).arg(doc.item_text(i));
        } else if (style == rt_item_control) {
            const QWidget *w = doc.item_control(i);
            s += QStringLiteral("<%1 %2 %3x%4 %5>")
                     .arg(doc.item_text(i), w ? w->objectName() : QStringLiteral("none"))
                     .arg(w ? w->width() : 0)
                     .arg(w ? w->height() : 0)
                     .arg(doc.item_valign(i) == RtVAlign::bottom ? "bottom" : "middle");
        } else {
            s += QStringLiteral("[%1]").arg(doc.item_text(i));
        }
        if (!doc.item_tag(i).isEmpty())
            s += "#" + doc.item_tag(i);
        if (!doc.item_hint(i).isEmpty())
            s += "~" + doc.item_hint(i);
        out << s;
    }
    return out.join(' ');
}

// The text with LF between paragraphs and objects as their markup.
inline QString text_of(const RtDocument &doc)
{
    QString s;
    for (int i = 0; i < doc.item_count(); ++i) {
        if (i > 0 && doc.is_para_start(i))
            s += '\n';
        s += doc.item_text(i);
    }
    return s;
}

// The rules every edit keeps.
inline void expect_well_formed(const RtDocument &doc)
{
    if (doc.item_count() == 0)
        return;
    EXPECT_TRUE(doc.is_para_start(0));
    for (int i = 0; i < doc.item_count(); ++i) {
        if (doc.item_style(i) == rt_item_table) {
            EXPECT_TRUE(doc.is_para_start(i)) << "table at " << i;
            if (i + 1 < doc.item_count()) {
                EXPECT_TRUE(doc.is_para_start(i + 1)) << "after the table at " << i;
            }
        }
        if (doc.is_text_item(i) && doc.item_text(i).isEmpty()) {
            bool alone = doc.is_para_start(i) && (i + 1 == doc.item_count() || doc.is_para_start(i + 1));
            EXPECT_TRUE(alone) << "empty item " << i << " in " << qPrintable(dump(doc));
        }
    }
}

// Laying out only what changed must give what laying out everything gives.
inline void expect_layout_current(RtView &view)
{
    RtDocument &doc = view.document();
    view.format_changed();
    std::vector<QRect> rects;
    for (int i = 0; i < doc.item_count(); ++i)
        rects.push_back(doc.item_rect(i));
    const int height = doc.height();
    doc.format(doc.width());
    EXPECT_EQ(doc.height(), height);
    for (int i = 0; i < doc.item_count(); ++i)
        EXPECT_EQ(doc.item_rect(i), rects[i]) << "item " << i;
}

inline QWidget *named_control(const QString &name, int w = 12, int h = 10)
{
    QWidget *c = make_control(w, h);
    c->setObjectName(name);
    return c;
}

// A view whose editing hooks the tests steer and watch.
class HookedView : public RtView
{
public:
    bool allow = true;
    std::function<int(int style, int user_data)> conversion;
    std::vector<std::pair<bool, bool>> changes; // DoChange's (clear_redo, tag_change)

protected:
    bool BeforeChange() override { return allow && RtView::BeforeChange(); }
    void DoChange(bool clear_redo, bool tag_change) override
    {
        changes.emplace_back(clear_redo, tag_change);
        RtView::DoChange(clear_redo, tag_change);
    }
    int convert_text_style(int style, int user_data) override
    {
        return conversion ? conversion(style, user_data) : RtView::convert_text_style(style, user_data);
    }
};

class RtEditTest : public testing::Test
{
protected:
    std::unique_ptr<RtStyleTable> styles = make_styles();
    HookedView view;
    RtDocument &doc = view.document();
    RtUndo &undo = view.undo_lists();

    void SetUp() override
    {
        view.set_style_table(styles.get());
        view.resize(400, 300);
    }
    // The caret at an absolute position (1-based, positions.h), or a
    // selection with the caret at its end.
    void caret_at(int pos) { select(pos, pos); }
    void select(int from, int to) { doc.set_selection(pos_to_item(doc, from), pos_to_item(doc, to)); }
    int undo_count() { return undo.count(RtUndoListKind::undo); }
    int redo_count() { return undo.count(RtUndoListKind::redo); }
    int caret_pos() { return item_to_pos(doc, doc.selection_caret().item, doc.selection_caret().offset); }
};

} // namespace rt_test
