// Writes the kit's menus, menu bar, item views, progress and notification
// bars and the theme picker into a folder, for people to look at:
//   ui_controls_gallery <output folder>
// One page of each in the Light and the Dark theme, named
// <page>_<theme>_<density>.png, in the density of the screen it runs on.

#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/messages.h"
#include "core/window_message.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/menu_bar.h"
#include "ui/menus.h"
#include "ui/select_items_panel.h"
#include "ui/themed_controls.h"

#include <cstring>
#include <QtCore/QDir>
#include <QtGui/QCursor>
#include <QtGui/QKeySequence>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace controls_gallery {

// A window that says it is in full screen, so the bar shows its restore glyph.
class FullScreenHost : public QWidget
{
public:
    // Answers the full-screen question from m_full_screen. Every other window message is swallowed
    // too, but without a result being set; ordinary events go on to QWidget.
    bool event(QEvent *event) override
    {
        if (event->type() == TkqWindowMessageEvent::event_type()) {
            auto *message = static_cast<TkqWindowMessageEvent *>(event);
            if (message->msg() == MSG_GET_FULLSCREEN)
                message->set_result(m_full_screen ? 1 : 0);
            return true;
        }
        return QWidget::event(event);
    }
    bool m_full_screen = false;
};

// The picture format follows from the file name's suffix, here ".png". A failure is printed at
// once and handed back, so that the remaining pages are still written and main can exit with 1.
bool save(const QImage &image, const QString &path)
{
    if (image.save(path))
        return true;
    std::fprintf(stderr, "ui_controls_gallery: cannot write %s\n", qPrintable(path));
    return false;
}

// Images stacked with captions, on the theme's background.
class Sheet
{
public:
    explicit Sheet(qreal dpr) : m_dpr(dpr) {}

    // The indent moves only the picture to the right; the caption stays at the left margin.
    void add(const QString &caption, const QImage &image, int indent = 0) { m_rows.append({caption, image, indent}); }

    // Lays the rows out twice with the same figures: first to find the size, then to paint. A
    // change to a margin or gap must be made in both loops. One picture of 100 by 50 with a short
    // caption gives a width of 100 + 24 = 124 and a height of 12 + 22 + 50 + 14 = 98; at a pixel
    // ratio of 2 the image has 248 by 196 pixels.
    QImage build() const
    {
        int w = 0, h = 12;
        for (const Row &r : m_rows) {
            const QSizeF size = r.image.deviceIndependentSize();
            w = std::max(w, int(size.width()) + 24 + r.indent);
            // Measured in the font that the painter uses below, so a caption wider than its
            // picture is not cut off.
            w = std::max(w, QFontMetrics(caption_font()).horizontalAdvance(r.caption) + 24);
            h += 22 + int(size.height()) + 14;
        }
        QImage sheet(QSize(w, h) * m_dpr, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter starts, so that all coordinates below are in device-independent
        // units and not in pixels.
        sheet.setDevicePixelRatio(m_dpr);
        sheet.fill(kit_qcolor(colors().window_background()));
        QPainter p(&sheet);
        p.setFont(caption_font());
        int y = 12;
        for (const Row &r : m_rows) {
            p.setPen(kit_qcolor(colors().gray_text()));
            // The y of a text position is its baseline, so the caption sits 14 units into its
            // strip of 22.
            p.drawText(QPointF(12, y + 14), r.caption);
            y += 22;
            // The picture is drawn at its own device-independent size. One grabbed at the sheet's
            // pixel ratio is therefore copied pixel for pixel, without scaling.
            p.drawImage(QPointF(12 + r.indent, y), r.image);
            y += int(r.image.deviceIndependentSize().height()) + 14;
        }
        return sheet;
    }

private:
    static QFont caption_font()
    {
        QFont font;
        set_default_ui_font(font);
        font.setPointSize(9);
        return font;
    }
    struct Row {
        QString caption;
        QImage image;
        int indent;
    };
    qreal m_dpr;
    QList<Row> m_rows;
};

// The hint travels in the action's status tip, such as "tag-color=#E0533D" on the Travel item. An
// image index of -1 means no picture, and then the property is not set at all; other negative
// numbers are passed on as they are.
QAction *add(QMenu &menu, const QString &text, const QString &hint = {}, int image_index = -1,
             const QKeySequence &shortcut = {})
{
    QAction *action = menu.addAction(text);
    action->setStatusTip(hint);
    if (image_index != -1)
        action->setProperty("imageIndex", image_index);
    action->setShortcut(shortcut);
    return action;
}

// Uses popup, which returns at once, where exec would wait for a choice. Events are processed once
// so that the menu is shown and laid out, and again after the active item is set so that its
// highlight is in the grab. The menu is prepared for the theme first, and anything that init_menu
// should see must be set on it before this call.
QImage menu_image(QMenu &menu, QAction *active)
{
    menu_utils().init_menu(&menu);
    menu.popup(QPoint(40, 40));
    QCoreApplication::processEvents();
    if (active)
        menu.setActiveAction(active);
    QCoreApplication::processEvents();
    const QImage image = menu.grab().toImage();
    menu.hide();
    return image;
}

class Pages
{
public:
    Pages(const QString &out, const QString &screen, const QString &theme)
        : m_out(out), m_screen(screen), m_theme(theme)
    {
        // The theme is shared by the whole program, not held by this object. The colours are
        // switched first, then the menu helpers and the pictures are told to follow, and only then
        // may a page create its widgets. Two Pages objects for different themes must therefore not
        // be used side by side.
        colors().set_theme_silently(theme);
        menu_utils().theme_changed();
        images().reload_for_theme();
    }

