#pragma once
// The side panes' slides without widgets: what showing a pane needs of the
// window, where a slide stands at a moment, and one frame of it painted
// from the snapshots.

#include <QtGui/QColor>
#include <QtGui/QImage>

#include <cstdint>

class QPainter;

constexpr int kSideSlideMs = 300;
constexpr int kSideSlideTickMs = 5;

struct TkqPaneFit {
    int needed = 0;     // the window's client width the pane needs
    int pane_width = 0; // the pane's width to apply
    bool grow = false;  // the panel is narrower than needed: the window grows
};

// Showing a side pane: the pane counts with at most `cap` of its width,
// plus half the editor's general minimum, its splitter and the other
// side's pane and splitter (0 when hidden). Below `floor` the need becomes
// `floor` and the pane takes `floor_width` (0: it keeps its width). A
// panel narrower than the need narrows a wider pane to `cap` and grows.
TkqPaneFit fit_side_pane(int pane_width, int cap, int half_general_min, int splitter_width, int other_side, int floor,
                         int floor_width, int panel_width);

// A slide's value `elapsed_ms` after its start: linear, the end value from
// the full duration on (and the start value for a clock that went back).
int slide_value(int start, int end, int64_t elapsed_ms);

// One frame of a slide, in panel pixels.
struct TkqSlideFrame {
    bool library = true; // a library slide; else a chat slide
    int width = 0;       // the panel's
    int height = 0;
    QColor editor_color;
    const QImage *library_shot = nullptr;
    const QImage *editor_shot = nullptr;
    const QImage *chat_shot = nullptr;
    int editor_x = 0;
    // Library slide: where the editor area begins; the library splitter's
    // width.
    int ev_left = 0;
    int splitter_width = 0;
    // Chat slide: the editor view's left and the editor area's width.
    int editorview_left = 0;
    int ev_width = 0;
};

// The side pane stays anchored at its outer edge, uncovered or covered
// column by column, while the text column glides. Plain copies only.
void paint_slide_frame(QPainter &p, const TkqSlideFrame &frame);
