// Writes what the UI kit looks like into a folder, for people to look at:
//   ui_gallery <output folder>
// A swatch sheet of every colour role per theme, contact sheets of every
// interface picture on the Light and Dark backgrounds (one in the density of
// the screen the gallery runs on, one drawn at 2x), and the kit's controls in
// their states in Light and Dark, checked by a few pixel probes.

#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/panels.h"
#include "ui/tests/role_accessors.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtGui/QPainter>
#include <QtGui/QEnterEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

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
        resize(kColumns * kColumnWidth, kRowsPerColumn * kRow + 40);
    }

protected:
    static constexpr int kColumns = 3;
    static constexpr int kColumnWidth = 420;
    static constexpr int kRow = 18;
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
            const int x = (i / kRowsPerColumn) * kColumnWidth + 8;
            const int y = 36 + (i % kRowsPerColumn) * kRow;
            ++i;
            const QRect swatch(x, y + 2, 40, kRow - 4);
            const RoleAnswer mouse = role.of_theme(m_theme, true);
            const RoleAnswer keys = role.of_theme(m_theme, false);
            if (!keys.text.isEmpty() || QString(role.label).contains("white")) {
                p.setPen(qc(m_theme.gray_text()));
                p.drawText(swatch.adjusted(0, -2, 20, 2), Qt::AlignVCenter,
                           keys.text.isEmpty() ? (keys.flag ? "yes" : "no") : keys.text);
            } else {
                // Translucent colours over a checker, to show their opacity.
                for (int cx = 0; cx < swatch.width(); cx += 6)
                    for (int cy = 0; cy < swatch.height(); cy += 6)
                        p.fillRect(QRect(swatch.left() + cx, swatch.top() + cy, 6, 6).intersected(swatch),
                                   ((cx + cy) / 6) % 2 ? QColor(200, 200, 200) : QColor(250, 250, 250));
                p.fillRect(swatch.adjusted(0, 0, -20, 0), qc(mouse.color, mouse.alpha));
                p.fillRect(swatch.adjusted(20, 0, 0, 0), qc(keys.color, keys.alpha));
                p.setPen(qc(m_theme.gray_text(), 120));
                p.setBrush(Qt::NoBrush);
                p.drawRect(swatch.adjusted(0, 0, -1, -1));
            }
            p.setPen(qc(m_theme.text()));
            p.drawText(QRect(x + 70, y, kColumnWidth - 80, kRow), Qt::AlignVCenter, role.label);
        }
    }

private:
    const TkqColor &m_theme;
};

// Every picture of one variant (plain or white) in one density, on the
// background of the Light or the Dark theme.
class ContactSheet : public QWidget
{
public:
    // Small pictures (icons, marks, buttons) or large ones (previews,
    // backdrops, logos and message-box icons).
    ContactSheet(const TkqColor &theme, bool white, int ppi, bool large)
        : m_theme(theme), m_ppi(ppi)
    {
        QDirIterator it(":/IMAGES");
        QStringList all;
        while (it.hasNext())
            all.append(it.next().mid(9));
        all.sort();
        for (const QString &name : all) {
            if (name.endsWith("_1.5X") || name.endsWith("_2X"))
                continue;
            const bool is_white = name.endsWith("_W") || name == "LOCKW";
            const bool big = name.contains("MASK") || name.startsWith("MSG_") || name == "ABOUT_LOGO" ||
                             (name.startsWith("THEME_") && name.count('_') <= 2 && !name.endsWith("_BULLET"));
            const bool themed = name.startsWith("THEME_") || name.contains("MASK");
            if (big == large && (themed || is_white == white))
                m_names.append(name);
        }
        resize(large ? 960 : 600, 100);
        resize(width(), layout(nullptr) + 12);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), qc(m_theme.window_background()));
        layout(&p);
    }

    // Lays the pictures out in rows (painting them when a painter is given);
    // returns the height used.
    int layout(QPainter *p) const
    {
        int x = 12, y = 12, row = 0;
        for (const QString &name : m_names) {
            const bool single = name.startsWith("MSG_") || name.contains("MASK");
            const QPixmap picture = single ? TkqImages::load_image_original(name).value_or(QPixmap())
                                           : TkqImages::load_image_for_ppi(name, m_ppi, true);
            const QSizeF size = picture.deviceIndependentSize();
            const int w = std::max(28, int(size.width()) + 8);
            const int h = std::max(28, int(size.height()) + 8);
            if (x + w > width() - 12) {
                x = 12;
                y += row + 6;
                row = 0;
            }
            if (p) {
                p->setPen(QColor(qc(m_theme.text(), 28)));
                p->setBrush(Qt::NoBrush);
                p->drawRect(QRectF(x + 0.5, y + 0.5, w - 1, h - 1));
                p->drawPixmap(QPointF(x + (w - size.width()) / 2, y + (h - size.height()) / 2), picture);
            }
            x += w + 6;
            row = std::max(row, h);
        }
        return y + row;
    }

private:
    const TkqColor &m_theme;
    int m_ppi;
    QStringList m_names;
};

bool save(const QPixmap &picture, const QString &path)
{
    if (picture.save(path))
        return true;
    std::fprintf(stderr, "ui_gallery: cannot write %s\n", qPrintable(path));
    return false;
}

QString density_label(int ppi)
{
    return ppi >= 168 ? "2x" : ppi > 120 ? "1.5x" : "1x";
}


// ---- The controls in their states -------------------------------------------

