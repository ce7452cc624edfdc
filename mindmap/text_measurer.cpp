/*
 * Measures and draws map text with Qt's text layout. Measuring and both ways of drawing take their
 * font from one cache and break lines in the same helper against the same 72 DPI device, so a text
 * drawn at the width it was measured with breaks at the same places. A process-wide default
 * measurer is made on first request and kept behind its own lock. Fonts have to be loaded before a
 * family and size is first used, because the cached font keeps the family list it was built with.
 */
#include "mindmap/text_measurer.h"

#include "core/fonts.h"

#include <QtCore/QRectF>
#include <QtGui/QFontDatabase>
#include <QtGui/QGlyphRun>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>
#include <QtGui/QTextOption>

#include <cmath>

namespace {

// 72 DPI in dots per metre, rounded so that Qt reads the image's DPI back
// as exactly 72.
constexpr int kDotsPerMetre72 = 2835;

QTextOption wrap_option(float wrap_width)
{
    QTextOption option;
    // A word wider than the limit is broken inside, so that it does not run out of its box.
    option.setWrapMode(wrap_width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    return option;
}

// Lays the text out line by line; returns the bounding size.
QSizeF lay_out(QTextLayout &layout, float wrap_width)
{
    // QTextLayout otherwise drops most of its layout data at endLayout(), and the drawing
    // functions still need it after this returns.
    layout.setCacheEnabled(true);
    layout.setTextOption(wrap_option(wrap_width));
    const qreal width = wrap_width > 0 ? wrap_width : 1e9;
    qreal height = 0;
    qreal widest = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        // Must come before height() and naturalTextWidth() are read: setting the width is what
        // fills the line with text.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        // The text's own width, not the limit: lines of 110 and 60 wrapped at 120 give 110.
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return QSizeF(widest, height);
}

std::mutex g_default_lock;
std::shared_ptr<TextMeasurer> g_default;

} // namespace

// The edges matter: 120 still gives 20, 121 to 167 give 30, and 168 gives 40.
int default_ai_thinking_picture_width(int ppi)
{
    if (ppi >= 168)
        return 40;
    if (ppi > 120)
        return 30;
    return 20;
}

QString mindmap_cjk_family()
{
    return QStringLiteral("Droid Sans Fallback");
}

QtTextMeasurer::QtTextMeasurer(std::function<float(int)> picture_width)
    : m_picture_width(std::move(picture_width)), m_device(1, 1, QImage::Format_ARGB32_Premultiplied)
{
    // 2835 dots per metre times 0.0254 is 72.009, which rounds to 72. At any other resolution a
    // font's point size would no longer equal its pixel size.
    m_device.setDotsPerMeterX(kDotsPerMetre72);
    m_device.setDotsPerMeterY(kDotsPerMetre72);
}

QFont QtTextMeasurer::qfont(const TkqMindmapFont &font)
{
    // Nine significant digits tell any two floats apart, so two different sizes cannot share a
    // cached font.
    const QString key = font.family + QLatin1Char('|') + QString::number(double(font.pixel_size), 'g', 9);
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_fonts.constFind(key);
    if (it != m_fonts.constEnd())
        return *it;
    QFont f = create_gp_font(font.family, FONT_STYLE_REGULAR, font.pixel_size);
    QStringList families{f.family()};
    const QString cjk = mindmap_cjk_family();
    if (shipped_family_loaded(cjk) || QFontDatabase::hasFamily(cjk))
        families.append(cjk);
    f.setFamilies(families);
    // Hinting fits glyphs to the pixel grid, which can change widths between font engines and
    // sizes.
    f.setHintingPreference(QFont::PreferNoHinting);
    m_fonts.insert(key, f);
    return f;
}

QSizeF QtTextMeasurer::measure(const QString &text, const TkqMindmapFont &font, float wrap_width)
{
    const QFont f = qfont(font);
    QTextLayout layout(text, f, &m_device);
    return lay_out(layout, wrap_width);
}

float QtTextMeasurer::ai_thinking_picture_width(int ppi)
{
    return m_picture_width ? m_picture_width(ppi) : float(default_ai_thinking_picture_width(ppi));
}

void QtTextMeasurer::draw(QPainter &painter, const QRectF &rect, const QString &text, const TkqMindmapFont &font,
                          const QColor &color)
{
    const QFont f = qfont(font);
    QTextLayout layout(text, f, &m_device);
    // The rectangle's width is the wrap width here, so a width of 0 or less draws unwrapped lines.
    lay_out(layout, float(rect.width()));
    painter.save();
    painter.setPen(color);
    layout.draw(&painter, rect.topLeft());
    painter.restore();
}

void QtTextMeasurer::draw_centred(QPainter &painter, const QRectF &rect, const QString &text,
                                  const TkqMindmapFont &font, const QColor &color, float wrap_width, bool as_paths)
{
    const QFont f = qfont(font);
    QTextLayout layout(text, f, &m_device);
    lay_out(layout, wrap_width);
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine line = layout.lineAt(i);
        line.setPosition(QPointF((rect.width() - line.naturalTextWidth()) / 2, line.position().y()));
    }
    if (as_paths) {
        QPainterPath path;
        for (const QGlyphRun &run : layout.glyphRuns()) {
            const QRawFont raw = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            // Each position is the glyph's origin within the layout; the finished path is moved to
            // the rectangle in one go below.
            for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
                path.addPath(raw.pathForGlyph(glyphs[i]).translated(positions[i]));
        }
        painter.fillPath(path.translated(rect.topLeft()), color);
        return;
    }
    painter.save();
    painter.setPen(color);
    layout.draw(&painter, rect.topLeft());
    painter.restore();
}

// Hands out a shared pointer, so a caller keeps its measurer even if the default is replaced
// meanwhile.
std::shared_ptr<TextMeasurer> default_text_measurer()
{
    std::lock_guard<std::mutex> guard(g_default_lock);
    if (!g_default)
        g_default = std::make_shared<QtTextMeasurer>();
    return g_default;
}

void set_default_text_measurer(std::shared_ptr<TextMeasurer> measurer)
{
    std::lock_guard<std::mutex> guard(g_default_lock);
    g_default = std::move(measurer);
}
