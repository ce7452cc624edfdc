// The settings dialog: building and showing it with every page (target
// under 250 ms), and a theme change while it is open (target under 100 ms).

#include "app/settings_form.h"

#include "core/options.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "service/local_service.h"
#include "testing/temp_data_dir.h"
#include "ui/colors.h"

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

class SettingsBenchUser : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString user_id() const override { return QStringLiteral("user-1"); }
};

// Members are built before the constructor body and destroyed after the destructor body, so the
// folder and the user exist for as long as the library is open.
struct SettingsBenchFixture {
    SettingsBenchFixture()
    {
        // Drops a library that may still be open from earlier, so that the next db() call starts
        // afresh.
        free_db();
        set_user_mgr(&user);
        (void)db().working();
    }
    ~SettingsBenchFixture()
    {
        free_local_service();
        free_option();
        set_user_mgr(nullptr);
        free_db();
    }
    TempDataDir dir;
    SettingsBenchUser user;
};

void BM_BuildAndShow(benchmark::State &state)
{
    SettingsBenchFixture fixture;
    for (auto _ : state) {
        // The form is also destroyed at the end of each round, so that cost is part of the
        // measured time.
        std::unique_ptr<TSettingsForm> form(TkqBaseForm::CreateWithParentForm<TSettingsForm>(nullptr));
        form->show();
        // Handles the events that showing has queued, so they count towards the time.
        QApplication::processEvents();
        benchmark::DoNotOptimize(form->active_page());
    }
}
BENCHMARK(BM_BuildAndShow)->Unit(benchmark::kMillisecond);

void BM_ThemeChangeWhileOpen(benchmark::State &state)
{
    SettingsBenchFixture fixture;
    std::unique_ptr<TSettingsForm> form(TkqBaseForm::CreateWithParentForm<TSettingsForm>(nullptr));
    form->show();
    bool dark = false;
    for (auto _ : state) {
        // Flipping each round makes every pass a real change; the first one goes to dark.
        dark = !dark;
        colors().set_theme_silently(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        form->theme_changed();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ThemeChangeWhileOpen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication is constructed, which is when Qt chooses its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