QRgb opaque(TColor c)
{
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The device pixel of a logical point of a control's image.
QRgb probe(const QImage &image, qreal x, qreal y)
{
    const qreal dpr = image.devicePixelRatio();
    return image.pixel(int(x * dpr), int(y * dpr)) | 0xFF000000;
}

bool expect(bool ok, const char *what, const QString &theme)
{
    if (!ok)
        std::fprintf(stderr, "ui_gallery: probe failed (%s): %s\n", qPrintable(theme), what);
    return ok;
}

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
        colors().set_theme_silently(theme_key);
        m_form.resize(800, 600);
    }

    bool build(QImage &sheet)
    {
        const TkqColors &c = colors();
        QList<std::pair<QString, QImage>> items;
        bool ok = true;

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
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(&b, &enter);
        });
        button("pressed colours", [&](TkqButton &b) {
            b.set_mousedown_color(c.sheet_card_selected_focus_background());
            b.set_mousedown_text_color(0xFFFFFF);
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&b, &press);
        });
        button("disabled", [&](TkqButton &b) {
            b.set_disabled_text_color(c.gray_text());
            b.setEnabled(false);
        });
        const QImage rounded = button("rounded, border", [&](TkqButton &b) {
            b.set_round_corner(8);
            b.set_parent_color(c.window_background());
            b.set_draw_border(true);
            b.set_border_width(1);
            b.set_border_color(c.button_line());
        });
        ok = expect(probe(rounded, 0, 0) == opaque(c.window_background()), "rounded corner shows parent_color",
                    m_key) && ok;

        TkqCloseButton close(&m_form, &m_form);
        close.resize(40, 32);
        close.set_color(c.window_background());
        items.append({"close", close.render()});
        const QImage cross = close.render();
        ok = expect(!near(probe(cross, 20, 16), opaque(c.window_background())), "close cross at the centre", m_key) &&
             ok;
        ok = expect(probe(cross, 2, 2) == opaque(c.window_background()), "close corner is the fill", m_key) && ok;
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
                items.append({QStringLiteral("check %1 %2").arg(checked ? "on" : "off", enabled ? "" : "disabled"),
                              image});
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
            if (checked) {
                ok = expect(probe(image, 2, 10) == opaque(c.sheet_card_selected_focus_background()), "radio ring",
                            m_key) && ok;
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
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&avatar, &enter);
        QImage hovered = avatar.render();
        {
            // The edit label is a child of the view, drawn over its picture.
            QPainter over(&hovered);
            avatar.edit_label()->render(&over, avatar.edit_label()->pos(), QRegion(), QWidget::DrawChildren);
        }
        items.append({"avatar hovered", hovered});

        const int column = 200;
        const int per_row = 4;
        const qreal dpr = m_form.devicePixelRatioF();
        // Each row is as tall as its tallest control, so nothing is cut off.
        QList<int> row_tops{30};
        for (int i = 0; i < items.size(); i += per_row) {
            int tallest = 0;
            for (int j = i; j < std::min<int>(i + per_row, items.size()); ++j)
                tallest = std::max(tallest, int(std::ceil(items[j].second.height() / items[j].second.devicePixelRatio())));
            row_tops.append(row_tops.last() + std::max(110, tallest + 30));
        }
        sheet = QImage(QSize(per_row * column, row_tops.last() + 8) * dpr, QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(dpr);
        sheet.fill(tcolor_to_qcolor(c.window_background()));
        QPainter p(&sheet);
        p.setPen(tcolor_to_qcolor(c.text()));
        p.drawText(QPointF(8, 18), QStringLiteral("%1  dpr %2").arg(c.cur_theme()).arg(dpr));
        for (int i = 0; i < items.size(); ++i) {
            const QPointF at((i % per_row) * column + 8, row_tops[i / per_row]);
            p.drawText(at + QPointF(0, 12), items[i].first);
            p.drawImage(at + QPointF(0, 18), items[i].second);
        }
        return ok;
    }

private:
    QString m_key;
    QWidget m_form;
};

}  // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_gallery <output folder>\n");
        return 2;
    }
    if (!register_image_resources()) {
        std::fprintf(stderr, "ui_gallery: the picture resources are missing\n");
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    QList<const TkqColor *> themes;
    colors().all_colors(themes);
    QWidget probe;
    const int screen_ppi = picture_ppi(&probe);
    const QString screen = density_label(screen_ppi);
    bool ok = true;
    for (const TkqColor *theme : themes) {
        SwatchSheet sheet(*theme);
        ok = save(sheet.grab(), QStringLiteral("%1/swatches_%2_%3.png").arg(out, theme->key(), screen)) && ok;
    }
    for (const bool large : {false, true}) {
        const QString kind = large ? "large" : "pictures";
        for (const bool white : {false, true}) {
            const TkqColor &theme = *colors().theme(white ? "dark" : "light");
            ContactSheet sheet(theme, white, screen_ppi, large);
            ok = save(sheet.grab(), QStringLiteral("%1/%2_%3_%4.png").arg(out, kind, theme.key(), screen)) && ok;
            if (screen_ppi <= 120) {
                // The 2x artwork, drawn as a screen of that density would show it
                // (once, from the plain screen's run).
                ContactSheet dense(theme, white, 192, large);
                QPixmap page(dense.size() * 2);
                page.setDevicePixelRatio(2);
                dense.render(&page);
                ok = save(page, QStringLiteral("%1/%2_%3_2x.png").arg(out, kind, theme.key())) && ok;
            }
        }
    }
    for (const char *key : {"light", "dark"}) {
        ControlSheet controls{QString::fromLatin1(key)};
        QImage sheet;
        ok = controls.build(sheet) && ok;
        ok = save(QPixmap::fromImage(sheet), QStringLiteral("%1/controls_%2_%3.png").arg(out, key, screen)) && ok;
    }
    colors().set_theme_silently("light");
    return ok ? 0 : 1;
}
