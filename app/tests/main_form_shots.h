#pragma once
// The main window's screenshots, shared by the tests at device pixel ratio
// 1 and 1.5: the logo while the library loads, the window signed in over
// the sample library (active and inactive border) and the sign-in page, in
// the Light and Dark themes.

#include "app/main_form.h"
#include "app/main_panel.h"
#include "core/tests/event_loop_wait.h"
#include "library/external_folders.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "editor_views/editor_view.h"
#include "library_views/groups_view.h"
#include "library_views/library_view.h"
#include "library_views/sheets_view.h"
#include "sync/views/login_panel.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace main_form_shots {

inline bool settle_shot_library()
{
    return run_events_until(
        [] { return !sheets().busy() && !groups().loading_groups() && !external_folders().busy(); });
}

inline void apply_shot_theme(TMainForm &form, const char *theme)
{
    colors().set_theme_silently(QString::fromLatin1(theme));
    images().reload_for_theme();
    if (TkqMainPanel *panel = form.main_panel())
        panel->theme_changed();
    if (TkqPanel *page = form.login_panel())
        page->theme_changed();
    form.update();
    QApplication::processEvents();
}

inline void save_shot(TMainForm &form, const QString &folder, const QString &name)
{
    QApplication::processEvents();
    EXPECT_TRUE(form.grab().toImage().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")))
        << name.toStdString();
}

// The library loads as at start: the tree, then All with its newest sheet
// open; the panel shows itself.
inline void load_shot_library(TMainForm &form)
{
    TkqMainPanel *panel = form.main_panel();
    ASSERT_NE(panel, nullptr);
    settle_shot_library();
    panel->libview()->groups_view()->reload_groups(false);
    settle_shot_library();
    groups().deselect_all_groups();
    external_folders().deselect_all_folders();
    if (TkqGroup *node = groups().get_group_by_guid(kGroupAll))
        node->set_selected(true);
    sheets().open_groups({kGroupAll}, true);
    settle_shot_library();
    run_queued_calls();
    panel->libview()->sheets_view()->reload_sheets(QString(), false, false, false, false);
    run_queued_calls();
    panel->library_view_loaded();
    run_queued_calls();
    panel->place_controls();
    // The editor hears of the open sheet through the hub, which the
    // window's message dispatch relays; here it is told directly.
    if (TkqSheet *sheet = sheets().editing_sheet())
        panel->editorview()->set_sheet(sheet);
    settle_shot_library();
    run_queued_calls();
}

// The signed-in shots; the form is made signed in with the real main
// panel, shown at its size, and nothing has loaded yet.
inline void write_signed_in_shots(TMainForm &form, const QString &folder, const QString &suffix)
{
    QDir().mkpath(folder);
    QApplication::setActiveWindow(&form);
    run_events_until([&] { return form.active(); });
    ASSERT_NE(form.main_panel(), nullptr);
    ASSERT_TRUE(form.main_panel()->isHidden());
    for (const char *theme : {"light", "dark"}) {
        apply_shot_theme(form, theme);
        save_shot(form, folder, QStringLiteral("main_form_loading_%1%2").arg(QLatin1String(theme), suffix));
    }
    load_shot_library(form);
    ASSERT_FALSE(form.main_panel()->isHidden());
    for (const char *theme : {"light", "dark"}) {
        apply_shot_theme(form, theme);
        save_shot(form, folder, QStringLiteral("main_form_signed_in_%1%2").arg(QLatin1String(theme), suffix));
    }
    QWidget other;
    other.setGeometry(form.geometry().right() + 20, 0, 100, 100);
    other.show();
    QApplication::setActiveWindow(&other);
    run_events_until([&] { return !form.active(); });
    for (const char *theme : {"light", "dark"}) {
        apply_shot_theme(form, theme);
        save_shot(form, folder, QStringLiteral("main_form_inactive_%1%2").arg(QLatin1String(theme), suffix));
    }
    apply_shot_theme(form, "light");
}

// The sign-in page; the form is made signed out with the page's factory
// registered and shown at its size.
inline void write_sign_in_shots(TMainForm &form, const QString &folder, const QString &suffix)
{
    QDir().mkpath(folder);
    ASSERT_NE(dynamic_cast<TkqLoginPanelPro *>(form.login_panel()), nullptr);
    for (const char *theme : {"light", "dark"}) {
        apply_shot_theme(form, theme);
        save_shot(form, folder, QStringLiteral("main_form_sign_in_%1%2").arg(QLatin1String(theme), suffix));
    }
    apply_shot_theme(form, "light");
}

} // namespace main_form_shots
