// Opening the table dialog on a 200 x 8 table until its page has loaded, then
// reading the table back: the first page of the process (the browser engine
// starts) and the ones after it. Prints milliseconds per run.
#include "editor_views/table/add_table_form.h"

#include "core/options.h"
#include "library/table.h"
#include "ui/web/web_page.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace table_dialog_bench {

QString big_table()
{
    TkqTable t;
    t.set_size(200, 8);
    t.set_has_row_header(true);
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 8; ++c)
            t.set_cell(r, c, QStringLiteral("row %1 col %2 text").arg(r).arg(c));
    return t.get_table_text();
}

// Milliseconds from creating the dialog until its page loaded, and until the
// table is read back; -1 when it failed.
std::pair<qint64, qint64> open_and_read(const QString &table_text)
{
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<TAddTableForm> form(TkqBaseForm::Create<TAddTableForm>(nullptr));
    form->init_with(table_text, 100, 3);
    form->show();
    // Loaded: the page has drawn the table. (The view itself appears a fixed
    // 300 ms after the dialog, whatever the page.)
    while (!form->page_loaded()) {
        if (clock.elapsed() > 30000)
            return {-1, -1};
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    const qint64 shown = clock.elapsed();
    const QString text = form->get_text();
    const qint64 read = clock.elapsed();
    if (text != table_text)
        return {-1, -1};
    return {shown, read};
}

} // namespace table_dialog_bench

int main(int argc, char **argv)
{
    using namespace table_dialog_bench;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    QTemporaryDir config_home;
    setenv("XDG_CONFIG_HOME", config_home.path().toUtf8().constData(), 1);
    register_web_schemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    init_option();
    const QString table_text = big_table();
    const auto first = open_and_read(table_text);
    std::printf("table dialog 200 x 8, first page of the process: loaded %lld ms, read back %lld ms\n",
                static_cast<long long>(first.first),
                static_cast<long long>(first.second));
    qint64 worst = 0;
    for (int i = 0; i < 5; ++i) {
        const auto next = open_and_read(table_text);
        std::printf("table dialog 200 x 8, later page: loaded %lld ms, read back %lld ms\n",
                    static_cast<long long>(next.first),
                    static_cast<long long>(next.second));
        worst = next.second < 0 ? 1 << 30 : std::max(worst, next.second);
    }
    std::printf("worst later page: %lld ms (target under 400 ms)\n", static_cast<long long>(worst));
    free_option();
    return 0;
}
