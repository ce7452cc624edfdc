/*
 * Checks the panel of selectable cards: the grid arithmetic on its own, then clicks, selection,
 * scrolling and the tip footer on a real panel. The fixture places a two-column panel on a host
 * widget and records each announced selection in two lists, one of indexes and one of tags. Items
 * get their rectangles only when the panel is rendered, so the tests add items, lay them out, and
 * then click at points taken from those rectangles.
 */
#include "ui/colors.h"
#include "ui/select_items_panel.h"
#include "ui/tests/pixels.h"

#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace select_items_panel_test {

QImage solid(int w, int h, QColor color = Qt::darkCyan)
{
    // The pixels of a new QImage are uninitialised, so the fill is needed before the image is
    // used.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

struct Fixture : ::testing::Test {
    void SetUp() override
    {
        host.resize(420, 400);
        panel.reset(TkqBaseView::Create<TkqSelectItemsPanel>(&host, &host));
        panel->resize(420, 400);
        panel->set_cols(2);
        panel->on_item_selected = [this](TkqSelectItemsPanel *, int index) { selected.append(index); };
        panel->on_item_selected2 = [this](TkqSelectItemsPanel *, int, const QString &tag) { tags.append(tag); };
    }

    // Lays the cards out the way a paint does.
    void layout() { panel->render(); }

    // Takes panel coordinates. Call layout() first, since the points usually come from rectangles
    // that it fills in.
    void click(QPoint at) { QTest::mouseClick(panel.get(), Qt::LeftButton, {}, at); }

    // The host is declared before the panel because members are destroyed in reverse order. The
    // panel is also the host's child, so a host that went first would delete it and the unique_ptr
    // would delete it again.
    QWidget host;
    std::unique_ptr<TkqSelectItemsPanel> panel;
    QList<int> selected;
    QStringList tags;
};

} // namespace select_items_panel_test

using SelectItemsPanel = select_items_panel_test::Fixture;

TEST(SelectItemsGrid, CellsRowsAndContentHeight)
{
    // One row: the card height plus one gap; an item without a card takes no cell.
    TkqGridLayout one = select_items_grid({100, 0, 100}, 2, 150, 5, 7, 10);
    EXPECT_EQ(one.content_height, 110);
    // The second card sits at 5 + 150 + 10 = 165. The top of 7 shifts the positions but is not
    // part of the content height. The extra parentheses keep the macro from splitting the list at
    // its commas.
    EXPECT_EQ(one.positions, (QList<QPoint>{{5, 7}, {-1, -1}, {165, 7}}));

    // Rows advance by the tallest card seen so far, not by their own.
    TkqGridLayout rows = select_items_grid({50, 100, 60, 70, 40}, 2, 150, 0, 0, 10);
    EXPECT_EQ(rows.positions[2], QPoint(0, 110));
    EXPECT_EQ(rows.positions[4], QPoint(0, 220)) << "a row of 70 px still advances by 100";
    EXPECT_EQ(rows.content_height, 330);

    TkqGridLayout single = select_items_grid({80}, 1, 150, 0, 0, 10);
    EXPECT_EQ(single.content_height, 90);
    EXPECT_EQ(select_items_grid({}, 2, 150, 0, 0, 10).content_height, 0);
}

TEST_F(SelectItemsPanel, ANilPreviewIsCountedButTakesNoCell)
{
    panel->add_item(QImage(), "", 0, 0);
    panel->add_item(select_items_panel_test::solid(160, 100), "", 0, 0);
    EXPECT_EQ(panel->count(), 2);
    layout();
    EXPECT_TRUE(panel->item(0).paint_rect.isEmpty());
    const QRect card = panel->item(1).paint_rect;
    EXPECT_EQ(card.topLeft(), QPoint(0, 0)) << "the first cell";
    EXPECT_EQ(card.width(), panel->card_width());
    click(card.center());
    // The announced index is that of the item, not of the cell: item 1 stands in the first cell.
    EXPECT_EQ(selected, QList<int>{1});
    EXPECT_EQ(panel->selected_item(), 1);
}