    bool write()
    {
        // Each page is called on the left of &&, so it is drawn and saved even when an earlier one
        // failed; with ok on the left, the first failure would skip the rest.
        bool ok = menu_page();
        ok = menu_bar_page() && ok;
        ok = lists_page() && ok;
        ok = bars_page() && ok;
        ok = picker_page() && ok;
        return ok;
    }

private:
    QString path(const QString &page) const
    {
        // Gives names such as "out/menu_dark_2x.png". All four texts are filled in by one call, so
        // a "%1" inside the folder name is not taken for a placeholder, as it could be with
        // chained calls.
        return QStringLiteral("%1/%2_%3_%4.png").arg(m_out, page, m_theme, m_screen);
    }

    qreal dpr() const { return m_probe.devicePixelRatioF(); }

    bool menu_page()
    {
        QMenu menu(&m_probe);
        add(menu, "&New Sheet", {}, -1, QKeySequence(Qt::CTRL | Qt::Key_N));
        add(menu, "Toggle Comment", {}, -1, QKeySequence(Qt::CTRL | Qt::Key_Slash));
        add(menu, "Zoom In", {}, -1, QKeySequence(Qt::CTRL | Qt::Key_Plus));
        QAction *checked = add(menu, "Show Word Count");
        checked->setCheckable(true);
        checked->setChecked(true);
        add(menu, "Paste as Plain Text")->setEnabled(false);
        menu.addSeparator();
        add(menu, "Travel", "tag-color=#E0533D");
        add(menu, "Reading list", "tag-color=#3D8BE0 tag-mixed");
        // A colour that cannot be parsed, beside the two well-formed ones above.
        add(menu, "Someday", "tag-color=#GG..00");
        menu.addSeparator();
        QAction *locked = add(menu, "Lock Folder", {}, -101);
        locked->setCheckable(true);
        locked->setChecked(true);
        add(menu, "Unlock Folder", {}, -100);
        QAction *active = add(menu, "Add to Favourites", {}, -102);
        add(menu, "Pin to Top", {}, -103);
        menu.addSeparator();
        // Heading pictures run from -2 for level 1 to -7 for level 6, that is -1 minus the level,
        // since -1 already stands for no picture.
        add(menu, "Heading 1", {}, -2, QKeySequence(Qt::CTRL | Qt::Key_1));
        add(menu, "Heading 6", {}, -7);
        QMenu *sub = menu.addMenu("Export");
        add(*sub, "Markdown");
        add(*sub, "PDF");
        const QImage full = menu_image(menu, active);

        QMenu wide(&m_probe);
        // Set before menu_image, which calls init_menu and shows the menu, so that the property is
        // there when the menu is laid out.
        wide.setProperty("tag", 1);
        add(wide, "Cut");
        add(wide, "Copy");
        const QImage narrow = menu_image(wide, nullptr);

        Sheet sheet(dpr());
        sheet.add("every item kind (\"Add to Favourites\" hovered)", full);
        sheet.add("a wide menu (tag 1) with short items", narrow);
        return save(sheet.build(), path("menu"));
    }

