// Writes what the UI kit looks like into a folder, for people to look at:
//   ui_gallery <output folder>
// A swatch sheet of every colour role per theme, contact sheets of every
// interface picture on the Light and Dark backgrounds (one in the density of
// the screen the gallery runs on, one drawn at 2x), and the kit's controls in
// their states in Light and Dark, checked by a few pixel probes; and the
// windows: a form with buttons, a scrolled view with its bands, the three
// scroll bars and the message boxes.

#include "ui/base_form.h"
#include "ui/base_view.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/msg_box.h"
#include "ui/panels.h"
#include "ui/scroll_bars.h"
#include "ui/tests/role_accessors.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtGui/QPainter>
#include <QtGui/QEnterEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <cmath>
#include <memory>
#include <cstdio>
#include <cstdlib>

namespace {

// Alpha defaults to opaque. The sheets pass lower values for faint outlines, such as 28 around
// pictures and 120 around swatches.
QColor qc(TColor color, int alpha = 255)
{
    return tcolor_to_qcolor(color, alpha);
}

// Every role of one theme as a swatch beside its name.
class SwatchSheet : public QWidget
{
public:
    explicit SwatchSheet(const TkqColor &theme) : m_theme(theme)
    {
        // With the constants below this is 3 * 420 = 1260 wide and 56 * 18 + 40 = 1048 high. The
        // extra 40 covers the title line and the 36 pixels at which the first row starts.
        resize(kColumns * kColumnWidth, kRowsPerColumn * kRow + 40);
    }

protected:
    static constexpr int kColumns = 3;
    static constexpr int kColumnWidth = 420;
    static constexpr int kRow = 18;
    // Rounds up, so a remainder still gets a row: (168 + 2) / 3 = 56, while 169 would give 57. The
    // 168 must not be smaller than the number of entries in kRoleAccessors: entry 168, counted
    // from 0, would land in a fourth column at x = 3 * 420 + 8 = 1268, past the sheet's right
    // edge.
    static constexpr int kRowsPerColumn = (168 + kColumns - 1) / kColumns;

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), qc(m_theme.window_background()));
        QFont font = p.font();
        font.setPixelSize(11);
        p.setFont(font);
        p.setPen(qc(m_theme.text()));
        p.drawText(QRect(8, 6, width(), 24), Qt::AlignVCenter, m_theme.name() + "  (" + m_theme.key() + ")");
        int i = 0;
        for (const RoleAccessor &role : kRoleAccessors) {
            // Fills column by column. Entry 57 is in column 57 / 56 = 1, row 57 % 56 = 1, so it
            // sits at x = 428, y = 54.
            const int x = (i / kRowsPerColumn) * kColumnWidth + 8;
            const int y = 36 + (i % kRowsPerColumn) * kRow;
            ++i;
            const QRect swatch(x, y + 2, 40, kRow - 4);
            // A role can answer differently for the two values of the second argument, so both
            // answers are fetched and shown side by side in one swatch.
            const RoleAnswer mouse = role.of_theme(m_theme, true);
            const RoleAnswer keys = role.of_theme(m_theme, false);
            // Not every role is a colour. One with a text answer shows that text, and one whose
            // label contains "white" shows its flag as yes or no. A new role that answers with a
            // flag needs such a label, or it is painted as a colour.
            if (!keys.text.isEmpty() || QString(role.label).contains("white")) {
                p.setPen(qc(m_theme.gray_text()));
                // Widens the 40 x 14 swatch to 60 x 18 so that words fit. The label starts at x +
                // 70, so the two do not meet.
                p.drawText(swatch.adjusted(0, -2, 20, 2),
                           Qt::AlignVCenter,
                           keys.text.isEmpty() ? (keys.flag ? "yes" : "no") : keys.text);
            } else {
                // Translucent colours over a checker, to show their opacity.
                for (int cx = 0; cx < swatch.width(); cx += 6)
                    for (int cy = 0; cy < swatch.height(); cy += 6)
                        p.fillRect(QRect(swatch.left() + cx, swatch.top() + cy, 6, 6).intersected(swatch),
                                   ((cx + cy) / 6) % 2 ? QColor(200, 200, 200) : QColor(250, 250, 250));
                // The left 20 pixels take the answer for true and the right 20 the answer for
                // false. A role that does not distinguish them looks like one plain swatch.
                p.fillRect(swatch.adjusted(0, 0, -20, 0), qc(mouse.color, mouse.alpha));
                p.fillRect(swatch.adjusted(20, 0, 0, 0), qc(keys.color, keys.alpha));
                p.setPen(qc(m_theme.gray_text(), 120));
                p.setBrush(Qt::NoBrush);
                // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so
                // it is shrunk by one to keep the outline on the swatch.
                p.drawRect(swatch.adjusted(0, 0, -1, -1));
            }
            p.setPen(qc(m_theme.text()));
            // 340 wide from x + 70 ends at x + 410, ten pixels short of the next column's swatch.
            p.drawText(QRect(x + 70, y, kColumnWidth - 80, kRow), Qt::AlignVCenter, role.label);
        }
    }

