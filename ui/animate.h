#pragma once
// Short blocking animations of control bounds and window opacity, and
// looping frame animations of a picture list. Times are milliseconds of the
// program's tick clock; positions and sizes are pixels of the control's
// parent.

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TkqKitTimer;
class TkqKitWait;
class TkqAnimate;

using TkqAnimateEvent = std::function<void(TkqAnimate *sender, int tag)>;
using TkqAnimateProgressEvent = std::function<void(TkqAnimate *sender, int tag, double &progress)>;

// One control moved and resized, or one window faded, over a duration on a
// 5 ms timer.
class TkqAnimate
{
public:
    explicit TkqAnimate(QWidget *control);
    ~TkqAnimate();
    TkqAnimate(const TkqAnimate &) = delete;
    TkqAnimate &operator=(const TkqAnimate &) = delete;

    void change_to(int x, int y, int w, int h, uint32_t duration, int tag);
    void move_to(int x, int y, uint32_t duration, int tag);
    void size_to(int w, int h, bool keep_center, uint32_t duration, int tag);
    void expand_to_left(int w, uint32_t duration, int tag);
    // Only for a window; anything else prepares nothing.
    void alpha_to(int alpha, uint32_t duration, int tag);
    void start();

    bool running() const;
    // One step, as the timer gives it.
    void step();
    // The target rectangle (bounds animations).
    QRect target() const { return QRect(m_target_x, m_target_y, m_target_w, m_target_h); }

    TkqAnimateEvent OnAnimateComplete;
    TkqAnimateProgressEvent OnAnimateProgress;

private:
    QPointer<QWidget> m_control;
    TkqKitTimer *m_timer = nullptr;
    // False once freed, for handlers that free it while it calls them.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_cur_tag = 0;
    uint64_t m_start_tc = 0;
    uint32_t m_duration = 0;
    int m_start_x = 0, m_start_y = 0, m_start_w = 0, m_start_h = 0, m_start_a = -1;
    int m_target_x = 0, m_target_y = 0, m_target_w = 0, m_target_h = 0, m_target_a = -1;
};

// The opacity of a window as an alpha-blend value 0-255.
int window_alpha(const QWidget *window);

// A sequence of steps on one control, one after another.
class TkqAnimateGroup
{
public:
    explicit TkqAnimateGroup(QWidget *control);
    ~TkqAnimateGroup();
    TkqAnimateGroup(const TkqAnimateGroup &) = delete;
    TkqAnimateGroup &operator=(const TkqAnimateGroup &) = delete;

    void add_change_animate(int x, int y, int w, int h, int duration);
    void add_move_animate(int x, int y, int duration);
    void add_size_animate(int w, int h, bool keep_center, int duration);

    // Plays the steps and returns after the last one completed (or when the
    // group is freed meanwhile). Events are processed while it waits.
    void run(TkqAnimateProgressEvent progress_callback = {});

    // The group's animation (its completion handler belongs to the group).
    TkqAnimate *animate() const { return m_animate.get(); }
    TkqAnimateEvent OnStepComplete;

private:
    struct Step {
        int x, y, w, h, duration, kind;
        bool keep_center;
    };
    struct RunState;

    void start_step(qsizetype index);

    QList<Step> m_animate_list;
    std::unique_ptr<TkqAnimate> m_animate;
    std::shared_ptr<RunState> m_state;
};

// Animations of several controls at the same time.
class TkqAnimateAsyncGroup
{
public:
    TkqAnimateAsyncGroup();
    ~TkqAnimateAsyncGroup();
    TkqAnimateAsyncGroup(const TkqAnimateAsyncGroup &) = delete;
    TkqAnimateAsyncGroup &operator=(const TkqAnimateAsyncGroup &) = delete;

    void add_change_animate(QWidget *control, int x, int y, int w, int h, int duration);
    void add_move_animate(QWidget *control, int x, int y, int duration);
    void add_size_animate(QWidget *control, int w, int h, bool keep_center, int duration);
    void add_expand_to_left_animate(QWidget *control, int w, int duration);
    void add_alpha_animate(QWidget *form, int a, int duration);

    void run(TkqAnimateProgressEvent progress_callback = {});

    const std::vector<std::unique_ptr<TkqAnimate>> &animates() const { return m_animate_list; }

private:
    struct RunState;
    TkqAnimate *add(QWidget *control);

    std::vector<std::unique_ptr<TkqAnimate>> m_animate_list;
    std::shared_ptr<RunState> m_state;
};

// Shows one picture at a time.
class TkqAnimateImagesView : public QWidget
{
public:
    explicit TkqAnimateImagesView(QWidget *owner = nullptr);

    void set_image(const QPixmap &image);
    const QPixmap &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_image;
};

// Cycles the pictures of a list in a view until stopped.
class TkqAnimateImages
{
public:
    // The list must hold at least one picture.
    TkqAnimateImages(TkqAnimateImagesView *image, const QList<QPixmap> *image_list, int duration);
    ~TkqAnimateImages();
    TkqAnimateImages(const TkqAnimateImages &) = delete;
    TkqAnimateImages &operator=(const TkqAnimateImages &) = delete;

    void start_animate();
    void stop_animate();
    void step();

    int cur_idx() const { return m_cur_idx; }
    int interval() const;
    bool running() const;

private:
    QPointer<TkqAnimateImagesView> m_image;
    const QList<QPixmap> *m_image_list;
    int m_duration;
    TkqKitTimer *m_timer = nullptr;
    uint64_t m_start_tc = 0;
    int m_cur_idx = -1;
};