    bool menu_bar_page()
    {
        Sheet sheet(dpr());
        // State 0 is a plain window without pane buttons, state 1 full screen with them, and state
        // 2 a window with pane buttons whose right pane counts as hidden. The captions further
        // down are indexed by the same number.
        for (int state = 0; state < 3; ++state) {
            FullScreenHost host;
            host.resize(820, 60);
            // Set before the bar is made, so that the host gives the right answer from the first
            // time it is asked.
            host.m_full_screen = state == 1;
            TkqMenuBar bar(&host, &host, &host);
            bar.setGeometry(0, 0, 820, kit_scale(&host, 32));
            QMenu file, edit, view;
            menu_utils().init_menu(&file);
            bar.set_menus({&file, &edit, &view}, {"File", "Edit", "View"});
            bar.set_show_hide_button(state != 0);
            bar.set_hide_button_right_hidden(state == 2);
            host.show();
            QCoreApplication::processEvents();
            // Read only after the host is shown and its events are processed, when the bar has its
            // final layout. The rectangles are in the bar's own coordinates, hence mapToGlobal for
            // the global position of each event below.
            const QRect r = bar.button_rects().close;
            const QRect m = bar.button_rects().max;
            if (state == 0) {
                QMouseEvent move(QEvent::MouseMove,
                                 QPointF(r.center()),
                                 QPointF(bar.mapToGlobal(r.center())),
                                 Qt::NoButton,
                                 Qt::NoButton,
                                 Qt::NoModifier);
                QApplication::sendEvent(&bar, &move);
                // Sets by hand the flag that Qt would set for a real pointer, which main has
                // parked far away. Button 1 is the second title, "Edit".
                bar.buttons().at(1)->setAttribute(Qt::WA_UnderMouse, true);
            } else if (state == 1) {
                // No release follows, so the maximize button is still held down when the bar is
                // grabbed.
                QMouseEvent press(QEvent::MouseButtonPress,
                                  QPointF(m.center()),
                                  QPointF(bar.mapToGlobal(m.center())),
                                  Qt::LeftButton,
                                  Qt::LeftButton,
                                  Qt::NoModifier);
                QApplication::sendEvent(&bar, &press);
            } else {
                QMouseEvent move(QEvent::MouseMove,
                                 QPointF(bar.button_rects().hide_left.center()),
                                 QPointF(bar.mapToGlobal(bar.button_rects().hide_left.center())),
                                 Qt::NoButton,
                                 Qt::NoButton,
                                 Qt::NoModifier);
                QApplication::sendEvent(&bar, &move);
            }
            const char *captions[] = {"close hovered, \"Edit\" hot, no pane buttons",
                                      "full screen: maximize pressed, restore glyph, pane buttons",
                                      "left pane button hovered, right pane hidden"};
            sheet.add(captions[state], bar.grab().toImage());
        }
        return save(sheet.build(), path("menubar"));
    }