private:
    // Held by reference, so the theme must outlive the sheet. The ones main passes come from
    // colors().
    const TkqColor &m_theme;
};

// Every picture of one variant (plain or white) in one density, on the
// background of the Light or the Dark theme.
class ContactSheet : public QWidget
{
public:
    // Small pictures (icons, marks, buttons) or large ones (previews,
    // backdrops, logos and message-box icons).
    ContactSheet(const TkqColor &theme, bool white, int ppi, bool large) : m_theme(theme), m_ppi(ppi)
    {
        // Each path starts with ":/IMAGES/", which is nine characters, so mid(9) leaves the bare
        // picture name that the loaders below are given.
        QDirIterator it(":/IMAGES");
        QStringList all;
        while (it.hasNext())
            all.append(it.next().mid(9));
        // QDirIterator promises no order. Sorting keeps each picture in the same place from run to
        // run, so two sheets can be compared.
        all.sort();
        for (const QString &name : all) {
            // The denser copies are left out so that a picture takes one cell. The density to draw
            // is chosen later, through m_ppi.
            if (name.endsWith("_1.5X") || name.endsWith("_2X"))
                continue;
            const bool is_white = name.endsWith("_W") || name == "LOCKW";
            // Decides which of the two sheets a picture goes to. For THEME_ names the underscores
            // count: THEME_X_Y has two and is large, THEME_X_Y_Z has three and is small, and a
            // name ending in _BULLET is small whatever its count.
            const bool big = name.contains("MASK") || name.startsWith("MSG_") || name == "ABOUT_LOGO" ||
                             (name.startsWith("THEME_") && name.count('_') <= 2 && !name.endsWith("_BULLET"));
            // Theme pictures and masks have no plain and white pair to choose from here, so they
            // pass the filter for both values of white and appear on the Light and the Dark sheet
            // alike.
            const bool themed = name.startsWith("THEME_") || name.contains("MASK");
            if (big == large && (themed || is_white == white))
                m_names.append(name);
        }
        // The width has to be set first, because layout() wraps its rows at width(). The height of
        // 100 is provisional: the next line measures the real one with a null painter and adds a
        // 12 pixel bottom margin. m_names must be complete by then.
        resize(large ? 960 : 600, 100);
        resize(width(), layout(nullptr) + 12);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), qc(m_theme.window_background()));
        // The same routine that measured the sheet now paints it, so the rows break at the same
        // places and the height fits.
        layout(&p);
    }

    // Lays the pictures out in rows (painting them when a painter is given);
    // returns the height used.
    int layout(QPainter *p) const
    {
        // x and y are the top left corner of the next cell; row is the height of the tallest cell
        // so far in the current row.
        int x = 12, y = 12, row = 0;
        for (const QString &name : m_names) {
            // Message-box icons and masks are loaded in their original form, without regard to
            // m_ppi. If that yields nothing, the null pixmap has size 0 x 0 and its place shows as
            // an empty 28 x 28 frame, so the gap is visible on the sheet.
            const bool single = name.startsWith("MSG_") || name.contains("MASK");
            const QPixmap picture = single ? TkqImages::load_image_original(name).value_or(QPixmap())
                                           : TkqImages::load_image_for_ppi(name, m_ppi, true);
            // Logical size, not pixels: a 48 pixel picture with a device pixel ratio of 2 counts
            // as 24 and gets a cell of 24 + 8 = 32.
            const QSizeF size = picture.deviceIndependentSize();
            const int w = std::max(28, int(size.width()) + 8);
            const int h = std::max(28, int(size.height()) + 8);
            // Starts a new row when the cell would enter the right margin. On the 600 wide sheet
            // the limit is 588: cells of 28 advance by 34, so the 17th ends at 556 + 28 = 584 and
            // fits, and the 18th wraps.
            if (x + w > width() - 12) {
                x = 12;
                y += row + 6;
                row = 0;
            }
            if (p) {
                p->setPen(QColor(qc(m_theme.text(), 28)));
                p->setBrush(Qt::NoBrush);
                // The half-pixel offset puts the one-pixel pen on pixel centres, so the faint
                // frame is sharp and stays within its cell.
                p->drawRect(QRectF(x + 0.5, y + 0.5, w - 1, h - 1));
                p->drawPixmap(QPointF(x + (w - size.width()) / 2, y + (h - size.height()) / 2), picture);
            }
            x += w + 6;
            row = std::max(row, h);
        }
        // The last row has not been added to y yet, so its height is added here. With no pictures
        // this is just the top margin, 12.
        return y + row;
    }

private:
    const TkqColor &m_theme;
    int m_ppi;
    QStringList m_names;
};

