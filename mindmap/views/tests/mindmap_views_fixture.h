/*
 * Turns short paragraph literals into a loaded mind-map view that a test can click, edit and probe
 * for colours. A list of Para values goes through make_section, which numbers the rows and writes
 * their sheet text, and ViewFixture::load hands the result to the panel and renders a frame before
 * anything is located on it. Nodes are then found by their plain text, and their map rectangles
 * are turned into view points for mouse input. The recorder writes panel callbacks as lines of
 * text, so a test compares string lists. Fonts and pictures are process-wide and have to be loaded
 * before a panel is made.
 */
#pragma once
// A mind-map view on a small fixture section, a delegate that records what
// the view tells it, and pixel probes.

#include "core/fonts.h"
#include "core/lang_res.h"
#include "mindmap/mindmap.h"
#include "mindmap/views/mindmap_panel.h"
#include "testing/image_files.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtCore/QResource>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <memory>

#ifndef NIVRA_BUILD_FONTS_DIR
#define NIVRA_BUILD_FONTS_DIR ""
#endif

namespace mindmap_views_fixture {

inline void load_fonts_once()
{
    // The flag lives as long as the process, so every fixture may call this in its set-up and only
    // the first call loads anything.
    static bool loaded = false;
    if (!loaded) {
        load_shipped_fonts(QStringLiteral(NIVRA_BUILD_FONTS_DIR));
        // The test binary lies deeper than the program: its pictures by path.
        if (!register_image_resources())
            QResource::registerResource(QStringLiteral(NIVRA_IMAGES_RCC));
        loaded = true;
    }
}

// The program's fonts and no pictures: nothing reaches the library's
// attachment store (or its database).
inline TkqMindmapEnvironment plain_env()
{
    TkqMindmapEnvironment env;
    env.font_name = [] { return QStringLiteral("Lora"); };
    // Every key is answered with a null path, so the picture row of the fixture section leads to
    // no file.
    env.preview_file = [](const QString &) { return QString(); };
    return env;
}

inline QString picture_key()
{
    // A "k" and 31 zeros, 32 characters in all. The section text and the preview lookup both call
    // this function, so they agree on the key.
    return QStringLiteral("k").leftJustified(32, QLatin1Char('0'));
}

struct Para {
    Para(QString t, int l, bool f = false, QString ai = QString(), bool c = false)
        : text(std::move(t)), level(l), folded(f), ai_confirm(std::move(ai)), created(c)
    {
    }
    QString text;
    // Counts the leading tabs of a list row, so 0 is a top-level topic. The map's own node levels
    // are one higher: the heading is 0 there.
    int level = 0; // -1: the heading
    bool folded = false;
    QString ai_confirm;
    bool created = false;
    // Has no constructor argument; a test that needs it sets it on the finished value.
    bool edited = false;
};

inline TkqMindmapParaList make_section(const std::vector<Para> &paras)
{
    TkqMindmapParaList list;
    int n = 0;
    for (const Para &p : paras) {
        auto r = std::make_unique<TkqMindmapParaRec>();
        // The position in the list becomes both the item number and the number inside the id.
        // Tests rely on this: Beans, the fifth row, is item 4 with the id "p4_unorderlist", and
        // the heading is "p0_heading".
        r->item_no = n;
        r->level = p.level;
        r->is_heading = p.level < 0;
        r->para_id =
            QStringLiteral("p%1_").arg(n) + (p.level < 0 ? QStringLiteral("heading") : QStringLiteral("unorderlist"));
        // Level 2 gives two tabs, then "- Cherry tomatoes". The heading's -1 takes the other
        // branch, so the tab count is not negative.
        r->text = p.level < 0 ? QStringLiteral("## ") + p.text
                              : QString(p.level, QLatin1Char('\t')) + QStringLiteral("- ") + p.text;
        r->is_folded = p.folded;
        r->in_ai_confirm = p.ai_confirm;
        r->is_newly_created = p.created;
        r->is_newly_edited = p.edited;
        list.push_back(std::move(r));
        ++n;
    }
    return list;
}

// Heading, three levels, a folded node, a picture, an AI-thinking node and
// an AI result awaiting keep or discard.
inline std::vector<Para> fixture_paras()
{
    // Row order is part of the contract, since ids come from positions: a row put in before Beans
    // would change the id that tests expect. The two rows with "k1" share one AI result.
    return {
        {"Planning the garden", -1},
        {"Vegetables", 0},
        {"Tomatoes", 1},
        {"Cherry tomatoes", 2},
        {"Beans", 1, true},
        {"Broad beans", 2},
        {"Photo ![img:" + picture_key() + "?p.jpg?80x50]", 0},
        {"![ait:job1]", 0},
        {"Ideas from AI", 0, false, "k1"},
        {"Compost corner", 1, false, "k1"},
    };
}

// The node whose plain text is text.
inline PTkqMindmapNodeRec node_named(TkqMindmap &map, const QString &text)
{
    // The first match in the map's node order wins, so texts should be unique within a section.
    // Without a match the result is null, which callers have to check.
    for (PTkqMindmapNodeRec n : map.all_nodes())
        if (mindmap_node_plain_text(n) == text)
            return n;
    return nullptr;
}

class RecordingDelegate : public IkqMindmapPanelDelegate
{
public:
    QStringList calls;
    // Optional. It runs after the call has been appended, so a hook that reads calls finds the
    // current one at the end.
    std::function<void(const QString &call)> on_call;