    bool lists_page()
    {
        QWidget host;
        host.resize(620, 240);
        QPalette palette = host.palette();
        // The host paints this background itself; without it the gaps between the controls would
        // show the default palette instead of the theme.
        palette.setColor(QPalette::Window, kit_qcolor(colors().window_background()));
        host.setPalette(palette);
        host.setAutoFillBackground(true);
        TkqListView list(&host, &host, &host);
        list.setGeometry(10, 10, 290, 220);
        // In the dark theme the picture names end in "_w", as in "group_all_w".
        const QString w = colors().is_dark() ? "_w" : "";
        list.set_images({TkqImages::load_image("group_all" + w, &host, true),
                         TkqImages::load_image("group_fav" + w, &host, true),
                         TkqImages::load_image("group_trash" + w, &host, true)});
        list.add_item("All sheets", 0);
        list.add_item("Favourites", 1)->setSelected(true);
        list.add_item("Trash", 2);
        list.add_item("A version saved before the long journey across the mountains", -1);
        // The list has three pictures, at 0 to 2, so index 7 points past them, while -1 on the
        // items around it asks for none. The page shows how both are drawn.
        list.add_item("Picture index beyond the list", 7);
        for (int i = 1; i <= 4; ++i)
            list.add_item(QStringLiteral("Version %1").arg(i), -1);
        TkqCheckListBox checks(&host, &host, &host);
        checks.setGeometry(320, 10, 290, 130);
        checks.add_item("English (US)", true);
        checks.add_item("Deutsch", false);
        checks.add_item("Français", true)->setSelected(true);
        for (const char *name : {"Español", "Italiano", "Nederlands", "Português", "Svenska"})
            checks.add_item(QString::fromUtf8(name), false);
        TkqLinkLabel link(&host);
        link.set_font_color(colors().text());
        link.set_caption("Read the <a href=\"https://nivra.invalid/help\">help page</a> for more.");
        link.setGeometry(320, 160, 290, 24);
        host.show();
        QCoreApplication::processEvents();
        // The ranges are brought up to date before the list is scrolled, because a scroll bar
        // clamps a new value to its current range and would otherwise stay at 0.
        list.update_scrollbar();
        checks.update_scrollbar();
        list.verticalScrollBar()->setValue(1);
        QCoreApplication::processEvents();
        Sheet sheet(dpr());
        sheet.add("list view (pictures, selection, ellipsis, overlay bar), check list, link label",
                  host.grab().toImage());
        return save(sheet.build(), path("lists"));
    }

    bool bars_page()
    {
        Sheet sheet(dpr());
        // Covers both ends and 0.999, which shows whether an almost full bar can be told from a
        // full one. The bars are rendered without ever being shown.
        for (const float position : {0.0f, 0.25f, 0.5f, 0.999f, 1.0f}) {
            TkqProgressBar bar;
            bar.resize(360, 12);
            bar.set_position(position);
            sheet.add(QStringLiteral("progress %1").arg(double(position)), bar.render());
        }
        QWidget host;
        host.resize(640, 40);
        const struct {
            const char *level, *msg, *button;
        } notes[] = {{"info", "This sheet was changed on another device.", "Reload"},
                     {"warn", "The cloud storage is almost full.", ""},
                     {"error", "The sheet could not be saved.", "Retry"},
                     {"warn",
                      "Failed to connect to Nivra AI. Please check your network status and system proxy settings, "
                      "then try again.",
                      ""},
                     {"error",
                      "Failed to connect to Nivra AI. Please check your network status and system proxy settings, "
                      "then try again.",
                      "Retry"}};
        // The bar lives for one round and the host outlives them all. The first message has 41
        // characters and gets the full 640 units, while the connection message has far more than
        // 60 and is squeezed into 420, where its text has to be fitted.
        for (const auto &n : notes) {
            TkqNotificationBar bar(&host, &host);
            // Long messages in a narrow strip, as beside a wide chat pane.
            bar.resize(std::strlen(n.msg) > 60 ? 420 : 640, bar.height());
            bar.show(n.msg, n.level, n.button, "tag", 3000);
            sheet.add(QStringLiteral("notification \"%1\"").arg(n.level), bar.render());
        }
        return save(sheet.build(), path("bars"));
    }

    // Draws one pill-shaped toggle as wide as its text plus 14. The corner radius of 9 is half the
    // height of 18, which makes the ends round, and the inset of 0.5 keeps the one-unit outline
    // inside the picture. Checked means white text on the accent colour; unchecked swaps this to
    // accent text on nearly opaque white.
    static QImage toggle_picture(const QString &text, bool checked, qreal dpr)
    {
        QFont font;
        set_default_ui_font(font);
        font.setPointSize(8);
        const int w = QFontMetrics(font).horizontalAdvance(text) + 14, h = 18;
        QImage image(QSize(w, h) * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = kit_qcolor(colors().sheet_card_selected_focus_background());
        p.setPen(QPen(accent, 1));
        p.setBrush(checked ? accent : QColor(255, 255, 255, 230));
        p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 9, 9);
        p.setFont(font);
        p.setPen(checked ? QColor(Qt::white) : accent);
        p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, text);
        return image;
    }