// A failed write is reported and returned, not fatal: callers fold the result into their own ok,
// so the remaining pictures are still attempted and main exits with 1.
bool save(const QPixmap &picture, const QString &path)
{
    if (picture.save(path))
        return true;
    std::fprintf(stderr, "ui_gallery: cannot write %s\n", qPrintable(path));
    return false;
}

// Names the density in the file names, so runs on different screens can share a folder. 120 is
// still 1x, 121 to 167 is 1.5x and 168 upwards is 2x. The limit of 120 matches the test in main
// that decides whether the extra 2x sheets are drawn.
QString density_label(int ppi)
{
    return ppi >= 168 ? "2x" : ppi > 120 ? "1.5x" : "1x";
}

// ---- The controls in their states -------------------------------------------

QRgb opaque(TColor c)
{
    // A TColor keeps red in its lowest byte, the reverse of QRgb. 0x336699 therefore becomes red
    // 0x99, green 0x66, blue 0x33. Higher bits are dropped and alpha is set to 255, which is what
    // probe() returns too.
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The device pixel of a logical point of a control's image.
QRgb probe(const QImage &image, qreal x, qreal y)
{
    const qreal dpr = image.devicePixelRatio();
    // The product is truncated to a device pixel: x = 17.6 reads column 17 at ratio 1 and column
    // 35 at ratio 2. The point must lie inside the image. Alpha is forced to 255 so the result can
    // be compared directly with opaque(); a fully transparent pixel thus reads as black.
    return image.pixel(int(x * dpr), int(y * dpr)) | 0xFF000000;
}

// Reports a failed probe and hands the result back. Callers write expect(...) && ok with the call
// on the left, so that a probe still runs and reports after an earlier one has failed.
bool expect(bool ok, const char *what, const QString &theme)
{
    if (!ok)
        std::fprintf(stderr, "ui_gallery: probe failed (%s): %s\n", qPrintable(theme), what);
    return ok;
}

// Allows a difference of up to 8 in each of red, green and blue and ignores alpha. Used where
// antialiasing may shift a colour slightly; the other probes compare exactly.
bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 &&
           std::abs(qBlue(a) - qBlue(b)) <= 8;
}

// One labelled row of control images per state; the probes run on the same
// images the sheet shows.
class ControlSheet
{
public:
    explicit ControlSheet(const QString &theme_key) : m_key(theme_key)
    {
        // The theme is shared by the whole program, and build() reads it through colors(). build()
        // must therefore run before anything selects another theme.
        colors().set_theme_silently(theme_key);
        m_form.resize(800, 600);
    }