TEST_F(SelectItemsPanel, ButtonClicksFallThroughToTheOtherButtonThenToSelection)
{
    // One image serves all four button arguments, so each button has the same size whichever of
    // them is drawn.
    const QImage button = select_items_panel_test::solid(30, 16, Qt::white);
    for (const char *tag : {"light", "dark"})
        panel->add_item(
            select_items_panel_test::solid(160, 100), button, button, button, button, tag, "", 0, 0, false, false);
    layout();
    const TkqSelectItemsPanelItem &second = panel->item(1);
    ASSERT_FALSE(second.btn1_paint_rect.isEmpty());
    ASSERT_FALSE(second.btn2_paint_rect.isEmpty());
    EXPECT_LT(second.btn1_paint_rect.right(), second.btn2_paint_rect.left()) << "button 2 at the right";

    QStringList clicks;
    panel->on_btn2_clicked = [&](TkqSelectItemsPanel *, int index, const QString &tag) {
        clicks.append(QStringLiteral("2:%1:%2").arg(index).arg(tag));
    };
    // Only button 2 has a handler at this point, and it must not receive a click that lies in
    // button 1's rectangle.
    click(second.btn1_paint_rect.center());
    EXPECT_TRUE(clicks.isEmpty());
    EXPECT_EQ(selected, QList<int>{1}) << "button 1 has no handler: the item is selected";
    EXPECT_EQ(tags, QStringList{"dark"});

    click(second.btn2_paint_rect.center());
    EXPECT_EQ(clicks, QStringList{"2:1:dark"});
    EXPECT_EQ(selected.size(), 1);

    panel->on_btn1_clicked = [&](TkqSelectItemsPanel *, int index, const QString &) {
        clicks.append(QStringLiteral("1:%1").arg(index));
    };
    click(panel->item(0).btn1_paint_rect.center());
    EXPECT_EQ(clicks.last(), "1:0");
    // A handled button click still moves the selection, here from 1 to 0, but on_item_selected is
    // not called, so the list keeps its single entry.
    EXPECT_EQ(panel->selected_item(), 0);
    EXPECT_EQ(selected.size(), 1);

    click(QPoint(panel->width() - 2, panel->height() - 2));
    EXPECT_EQ(panel->selected_item(), 0) << "outside every card nothing happens";
}

TEST_F(SelectItemsPanel, SelectingOutOfRangeChangesNothing)
{
    panel->add_item(select_items_panel_test::solid(160, 100), "", 0, 0);
    panel->add_item(select_items_panel_test::solid(160, 100), "", 0, 0);
    panel->set_selected_item(1);
    EXPECT_EQ(selected, QList<int>{1});
    // With two items the valid indexes are 0 and 1, so these are the nearest values on either
    // side.
    for (const int bad : {-1, 2}) {
        panel->set_selected_item(bad);
        EXPECT_EQ(panel->selected_item(), 1);
    }
    EXPECT_EQ(selected.size(), 1);
    // While updating the choice is stored but not announced.
    panel->begin_update_items();
    panel->set_selected_item(0);
    panel->end_update_items();
    EXPECT_EQ(panel->selected_item(), 0);
    // Checked after end_update_items(), so the change is not announced late either.
    EXPECT_EQ(selected.size(), 1);
}

TEST_F(SelectItemsPanel, CardsHeightsWheelAndFooter)
{
    panel->set_left_margin(10);
    panel->set_right_margin(10);
    panel->add_item(select_items_panel_test::solid(160, 100), "Default", 0xFFFFFF, 0x000000);
    layout();
    // (420 - 20 - 10) / 2 = 195 wide; preview 195 - 6 - 2 = 187 wide keeps its
    // aspect: 116 high; the card adds 2 x 3 + 2.
    EXPECT_EQ(panel->card_width(), 195);
    EXPECT_EQ(panel->item(0).paint_rect, QRect(10, 0, 195, 124));
    // A wheel notch scrolls a third of the first card.
    for (int i = 0; i < 8; ++i)
        panel->add_item(select_items_panel_test::solid(160, 100), "", 0, 0);
    // Lays out the added cards before the wheel event. Nine cards in two columns make five rows,
    // more than the 400 px of the panel, so there is room to scroll.
    panel->grab();
    // An angle delta of -120 is one notch down, and top_offset() grows by 124 / 3 = 41.
    QWheelEvent wheel(QPointF(50, 50),
                      panel->mapToGlobal(QPointF(50, 50)),
                      {},
                      QPoint(0, -120),
                      Qt::NoButton,
                      Qt::NoModifier,
                      Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(panel.get(), &wheel);
    EXPECT_EQ(panel->top_offset(), 124 / 3);

    panel->set_tip("Pick a theme.");
    EXPECT_EQ(panel->fixed_footer(), 0) << "stored, not shown";
    panel->set_show_tip(true);
    EXPECT_EQ(panel->fixed_footer(), 40);
    const QImage image = panel->render();
    // Row 400 - 40 = 360 is the first row of the footer.
    EXPECT_EQ(pixel(image, 200, 400 - 40), rgb_of(colors().group_button_highlight_background()));
}
