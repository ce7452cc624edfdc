// A 2400 x 1600 screen drawn at twice the size: 1200 x 800 logical pixels
// (the offscreen platform takes the logical size),
// shorter than several of the program's windows are designed. Runs in its
// own process on an offscreen platform with that one screen.
#include "app/settings_form.h"

#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "testing/temp_data_dir.h"
#include "ui/menus.h"

#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <memory>

namespace short_screen_test {

class ShortScreenUser : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString user_id() const override { return QStringLiteral("user-1"); }
};

QRect work_area()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

TEST(OnAScaledShortScreen, PreferencesFitsAndEveryPageScrollsToItsLastRow)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    ASSERT_EQ(work_area().height(), 800);
    TempDataDir dir;
    ShortScreenUser user;
    set_user_mgr(&user);
    {
        std::unique_ptr<TSettingsForm> form(TkqBaseForm::CreateWithParentForm<TSettingsForm>(nullptr));
        form->move(work_area().topLeft());
        form->show();
        ASSERT_TRUE(run_queued_calls());
        EXPECT_TRUE(work_area().contains(form->geometry())) << form->geometry().height();
        EXPECT_EQ(form->width(), 1068) << "only the height gives way";

        QWidget *holder = form->page_holder();
        auto *scroller = qobject_cast<QScrollArea *>(holder->parentWidget()->parentWidget());
        ASSERT_NE(scroller, nullptr);
        // The pages keep their designed height: their last rows lie on them,
        // and the scroll bar reaches the holder's end.
        EXPECT_EQ(holder->height(), 820 - 30 - 1);
        EXPECT_EQ(scroller->viewport()->height() + scroller->verticalScrollBar()->maximum(), holder->height());
        EXPECT_LE(holder->width(), scroller->viewport()->width()) << "nothing to scroll sideways";
        // Scrolled to the end of one page, the next page shows from its top.
        scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
        form->set_page(2);
        EXPECT_EQ(scroller->verticalScrollBar()->value(), 0);
        for (int id : TSettingsForm::kPageIds) {
            SCOPED_TRACE(id);
            QWidget *page = form->page_panel(id);
            EXPECT_EQ(page->size(), holder->size());
            EXPECT_LE(page->childrenRect().bottom(), page->height());
        }
    }
    set_user_mgr(nullptr);
}

TEST(OnAScaledShortScreen, AMenuTallerThanTheScreenStaysOneColumn)
{
    QMenu menu;
    for (int i = 0; i < 60; ++i)
        menu.addAction(QStringLiteral("Item %1").arg(i));
    menu_utils().init_menu(&menu);
    menu.popup(work_area().topLeft());
    ASSERT_TRUE(run_events_until([&] { return menu.isVisible(); }));
    EXPECT_LE(menu.height(), work_area().height());
    const int x = menu.actionGeometry(menu.actions().first()).x();
    for (QAction *action : menu.actions())
        EXPECT_EQ(menu.actionGeometry(action).x(), x) << action->text().toStdString();
    menu.hide();
}

} // namespace short_screen_test