    // Fills the sheet whether or not the probes hold, so a failing state can still be looked at.
    // The return value tells only about the probes.
    bool build(QImage &sheet)
    {
        const TkqColors &c = colors();
        QList<std::pair<QString, QImage>> items;
        bool ok = true;

        // Gives each state a fresh button with the common settings, lets setup change it, and
        // renders it afterwards. The button dies with the call, so hover or press state cannot
        // leak into the next picture.
        auto button = [&](const QString &label, auto setup) {
            TkqButton b(&m_form, &m_form);
            b.resize(110, 32);
            b.set_caption("&Save");
            b.set_color(c.button_hover_background());
            b.set_font_color(c.text());
            setup(b);
            items.append({label, b.render()});
            return b.render();
        };
        button("normal", [](TkqButton &) {});
        button("hover colours", [&](TkqButton &b) {
            b.set_mouseover_color(c.editor_flag());
            b.set_mouseover_text_color(0xFFFFFF);
            // The form is never shown and no pointer enters it, so the event is made by hand.
            // sendEvent delivers it before returning, hence the render that follows sees the hover
            // colours.
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(&b, &enter);
        });
        button("pressed colours", [&](TkqButton &b) {
            b.set_mousedown_color(c.sheet_card_selected_focus_background());
            b.set_mousedown_text_color(0xFFFFFF);
            // No release is sent, so the button is rendered while still held down.
            QMouseEvent press(
                QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&b, &press);
        });
        button("disabled", [&](TkqButton &b) {
            b.set_disabled_text_color(c.gray_text());
            b.setEnabled(false);
        });
        const QImage rounded = button("rounded, border", [&](TkqButton &b) {
            b.set_round_corner(8);
            // The area outside the rounded corners belongs to the surface behind the button. The
            // probe below reads the outermost corner pixel and expects exactly this colour.
            b.set_parent_color(c.window_background());
            b.set_draw_border(true);
            b.set_border_width(1);
            b.set_border_color(c.button_line());
        });
        ok =
            expect(probe(rounded, 0, 0) == opaque(c.window_background()), "rounded corner shows parent_color", m_key) &&
            ok;

        TkqCloseButton close(&m_form, &m_form);
        // The probes depend on this size: (20, 16) is the middle of 40 x 32, where the strokes of
        // the cross meet.
        close.resize(40, 32);
        close.set_color(c.window_background());
        items.append({"close", close.render()});
        const QImage cross = close.render();
        // Asks only that the centre differs from the background by more than near() tolerates. The
        // exact colour of the strokes is not tested.
        ok = expect(!near(probe(cross, 20, 16), opaque(c.window_background())), "close cross at the centre", m_key) &&
             ok;
        ok = expect(probe(cross, 2, 2) == opaque(c.window_background()), "close corner is the fill", m_key) && ok;
        // Takes the button by rvalue reference, so the different kinds passed below are neither
        // copied nor cut down to their base, and each temporary lives until its picture is taken.
        auto glyph = [&](const QString &label, TkqCloseButton &&b) {
            b.resize(32, 32);
            b.set_color(c.window_background());
            items.append({label, b.render()});
        };
        glyph("clear", TkqClearButton(&m_form, &m_form));
        glyph("left", TkqLeftArrowButton(&m_form, &m_form));
        glyph("right", TkqRightArrowButton(&m_form, &m_form));
        glyph("up", TkqUpArrowButton(&m_form, &m_form));
        glyph("down", TkqDownArrowButton(&m_form, &m_form));

        for (const bool checked : {false, true}) {
            for (const bool enabled : {true, false}) {
                TkqCheckBox box(&m_form, &m_form);
                box.resize(140, 21);
                box.setText("&Remember");
                box.set_color(c.window_background());
                box.set_font_color(c.text());
                box.setChecked(checked);
                box.setEnabled(enabled);
                const QImage image = box.Paint();
                items.append(
                    {QStringLiteral("check %1 %2").arg(checked ? "on" : "off", enabled ? "" : "disabled"), image});
                // The expected fill comes from check_box_colors for the same state. A ticked box
                // is probed at y = 5 instead of 10 to keep the point clear of the check mark.
                const TkqCheckPaintColors want = check_box_colors(checked, enabled, c.is_light(), false);
                ok = expect(probe(image, 7, checked ? 5 : 10) == opaque(want.fill), "check-box fill", m_key) && ok;
            }
        }
        for (const bool checked : {false, true}) {
            TkqRadioButton radio(&m_form, &m_form);
            radio.resize(140, 21);
            radio.setText("Option");
            radio.set_color(c.window_background());
            radio.set_font_color(c.text());
            radio.setChecked(checked);
            const QImage image = radio.Paint();
            items.append({checked ? "radio on" : "radio off", image});
            // Both points are on row 10, the middle of the 21 pixel height. A chosen radio button
            // is a coloured ring around a hole that shows the background, so x = 2 must hit the
            // ring and x = 7 the hole.
            if (checked) {
                ok = expect(probe(image, 2, 10) == opaque(c.sheet_card_selected_focus_background()),
                            "radio ring",
                            m_key) &&
                     ok;
                ok = expect(probe(image, 7, 10) == opaque(c.window_background()), "radio hole", m_key) && ok;
            }
        }
        for (const bool selected : {false, true}) {
            TkqPageButton page("General", &m_form);
            page.resize(180, 40);
            page.set_color(c.window_background());
            page.set_sel_color(c.button_hover_background());
            page.set_bar_color(c.sheet_card_selected_focus_background());
            page.set_font_color(c.text());
            page.set_selected(selected);
            items.append({selected ? "page selected" : "page", page.render()});
        }
        TkqRoundRectPanel panel(&m_form);
        panel.resize(120, 50);
        panel.set_color(c.editor_background());
        panel.set_parent_color(c.window_background());
        panel.set_border_color(c.button_line());
        panel.set_round_corner(10);
        items.append({"round panel", panel.render()});
        TkqGradientPanel gradient(&m_form, &m_form);
        gradient.resize(60, 100);
        gradient.update_color(c.window_background(), c.sheet_card_selected_focus_background());
        items.append({"gradient", gradient.render()});
        TkqAvatarView avatar(&m_form, &m_form);
        avatar.resize(80, 80);
        QImage face(120, 120, QImage::Format_RGB32);
        face.fill(qRgb(120, 170, 220));
        avatar.set_image(face);
        avatar.set_color(c.window_background());
        items.append({"avatar", avatar.render()});
        // Sent after the plain avatar has been rendered above; the same view then gives the
        // hovered picture.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&avatar, &enter);
        QImage hovered = avatar.render();
        {
            // The edit label is a child of the view, drawn over its picture.
            QPainter over(&hovered);
            // DrawChildren without DrawWindowBackground keeps the label from filling its rectangle
            // over the picture. The enclosing block ends the painter before the image is copied
            // into the list.
            avatar.edit_label()->render(&over, avatar.edit_label()->pos(), QRegion(), QWidget::DrawChildren);
        }
        items.append({"avatar hovered", hovered});

        // Four columns make the sheet 800 wide. The widest control, the 180 pixel page button,
        // ends at 8 + 180 = 188 within its column.
        const int column = 200;
        const int per_row = 4;
        const qreal dpr = m_form.devicePixelRatioF();
        // Each row is as tall as its tallest control, so nothing is cut off.
        QList<int> row_tops{30};
        // Collects the top of each row plus one more entry, the bottom of the last row, which
        // gives the sheet its height.
        for (int i = 0; i < items.size(); i += per_row) {
            int tallest = 0;
            for (int j = i; j < std::min<int>(i + per_row, items.size()); ++j)
                tallest =
                    std::max(tallest, int(std::ceil(items[j].second.height() / items[j].second.devicePixelRatio())));
            // The 30 covers the 18 pixels above a picture for its label and 12 below it. A row of
            // 32 pixel buttons gets the minimum of 110; one with the 100 pixel gradient gets 130.
            row_tops.append(row_tops.last() + std::max(110, tallest + 30));
        }
        // The image is allocated in device pixels and then told its ratio, so the painter works in
        // logical coordinates while the controls keep their full resolution. The ratio must be set
        // before the painter is created.
        sheet = QImage(QSize(per_row * column, row_tops.last() + 8) * dpr, QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(dpr);
        sheet.fill(tcolor_to_qcolor(c.window_background()));
        QPainter p(&sheet);
        p.setPen(tcolor_to_qcolor(c.text()));
        p.drawText(QPointF(8, 18), QStringLiteral("%1  dpr %2").arg(c.cur_theme()).arg(dpr));
        for (int i = 0; i < items.size(); ++i) {
            const QPointF at((i % per_row) * column + 8, row_tops[i / per_row]);
            p.drawText(at + QPointF(0, 12), items[i].first);
            // Drawn at a point, an image takes its logical size from its own ratio, so controls
            // rendered at the sheet's ratio are copied without scaling.
            p.drawImage(at + QPointF(0, 18), items[i].second);
        }
        return ok;
    }

private:
    QString m_key;
    QWidget m_form;
};

// ---- Windows ------------------------------------------------------------------

// A dialog with a prompt and two buttons.
class GalleryForm : public TkqBaseForm
{
public:
    GalleryForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form) { resize(420, 170); }

protected:
    void do_init() override
    {
        set_caption("Rename folder");
        m_label = new QLabel("The new name is used on every device.", this);
        // do_place_controls() uses the label and both buttons without checking them, so they must
        // exist before the first placement.
        m_ok = add_button("&OK", true, false);
        // Geometry is relative to the parent, and do_place_controls() computes it from the form's
        // own width and height.
        m_ok->setParent(this);
        m_cancel = add_button("&Cancel", false, true);
        m_cancel->setParent(this);
    }
    void do_theme_changed() override { _apply_theme(); }
    void do_place_controls() override
    {
        QFont font = m_label->font();
        font.setPointSize(scale_font_size(11));
        m_label->setFont(font);
        // Has to follow setFont, since the label's size depends on the font.
        m_label->adjustSize();
        m_label->move(scale(20), real_top() + scale(30));
        const QSize size = button_size();
        // Cancel is placed from the bottom right corner first, because OK is placed from Cancel's
        // left edge. For a 420 x 170 form at scale 1 and a 90 x 30 button, Cancel is at (310, 120)
        // and OK at 310 - 10 - 90 = 210.
        m_cancel->setGeometry(
            width() - scale(20) - size.width(), height() - scale(20) - size.height(), size.width(), size.height());
        m_ok->setGeometry(m_cancel->x() - scale(10) - size.width(), m_cancel->y(), size.width(), size.height());
    }

private:
    QLabel *m_label = nullptr;
    TkqButton *m_ok = nullptr;
    TkqButton *m_cancel = nullptr;
};

