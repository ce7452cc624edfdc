#pragma once
// How the mind map measures what it draws: the size of a text in a font
// within a wrap width, and the width of the AI-thinking picture. The layout
// and every painting of a map go through the same measurer, so what was
// measured is what is drawn.

#include <QtCore/QHash>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <mutex>

class QPainter;
class QRectF;

// A font family at a size in pixels (fractional).
struct TkqMindmapFont {
    QString family;
    float pixel_size = 0;
    bool operator==(const TkqMindmapFont &) const = default;
};

class TextMeasurer
{
public:
    virtual ~TextMeasurer() = default;
    // The bounding size of the text, wrapped at wrap_width; 0 or less: one
    // unwrapped line.
    virtual QSizeF measure(const QString &text, const TkqMindmapFont &font, float wrap_width) = 0;
    // Width in map pixels of the first AI-thinking picture at the PPI.
    virtual float ai_thinking_picture_width(int ppi) = 0;
};

// The AI-thinking pictures are 20 design pixels wide, in the density the
// PPI picks: 2x from 168, 1.5x above 120, else 1x.
int default_ai_thinking_picture_width(int ppi);

// Measures and draws with Qt's text layout on the program's fonts. The
// family asked for comes first; the shipped CJK family follows it, so CJK
// text measures the same on every machine whatever fontconfig would pick.
// Sizes are pixels: fonts are resolved against a 72 DPI device, where a
// point is a pixel. Layouts run on the main thread; the font cache is
// locked all the same.
class QtTextMeasurer : public TextMeasurer
{
public:
    // picture_width: the AI-thinking picture's width at a PPI (the
    // interface pictures, when the caller has them); null: the default.
    explicit QtTextMeasurer(std::function<float(int ppi)> picture_width = {});

    QSizeF measure(const QString &text, const TkqMindmapFont &font, float wrap_width) override;
    float ai_thinking_picture_width(int ppi) override;

    // The Qt font a map font stands for (its point size equals the pixel
    // size on a 72 DPI device).
    QFont qfont(const TkqMindmapFont &font);
    // Draws the text wrapped as measure() wraps it, from the rectangle's
    // top-left corner.
    void draw(QPainter &painter, const QRectF &rect, const QString &text, const TkqMindmapFont &font,
              const QColor &color);
    // Draws the text wrapped at wrap_width (as measured), each line centred
    // in the rectangle's width, from its top. as_paths: the glyphs' outlines
    // filled, the same pixels whatever the glyph caches hold (pictures that
    // must come out identical).
    void draw_centred(QPainter &painter, const QRectF &rect, const QString &text, const TkqMindmapFont &font,
                      const QColor &color, float wrap_width, bool as_paths = false);

private:
    std::function<float(int)> m_picture_width;
    std::mutex m_lock;
    QImage m_device;
    QHash<QString, QFont> m_fonts;
};

// The CJK family named after every map font.
QString mindmap_cjk_family();

// The measurer a model uses when given none: one Qt measurer for the
// process. set_default_text_measurer replaces it (null restores it).
std::shared_ptr<TextMeasurer> default_text_measurer();
void set_default_text_measurer(std::shared_ptr<TextMeasurer> measurer);
