// Keys typed between a menu's key and the menu showing.

#include "ui/menu_type_ahead.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

namespace menu_type_ahead_test {

// The type-ahead object is shared by the tests, so TearDown reports the key as handled even when a
// test stopped halfway.
class MenuTypeAhead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        menu_type_ahead().install();
        field.show();
        QApplication::setActiveWindow(&field);
        field.setFocus();
    }
    void TearDown() override { menu_type_ahead().key_handled(); }

    QLineEdit field;
};

TEST_F(MenuTypeAhead, KeysTypedBeforeTheMenuShowsGoToTheMenu)
{
    QMenu menu;
    bool chosen = false;
    QObject::connect(menu.addAction(QStringLiteral("&Preferences")), &QAction::triggered, [&] { chosen = true; });
    menu_type_ahead().hold();
    menu_type_ahead().expect_menu();
    // P is the mnemonic of "&Preferences": held back from the field and passed to the menu later,
    // it triggers that item.
    QTest::keyClick(&field, Qt::Key_P);
    // Chords and modifiers are not held: the menu's own key is one.
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    // With a menu expected this must not release the key yet; processing events gives a wrongly
    // released one the chance to reach the field.
    menu_type_ahead().key_handled();
    QCoreApplication::processEvents();
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_TRUE(menu_type_ahead().holding());

    menu.popup(QPoint(10, 10));
    QTRY_VERIFY(chosen);
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_FALSE(menu_type_ahead().holding());
}

TEST_F(MenuTypeAhead, WithoutAMenuOnItsWayTheKeysGoOnInOrder)
{
    menu_type_ahead().hold();
    QTest::keyClicks(&field, QStringLiteral("xy"));
    EXPECT_TRUE(field.text().isEmpty());
    // No menu was announced, so the held keys go back to the field, through the event loop.
    menu_type_ahead().key_handled();
    QCoreApplication::processEvents();
    EXPECT_EQ(field.text(), "xy");
    EXPECT_FALSE(menu_type_ahead().holding());
}

TEST_F(MenuTypeAhead, AMenuThatNeverShowsLetsTheKeysGoInTime)
{
    // Expecting a menu is enough to hold keys, without a call to hold first.
    menu_type_ahead().expect_menu();
    QTest::keyClick(&field, Qt::Key_Z);
    menu_type_ahead().key_handled();
    EXPECT_TRUE(field.text().isEmpty());
    // The hold ends after kHoldMs; the 3000 are slack for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(field.text(), QStringLiteral("z"), TkqMenuTypeAhead::kHoldMs + 3000);
}

} // namespace menu_type_ahead_test