// A header and a footer band over scrolled cards with pictures and text,
// some cut by the band lines.
class GalleryView : public TkqBaseView
{
public:
    using TkqBaseView::TkqBaseView;

protected:
    void apply_theme() override { set_color(colors().window_background()); }
    int paint_content() override
    {
        const TkqColors &c = colors();
        QFont title = font();
        title.setPointSize(11);
        QFont body = font();
        body.setPointSize(9);
        // The dark themes use the white variant of the icon, which would be hard to see on a light
        // card.
        const QPixmap picture = TkqImages::load_image(c.is_dark() ? "group_icon_04_w" : "group_icon_04", form(), true);
        int y = 0;
        for (int i = 0; i < 8; ++i) {
            // Cards are 70 high and start 82 apart, which leaves a gap of 12. view_page() relies
            // on these numbers for its probe points.
            const QRect card(16, y, width() - 32, 70);
            fill_round_rect(card, c.sheet_card_background(), 255, 8, false, false);
            frame_round_rect(card, c.button_line(), 255, 8, 1, false, false);
            draw_graphic(picture, 28, y + 12, c.sheet_card_background(), 255, false, false);
            int h = 0;
            int alpha = 255;
            const TColor text = c.sheet_card_text(alpha);
            draw_scrolled_text(QStringLiteral("Sheet %1 \u2014 travel notes").arg(i + 1),
                               title,
                               text,
                               alpha,
                               56,
                               y + 10,
                               card.width() - 60,
                               h,
                               c.sheet_card_background(),
                               255,
                               false,
                               false);
            // The text starts at 56, to the right of the icon, and keeps 20 pixels free at the
            // card's right edge: in a 460 wide view it ends at 56 + 368 = 424 and the card at 444.
            draw_scrolled_text_aligned(QStringLiteral("Morning train to the coast; the second line of the note "
                                                      "is long enough to wrap and end in an ellipsis here."),
                                       body,
                                       c.gray_text(),
                                       255,
                                       QRect(56, y + 32, card.width() - 60, 32),
                                       c.sheet_card_background(),
                                       255,
                                       false,
                                       false,
                                       false);
            y += 82;
        }
        // The bands are painted after the cards, so they cover whatever has scrolled beneath them.
        // Painted first, they would be overdrawn by the cards.
        fill_rect(QRect(0, 0, width(), fixed_header()), c.window_background());
        // The line takes the band's last row, y = 43 for a header of 44. The footer's line takes
        // the first row of its band, so both lie inside the bands.
        draw_line(
            QPointF(0, fixed_header() - 1), QPointF(width(), fixed_header() - 1), c.button_line(), 255, true, false, 1);
        QFont head = font();
        head.setPointSize(12);
        draw_text("Header band", head, c.text(), 255, QRect(16, 0, width() - 32, fixed_header()), false, true);
        const int footer_top = height() - fixed_footer();
        fill_rect(QRect(0, footer_top, width(), fixed_footer()), c.window_background());
        draw_line(QPointF(0, footer_top), QPointF(width(), footer_top), c.button_line(), 255, false, true, 1);
        draw_text("\u9875\u811a Footer band",
                  body,
                  c.gray_text(),
                  255,
                  QRect(16, footer_top, width() - 32, fixed_footer()),
                  false,
                  true);
        // The height of the content: 8 * 82 = 656. The last card ends at 644, so the gap below it
        // is included.
        return y;
    }
};

