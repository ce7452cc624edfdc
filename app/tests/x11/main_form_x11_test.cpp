// The main window on a real X display: the browser of the idea page draws
// into a texture, and a window the X server made for plain drawing would be
// torn down and made again when the browser first draws (it vanishes and
// comes back at every start).
// Also which renderer the pages take where OpenGL draws on the processor.
#include "app/main_form.h"
#include "app/startup_shell.h"

#include "app/tests/main_form_fixture.h"
#include "core/tests/event_loop_wait.h"

#include <QtGui/QWindow>
#include <QtQuickWidgets/QQuickWidget>

#include <gtest/gtest.h>

namespace main_form_x11_test {

using MainFormX11Test = main_form_fixture::MainFormFixture;

TEST_F(MainFormX11Test, ABrowserDrawingLaterKeepsTheShownWindow)
{
    for (const bool signed_in : {false, true}) {
        SCOPED_TRACE(signed_in);
        TMainForm &f = shown_form(signed_in);
        const WId shown = f.winId();
        // What the browser engine puts into the window once its page draws.
        auto *browser = new QQuickWidget(&f);
        browser->setGeometry(10, 10, 60, 60);
        browser->show();
        run_events_for(100);
        EXPECT_EQ(f.winId(), shown);
        form.reset();
    }
}

TEST(SceneGraphRenderer, OnlyARendererOnTheProcessorTakesTheSoftwareOne)
{
    const struct {
        const char *renderer;
        bool on_processor;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        // A graphics card whose driver names the compiler it uses.
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.42, 5.15.0-91-generic)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce GTX 1080/PCIe/SSE2", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(opengl_renderer_draws_on_processor(c.renderer), c.on_processor) << c.renderer;
}

// Run in a process of its own (the renderer is chosen once per process):
// where OpenGL draws on the processor, as this X server's does, the window
// holding a browser stays a plain picture, so a repaint is not the whole
// window drawn again as a texture.
TEST_F(MainFormX11Test, OnAProcessorDrawnDisplayTheWindowWithABrowserStaysPlain)
{
    if (!choose_scene_graph_renderer())
        GTEST_SKIP() << "OpenGL here is drawn by a graphics card";
    for (const bool signed_in : {false, true}) {
        SCOPED_TRACE(signed_in);
        TMainForm &f = shown_form(signed_in);
        auto *browser = new QQuickWidget(&f);
        browser->setGeometry(10, 10, 60, 60);
        browser->show();
        run_events_for(100);
        ASSERT_NE(f.windowHandle(), nullptr);
        EXPECT_EQ(f.windowHandle()->surfaceType(), QSurface::RasterSurface);
        form.reset();
    }
}

} // namespace main_form_x11_test
