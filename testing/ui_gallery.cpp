// Writes what the UI kit looks like into a folder, for people to look at:
//   ui_gallery <output folder>
// A swatch sheet of every colour role per theme, and contact sheets of every
// interface picture on the Light and Dark backgrounds: one in the density of
// the screen the gallery runs on, one drawn at 2x.

#include "ui/colors.h"
#include "ui/images.h"
#include "ui/tests/role_accessors.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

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
    return ok ? 0 : 1;
}