// Renders the window pictures of one theme, each with its own probes, and saves them under names
// that carry theme and density. The constructor selects the shared theme, so write() must be
// called before another object or ControlSheet changes it.
class WindowPages
{
public:
    WindowPages(const QString &out, const QString &screen, const QString &theme)
        : m_out(out), m_screen(screen), m_theme(theme)
    {
        colors().set_theme_silently(theme);
    }

    bool write()
    {
        // Each page stands to the left of && ok, so one failing page does not keep the later ones
        // from being written.
        bool ok = form_page();
        ok = view_page() && ok;
        ok = bars_page() && ok;
        ok = box_pages() && ok;
        return ok;
    }

private:
    QString path(const QString &page) const
    {
        // The four-argument arg() replaces all places in one pass, so a percent sign with a digit
        // in the folder name is left alone. A result looks like out/form_light_1x.png.
        return QStringLiteral("%1/%2_%3_%4.png").arg(m_out, page, m_theme, m_screen);
    }

    bool form_page()
    {
        std::unique_ptr<GalleryForm> form(TkqBaseForm::Create<GalleryForm>(nullptr));
        QEvent activate(QEvent::WindowActivate);
        // The form is not shown, so activation is sent by hand. It precedes both the grab and the
        // reading of border_color(), so the picture and the expected colour come from the same
        // state.
        QApplication::sendEvent(form.get(), &activate);
        const QImage image = form->grab().toImage();
        // rgb() sets alpha to 255, to match what probe() returns.
        const QRgb border = QColor::fromRgba(form->border_color()).rgb();
        bool ok = true;
        const int w = form->width(), h = form->height();
        // Subtracting 0.4 reaches the outermost device pixel at any common ratio. For a width of
        // 420, 419.6 gives column 419 at ratio 1, 629 at 1.5 and 839 at 2, each the last one.
        for (const QPointF p : {QPointF(w / 2, 0), QPointF(0, h / 2), QPointF(w - 0.4, h / 2), QPointF(w / 2, h - 0.4)})
            ok = expect(probe(image, p.x(), p.y()) == border, "form border on every side", m_theme) && ok;
        return save(QPixmap::fromImage(image), path("form")) && ok;
    }