    void add(const QString &call)
    {
        calls.append(call);
        if (on_call)
            on_call(call);
    }
    void mindmap_panel_fit_window(QPoint size, bool center) override
    {
        // The flag is written as a number, for example "fit_window 300x200 1", while insert_topic
        // writes "true" or "false".
        add(QStringLiteral("fit_window %1x%2 %3").arg(size.x()).arg(size.y()).arg(center));
    }
    void mindmap_panel_select_para(const QString &id, int no) override
    {
        add("select_para " + id + " " + QString::number(no));
    }
    void mindmap_panel_toggle_fold(const QString &id, int no) override
    {
        add("toggle_fold " + id + " " + QString::number(no));
    }
    void mindmap_panel_update_para(const QString &id, int no, const QString &text) override
    {
        add("update_para " + id + " " + QString::number(no) + " " + text);
    }
    void mindmap_panel_insert_topic(const QString &id, int no, const QString &text, bool flag) override
    {
        add("insert_topic " + id + " " + QString::number(no) + " " + text + " " + (flag ? "true" : "false"));
    }
    void mindmap_panel_insert_subtopic(const QString &id, int no, const QString &text) override
    {
        add("insert_subtopic " + id + " " + QString::number(no) + " " + text);
    }
    void mindmap_panel_update_menu() override { add(QStringLiteral("update_menu")); }
    void mindmap_panel_delete_para(const QString &id, int no) override
    {
        add("delete_para " + id + " " + QString::number(no));
    }
    void mindmap_panel_move_para_parent(const QString &id, int no, const QString &t, int tn, const QString &,
                                        int) override
    {
        // The number at the end is the moved paragraph's: 0 * tn adds nothing, so item 3 dropped
        // on item 7 records 3.
        add("move_parent " + id + " " + t + " " + QString::number(no + 0 * tn));
    }
    void mindmap_panel_move_para_above(const QString &id, int no, const QString &t, int tn, const QString &,
                                       int) override
    {
        add("move_above " + id + " " + t + " " + QString::number(no + 0 * tn));
    }
    void mindmap_panel_move_para_below(const QString &id, int no, const QString &t, int tn, const QString &,
                                       int) override
    {
        add("move_below " + id + " " + t + " " + QString::number(no + 0 * tn));
    }
    void mindmap_panel_save_as_image() override { add(QStringLiteral("save_as_image")); }
    void mindmap_panel_select_style() override { add(QStringLiteral("select_style")); }
    void mindmap_panel_ai_gen_article() override { add(QStringLiteral("ai_gen_article")); }
    void mindmap_panel_ai_ext_node(const QString &id, int no) override
    {
        add("ai_ext_node " + id + " " + QString::number(no));
    }
    void mindmap_panel_ai_keep(const QString &key) override { add("ai_keep " + key); }
    void mindmap_panel_ai_discard(const QString &key) override { add("ai_discard " + key); }
};

// A window with the view filling it, loaded with the fixture or another
// section.
class ViewFixture
{
public:
    explicit ViewFixture(QSize size = QSize(1300, 800), int ppi = 96)
    {
        load_fonts_once();
        colors().set_theme_silently(QStringLiteral("light"));
        picture_file = dir.filePath(QStringLiteral("p.jpg"));
        // The 80 by 50 pixels match the size written in the fixture's picture row.
        test_images::write_bytes(picture_file, test_images::jpeg_bytes(test_images::two_halves(80, 50)));
        TkqMindmapEnvironment env;
        env.font_name = [] { return QStringLiteral("Lora"); };
        // The lambda takes its own copy of the path and so does not depend on this object.
        const QString file = picture_file;
        env.preview_file = [file](const QString &key) { return key == picture_key() ? file : QString(); };
        window.resize(size);
        panel = new TkqMindmapPanel(&window, &window, env);
        // Set before a section is loaded, so the first layout already uses the requested
        // resolution.
        panel->set_test_ppi(ppi);
        panel->resize(size);
        window.show();
    }

