#pragma once
// The library of the editor view benchmarks: a keyed database in a
// temporary data folder with folder F holding the given sheets, opened in
// the sheet list, and a main window whose view shows sheet "a". Everything
// is freed at the end.

#include "editor_views/editor_view.h"
#include "library/navi_mgr.h"
#include "library/navi_windows.h"
#include "library/sheets.h"
#include "testing/bench_library.h"
#include "testing/fake_navi_shell.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <functional>

// The list selects guid and view shows it once the list announces it (a
// long text is read on a worker first).
inline void editor_view_bench_show(TkqEditorView *view, const QString &guid)
{
    sheets().set_cur_selected_sheets({guid}, true);
    QElapsedTimer waited;
    waited.start();
    while (!(sheets().editing_sheet() && sheets().editing_sheet()->guid() == guid) && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    view->selected_sheets();
}

// Runs the event loop until done() holds; the largest gap between two turns
// of a 1 ms timer, in milliseconds.
inline double longest_stall_until(const std::function<bool()> &done, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    while (!done() && clock.elapsed() < timeout_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    // The turn that saw it done still counts.
    longest = std::max(longest, clock.elapsed() - last);
    return double(longest);
}

class EditorViewBenchLibrary : public BenchLibrary
{
public:
    // (guid, text) of the sheets in F.
    explicit EditorViewBenchLibrary(const QList<QPair<QString, QString>> &sheets_in_f)
    {
        add_folder(QStringLiteral("F"));
        for (const auto &[guid, text] : sheets_in_f)
            add_sheet(guid, QStringLiteral("F"), 1, text);
        open_folder(QStringLiteral("F"));
    }
};

// The main window, shown, its view on the library's selection of sheet "a".
class EditorViewBenchMainWindow
{
public:
    EditorViewBenchMainWindow()
    {
        host.resize(1000, 700);
        m_shell.main = &host;
        navi_mgr().set_shell(&m_shell);
        view = TkqBaseView::Create<TkqEditorView>(&host, &host);
        view->setGeometry(0, 0, 1000, 700);
        // Shown, so that the pane lays the editor out at its width.
        host.show();
        editor_view_bench_show(view, QStringLiteral("a"));
    }
    ~EditorViewBenchMainWindow()
    {
        delete view;
        navi_mgr().set_shell(nullptr);
    }
    EditorViewBenchMainWindow(const EditorViewBenchMainWindow &) = delete;
    EditorViewBenchMainWindow &operator=(const EditorViewBenchMainWindow &) = delete;

    QWidget host;
    TkqEditorView *view = nullptr;

private:
    FakeNaviShell m_shell;
};