    bool view_page()
    {
        // Declared before the view so that it is destroyed after it. In the other order the host
        // would delete its child first and the unique_ptr would delete it again.
        QWidget host;
        host.resize(460, 420);
        std::unique_ptr<GalleryView> view(TkqBaseView::Create<GalleryView>(&host, &host));
        view->resize(460, 420);
        view->set_fixed_header(44);
        view->set_fixed_footer(34);
        view->set_loaded(true);
        view->set_top_offset(60); // the first card's top half under the header
        const QImage image = view->render();
        // The second card (content rows 82-152) is cut at the header line:
        // square there, where a rounded corner would leave the background.
        const TColor card = colors().sheet_card_background();
        // With the offset of 60 the second card runs from 82 - 60 = 22 to 92 and crosses the
        // header line at 44. The point is 1.6 pixels inside the card's left edge and 2.2 below the
        // line; a corner of radius 8 there would have its centre at (24, 52), about 8.6 away, and
        // leave the point uncovered.
        bool ok = expect(near(probe(image, 17.6, 46.2), opaque(card)), "straight cut at the header line", m_theme);
        // The second card reaches up to y = 22, so at y = 30 its colour would show if the header
        // were not painted over it. x = 230 is well to the right of the header's caption.
        ok =
            expect(probe(image, 230, 30) == opaque(colors().window_background()), "header band stays clear", m_theme) &&
            ok;
        return save(QPixmap::fromImage(image), path("view")) && ok;
    }

    bool bars_page()
    {
        const TColor back = colors().window_background();
        QWidget host;
        host.resize(300, 200);
        TkqScrollBar bar(&host, &host);
        bar.set_color(back);
        bar.set_parent_height(200);
        bar.set_content_height(900);
        bar.start_showing(250);
        TkqHScrollBar hbar(&host, &host);
        hbar.set_color(back);
        hbar.set_content_width(1200);
        hbar.start_showing(300);
        TkqRVEScrollBar ebar(&host, &host);
        ebar.set_color(back);
        ebar.set_right_margin(40);
        ebar.update_scrollbar(10, 180);
        // These figures agree with the height of 180 given above: 2000 - 180 = 1820.
        ebar.start_showing(2000, 1820, 600);
        const QImage v = bar.render();
        const QImage h = hbar.render();
        const QImage e = ebar.render();
        // drag_rect() is read after start_showing, when the thumb has its place, and its centre is
        // probed. The grey is expected in both themes, so it is a fixed value and not a colour
        // role.
        bool ok = expect(probe(v, 4, bar.drag_rect().center().y()) == qRgb(0xA2, 0xA2, 0xA2), "thumb #A2A2A2", m_theme);
        ok =
            expect(probe(h, hbar.drag_rect().center().x(), 4) == qRgb(0xA2, 0xA2, 0xA2), "horizontal thumb", m_theme) &&
            ok;
        const qreal dpr = host.devicePixelRatioF();
        QImage sheet(QSize(360, 260) * dpr, QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(dpr);
        sheet.fill(kit_qcolor(back));
        QPainter p(&sheet);
        p.setPen(kit_qcolor(colors().text()));
        p.drawText(QPointF(10, 16), "vertical, horizontal and editor bars");
        p.setPen(kit_qcolor(colors().button_line()));
        // Outlines the 300 x 200 host on the sheet. Each bar is then drawn at its own position in
        // the host plus (20, 30), so it appears where it would sit in a window.
        p.drawRect(QRectF(20.5, 30.5, 300, 200));
        p.drawImage(QPointF(20 + bar.x(), 30 + bar.y()), v);
        p.drawImage(QPointF(20 + hbar.x(), 30 + hbar.y()), h);
        p.drawImage(QPointF(20 + ebar.x(), 30 + ebar.y()), e);
        // The painter is still in scope here, so it is ended explicitly before the image is
        // converted.
        p.end();
        return save(QPixmap::fromImage(sheet), path("bars")) && ok;
    }

    bool box_pages()
    {
        struct Box {
            const char *name;
            TkqMsgDlgType type;
            int buttons;
            TkqMsgButton def;
            // One caption for each button set in buttons, in the order Yes, No, Cancel or OK,
            // Cancel.
            QStringList captions;
            QString prompt;
            // Each entry becomes a check box to be confirmed; an empty list gives a plain box.
            QStringList warnings;
            QString apply;
        };
        const QString question = "Do you want to save the changes to \u201cTravel notes\u201d before closing?";
        const Box boxes[] = {
            {"msgbox_warning",
             TkqMsgDlgType::Warning,
             MB_YES | MB_NO | MB_CANCEL,
             MB_YES,
             {"&Save", "&Don't Save", "&Cancel"},
             question,
             {},
             {}},
            {"msgbox_error",
             TkqMsgDlgType::Error,
             MB_OK,
             MB_OK,
             {"&OK"},
             "The sheet could not be saved: disk is full.",
             {},
             {}},
            {"msgbox_info",
             TkqMsgDlgType::Information,
             MB_OK,
             MB_OK,
             {"&OK"},
             "Your library is up to date.\nThe last sync finished a minute ago.",
             {},
             {}},
            {"msgbox_custom",
             TkqMsgDlgType::Custom,
             MB_OK | MB_CANCEL,
             MB_OK,
             {"&Continue", "&Cancel"},
             "A box without an icon starts its prompt at the margin.",
             {},
             {}},
            {"msgbox_warnings",
             TkqMsgDlgType::Warning,
             MB_OK | MB_CANCEL,
             MB_OK,
             {"&Connect", "&Cancel"},
             "Before connecting this app, confirm each point:",
             {"I only connect apps I trust.",
              "The app may change my writing; I keep backups.",
              "I can disconnect the app at any time."},
             {}},
            {"msgbox_apply_to_all",
             TkqMsgDlgType::Information,
             MB_YES | MB_NO,
             MB_YES,
             {"&Compress", "&Original"},
             "The image \u201cbeach.png\u201d is 6.2 MB. Compress it to 1.1 MB?",
             {},
             "Apply to all images"},
        };
        bool ok = true;
        for (const Box &b : boxes) {
            std::unique_ptr<TMsgBoxForm> box = TMsgBoxForm::make(
                b.prompt, "Nivra", b.type, b.buttons, b.def, b.captions, b.apply, nullptr, b.warnings);
            // Ticks one of the three points, so the picture shows both states. The guard is needed
            // because first() must not be called on an empty list.
            if (!b.warnings.isEmpty())
                box->warning_boxes().first()->setChecked(true);
            // What the open box shows, after its queued font step.
            box->show();
            // Lets the events queued by show() run before the picture is taken; grabbing at once
            // would miss them.
            QCoreApplication::processEvents();
            QEvent activate(QEvent::WindowActivate);
            QApplication::sendEvent(box.get(), &activate);
            ok = save(box->grab(), path(QString::fromLatin1(b.name))) && ok;
            box->hide();
        }
        return ok;
    }

    QString m_out;
    QString m_screen;
    QString m_theme;
};

} // namespace

