// The picture export window with its page, offscreen: a 4 MB JPEG through
// the bridge (target under 2 s), and a ten-page sheet as a long picture,
// from Start to finished (target under 10 s). One page load serves both.
#include "export/views/export_image_form.h"

#include "core/file_reveal.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "testing/temp_data_dir.h"
#include "ui/web/web_page.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>

namespace export_image_bench {

// Waits by handling events, since the page and its messages make progress only while the event
// loop runs. The condition is tested before the time, so work already done returns true at once. A
// false result means the time ran out.
bool spin_until(const std::function<bool()> &done, int timeout_ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct Shared {
    std::unique_ptr<TempDataDir> data;
    std::unique_ptr<QTemporaryDir> out;
    std::unique_ptr<TExportImageForm> form;
    QString save_to;
};

// One set of objects for the whole program, so both benchmarks use the same loaded page. main()
// has to release the form itself, before the application object goes.
Shared &shared()
{
    static Shared s;
    return s;
}

QString ten_pages()
{
    QStringList lines{QStringLiteral("# Ten pages")};
    for (int i = 0; i < 86; ++i)
        lines << QStringLiteral("Paragraph %1: a line of plain words that fills the width of the long picture and "
                                "wraps onto a second line, then a third one for good measure.")
                     .arg(i);
    return lines.join(QLatin1Char('\n'));
}

// Builds the window on the first call and returns the same one afterwards. The wait's result is
// not passed on, so callers check frontend_ready() before they measure.
TExportImageForm *page_form()
{
    Shared &s = shared();
    if (!s.form) {
        s.data = std::make_unique<TempDataDir>();
        s.out = std::make_unique<QTemporaryDir>();
        init_option();
        // Message boxes, the file manager and the save dialog are replaced because nobody is there
        // to answer them, and a run would wait for ever.
        set_msg_box_handler([](const TkqMsgBoxRequest &, bool &) { return MR_OK; });
        set_file_reveal_handler([](const QString &) {});
        // Reads save_to when the dialog is asked for, not now, so each run can name its own file.
        TExportImageForm::set_save_dialog([](const QString &, QWidget *) { return shared().save_to; });
        s.form.reset(TkqBaseForm::Create<TExportImageForm>(nullptr));
        s.form->start_content(ten_pages());
        s.form->show();
        spin_until([&] { return s.form->frontend_ready(); }, 60000);
    }
    return s.form.get();
}

void start_run(TExportImageForm *form, const QString &file)
{
    shared().save_to = file;
    form->show();
    form->setResult(0);
    form->handle_message(QStringLiteral(R"({"action":"nivra-export-image-request-dialog"})"));
}

void BM_TenPageSheetAsALongPicture(benchmark::State &state)
{
    TExportImageForm *form = page_form();
    if (!form->frontend_ready()) {
        state.SkipWithError("the page did not start");
        return;
    }
    int n = 0;
    size_t pages = 0;
    for (auto _ : state) {
        // A new name for every run, long1.jpeg and then long2.jpeg, so no run meets the file of an
        // earlier one.
        start_run(form, shared().out->filePath(QStringLiteral("long%1.jpeg").arg(++n)));
        if (!spin_until([&] { return form->result() == 1; }, 60000))
            state.SkipWithError("the export did not finish");
        pages = static_cast<size_t>(form->exported_files().size());
    }
    state.counters["pictures"] = static_cast<double>(pages);
}
// Has to stay registered before the next benchmark, which replaces the page's drawing function in
// the shared page for good. The count is fixed because a single run can take seconds.
BENCHMARK(BM_TenPageSheetAsALongPicture)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FourMegabyteJpegThroughTheBridge(benchmark::State &state)
{
    TExportImageForm *form = page_form();
    if (!form->frontend_ready()) {
        state.SkipWithError("the page did not start");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        // A run whose page draws nothing itself (the long-picture benchmark ran
        // first): the picture is posted by hand.
        form->page()->runJavaScript(QStringLiteral("window.nivraStartExport=function(){};"));
        start_run(form, shared().out->filePath(QStringLiteral("big%1.jpeg").arg(++n)));
        // 3 * 1024 * 1024 bytes become 4194304 Base64 characters, the 4 MB in question. They are a
        // simple pattern, so no picture is encoded, but building the text is part of the measured
        // time. It is built in pieces of 32768 because apply() passes every byte as an argument,
        // and engines limit how many there may be. The finished message is posted after the
        // picture, so a result of 1 comes after the picture was delivered.
        form->page()->runJavaScript(QStringLiteral(
            "(function(){var b=new Uint8Array(3*1024*1024);for(var i=0;i<b.length;i++)b[i]=(i*131)&255;"
            "var s='';for(var i=0;i<b.length;i+=32768)s+=String.fromCharCode.apply(null,b.subarray(i,i+32768));"
            "window.chrome.webview.postMessage({action:'nivra-export-image-save',fileName:'big',"
            "base64:'data:image/jpeg;base64,'+btoa(s)});"
            "window.chrome.webview.postMessage({action:'nivra-export-image-finished'});})()"));
        if (!spin_until([&] { return form->result() == 1; }, 30000))
            state.SkipWithError("the picture did not arrive");
    }
}
BENCHMARK(BM_FourMegabyteJpegThroughTheBridge)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace export_image_bench

int main(int argc, char **argv)
{
    // The final 0 keeps a value already in the environment, so the benchmark can still be run on a
    // real display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Chromium does not start as root with its sandbox on.
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    // Qt WebEngine needs its URL schemes and the shared OpenGL setting in place before the
    // application object exists, so neither call may move below it.
    register_web_schemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The form is a widget and must go while the application still exists. Left to the static
    // object, it would be destroyed after main() had returned.
    export_image_bench::shared().form.reset();
    benchmark::Shutdown();
    return 0;
}