    bool picker_page()
    {
        QWidget host;
        host.resize(420, 520);
        // Declared after the host and therefore destroyed before it, so the panel is gone before
        // the widget it was made with.
        std::unique_ptr<TkqSelectItemsPanel> panel(TkqBaseView::Create<TkqSelectItemsPanel>(&host, &host));
        panel->resize(420, 520);
        panel->set_cols(2);
        panel->set_left_margin(kit_scale(&host, 16));
        panel->set_right_margin(kit_scale(&host, 16));
        panel->set_top_margin(kit_scale(&host, 16));
        panel->set_tip("Pick the themes used in light and dark mode.");
        panel->set_show_tip(true);
        QList<const TkqColor *> themes;
        colors().all_colors(themes);
        // The items are added between begin_update_items and end_update_items; the selection is
        // set after that, when the items exist.
        panel->begin_update_items();
        for (const TkqColor *theme : themes) {
            const QImage preview = TkqImages::load_image("theme_" + theme->key(), &host, true).toImage();
            // Only the theme keyed "light" has its light toggle on and only "dark" its dark one,
            // so each mode has one theme in use. The light theme also carries the "Default" label.
            const bool light = theme->key() == "light", dark = theme->key() == "dark";
            panel->add_item(preview,
                            toggle_picture("light", false, dpr()),
                            toggle_picture("light", true, dpr()),
                            toggle_picture("dark", false, dpr()),
                            toggle_picture("dark", true, dpr()),
                            theme->key(),
                            light ? "Default" : QString(),
                            0xFFFFFF,
                            colors().sheet_card_selected_focus_background(),
                            light,
                            dark);
        }
        panel->end_update_items();
        // The index counts items in the order in which all_colors listed the themes, so this line
        // depends on that order.
        panel->set_selected_item(m_theme == "dark" ? 1 : 0);
        panel->set_loaded(true);
        Sheet sheet(dpr());
        sheet.add("theme picker: two columns, real previews, toggles, flag, footer tip", panel->render());
        return save(sheet.build(), path("themes"));
    }

    QString m_out;
    QString m_screen;
    QString m_theme;
    // Never shown: it supplies the pixel ratio for every sheet and is the parent of the menus.
    QWidget m_probe;
};

} // namespace controls_gallery

int main(int argc, char **argv)
{
    // Comes before QApplication, which chooses its platform when it is constructed. The final 0
    // keeps a value that is already set, so the pages can also be drawn on a real screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // Checked after QApplication has taken its own options out of argc and argv, so only the
    // folder may be left. Wrong usage exits with 2, a missing resource or an unwritten page with
    // 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_controls_gallery <output folder>\n");
        return 2;
    }
    if (!register_image_resources()) {
        std::fprintf(stderr, "ui_controls_gallery: the picture resources are missing\n");
        return 1;
    }
    load_shipped_fonts();
    // Nothing of a page lies under the pointer unless the page says so.
    QCursor::setPos(5000, 5000);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QWidget probe;
    const int ppi = picture_ppi(&probe);
    // 120 still counts as "1x", 144 gives "1.5x", and everything from 168 up is "2x".
    const QString screen = ppi >= 168 ? "2x" : ppi > 120 ? "1.5x" : "1x";
    bool ok = true;
    // Each Pages object is destroyed before the next one switches the theme. The call stands left
    // of && so that the dark pages are written even if a light one failed.
    for (const char *key : {"light", "dark"})
        ok = controls_gallery::Pages(out, screen, QString::fromLatin1(key)).write() && ok;
    colors().set_theme_silently("light");
    reset_menu_utils();
    return ok ? 0 : 1;
}