    void load(std::vector<Para> paras, bool resize = false)
    {
        // The frame painted right after loading lets a test ask for node positions at once.
        panel->set_mindmap(make_section(paras), resize);
        paint();
    }

    // A frame, as the screen would have shown before the next input.
    void paint() { (void)panel->render(1); }

    PTkqMindmapNodeRec node(const QString &text) { return node_named(panel->mindmap(), text); }

    // The view point at the middle of a node's box.
    QPoint centre_of(const TkqMindmapNodeRec *n) const
    {
        // Node rectangles are in map coordinates; to_view applies the current scale and scroll
        // position, so the point holds only until either changes.
        const QPointF at = panel->to_view(n->rect.X + n->rect.Width / 2, n->rect.Y + n->rect.Height / 2);
        return at.toPoint();
    }

    // Declared before the window, so the folder with the picture is removed only after the window
    // has been destroyed.
    QTemporaryDir dir;
    QString picture_file;
    QWidget window;
    TkqMindmapPanel *panel = nullptr;
    // The constructor does not attach it; a test passes it to the panel when it wants the calls
    // recorded.
    RecordingDelegate delegate;
};

inline QColor tc(TColor c)
{
    return tcolor_to_qcolor(c);
}

// How far apart two colours are: the largest channel difference.
inline int color_gap(const QColor &a, const QColor &b)
{
    // (200, 10, 10) against (190, 40, 12) differs by 10, 30 and 2, so the gap is 30.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// The pixel at a view point of an image painted at its device pixel ratio.
inline QColor pixel_at(const QImage &image, QPointF p)
{
    // At a ratio of 2 the view point (10.5, 4) reads pixel (21, 8). The point has to lie inside
    // the image.
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(int(std::floor(p.x() * dpr)), int(std::floor(p.y() * dpr)));
}

// Whether any pixel within r view pixels of p is within tolerance of c.
inline bool near_color(const QImage &image, QPointF p, const QColor &c, int r = 1, int tolerance = 40)
{
    // With r = 1 this tries nine points. The steps are view pixels, so at a ratio of 2 they skip
    // every other image pixel. The tolerance is inclusive and leaves room for smoothed edges.
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (color_gap(pixel_at(image, p + QPointF(dx, dy)), c) <= tolerance)
                return true;
    return false;
}

} // namespace mindmap_views_fixture