int main(int argc, char **argv)
{
    // The 0 keeps a platform the caller has already set, for a run on a real screen. It must come
    // before QApplication, which reads the variable when it is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // Checked after QApplication has removed the options Qt itself understands, so those do not
    // count. A usage error exits with 2, a failed picture or probe with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_gallery <output folder>\n");
        return 2;
    }
    if (!register_image_resources()) {
        std::fprintf(stderr, "ui_gallery: the picture resources are missing\n");
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders too and accepts an existing one. If the folder cannot be
    // made, the first save() reports it.
    QDir().mkpath(out);

    QList<const TkqColor *> themes;
    colors().all_colors(themes);
    // Never shown; it only gives picture_ppi() a widget from which to tell the screen's density.
    QWidget probe;
    const int screen_ppi = picture_ppi(&probe);
    const QString screen = density_label(screen_ppi);
    bool ok = true;
    for (const TkqColor *theme : themes) {
        // The sheet asks the theme object directly, so the current theme need not be switched
        // here.
        SwatchSheet sheet(*theme);
        ok = save(sheet.grab(), QStringLiteral("%1/swatches_%2_%3.png").arg(out, theme->key(), screen)) && ok;
    }
    for (const bool large : {false, true}) {
        const QString kind = large ? "large" : "pictures";
        for (const bool white : {false, true}) {
            // White pictures go on the dark background and plain ones on the light, where they can
            // be seen.
            const TkqColor &theme = *colors().theme(white ? "dark" : "light");
            ContactSheet sheet(theme, white, screen_ppi, large);
            ok = save(sheet.grab(), QStringLiteral("%1/%2_%3_%4.png").arg(out, kind, theme.key(), screen)) && ok;
            if (screen_ppi <= 120) {
                // The 2x artwork, drawn as a screen of that density would show it
                // (once, from the plain screen's run).
                ContactSheet dense(theme, white, 192, large);
                // Twice the logical size in pixels, so the 600 wide sheet becomes 1200. With the
                // ratio set before rendering, the layout stays the same and only the detail
                // doubles. The sheet's paintEvent fills its whole area, so the pixmap needs no
                // clearing.
                QPixmap page(dense.size() * 2);
                page.setDevicePixelRatio(2);
                dense.render(&page);
                // The name equals the one a run on a 2x screen would give its own sheet, because
                // density_label() returns "2x" there.
                ok = save(page, QStringLiteral("%1/%2_%3_2x.png").arg(out, kind, theme.key())) && ok;
            }
        }
    }
    for (const char *key : {"light", "dark"}) {
        ControlSheet controls{QString::fromLatin1(key)};
        QImage sheet;
        // build() has to come before the save, since it creates the image. A failed probe does not
        // stop the sheet from being written.
        ok = controls.build(sheet) && ok;
        ok = save(QPixmap::fromImage(sheet), QStringLiteral("%1/controls_%2_%3.png").arg(out, key, screen)) && ok;
    }
    for (const char *key : {"light", "dark"})
        ok = WindowPages(out, screen, QString::fromLatin1(key)).write() && ok;
    // Both loops end on the dark theme, so the shared theme is set to light before leaving.
    colors().set_theme_silently("light");
    return ok ? 0 : 1;
}
