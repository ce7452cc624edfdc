#pragma once
// Numbered text and paragraph styles shared by a document, its table cells
// and the view that shows them, with the paint hooks that let the owner take
// over parts of the drawing.

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
struct RtTextPiece;
struct RtParaBack;

// Colours: an invalid QColor (QColor()) is "no colour". Text in no colour
// keeps its width in the layout but draws no glyphs; a no-colour background
// is not filled.
struct RtTextStyle {
    QString font_name; // empty: the application's default family
    double size = 10;  // points
    QColor color = QColor(0, 0, 0);
    QColor back_color{};
    QColor underline_color; // no colour: the text colour
    bool bold = false;
    bool italic = false;
    bool strike_out = false;
    bool underline = false;
    bool hidden = false; // zero width, never drawn, makes no line of its own

    bool operator==(const RtTextStyle &) const = default;
    QFont font() const;
};

// Indents and spacing in pixels. A negative first_indent hangs the first line
// into the left indent. line_spacing is added below every line.
struct RtParaStyle {
    int left_indent = 0;
    int first_indent = 0;
    int right_indent = 0;
    int line_spacing = 0;
    int space_before = 0;
    int space_after = 0;
    QColor back_color{};
    int back_offset_top = 0;    // the background reaches this far above the lines
    int back_offset_bottom = 0; // and this far below them (negative: stops short)

    bool operator==(const RtParaStyle &) const = default;
};

// Measured form of one font, shared by every style that uses it.
class RtFontMetrics
{
public:
    explicit RtFontMetrics(const QFont &font);
    const QFont &font() const { return m_font; }
    int ascent() const { return m_ascent; }
    int descent() const { return m_descent; }
    // Width of a run of text shaped on its own; remembered per text.
    double width(QStringView text) const;
    double width(const QString &text) const { return width(QStringView(text)); }
    double space_width() const { return m_space_width; }

private:
    // The remembered widths: an open-addressed table looked up by a view of
    // the run, so that measuring a remembered run copies nothing (layout
    // asks once per word).
    struct Width {
        QString text;
        double width = 0;
        size_t hash = 0;
    };
    void grow_widths() const;

    QFont m_font;
    int m_ascent = 0;
    int m_descent = 0;
    double m_space_width = 0;
    mutable std::vector<Width> m_widths;
    mutable size_t m_width_count = 0;
};

class RtStyleTable
{
public:
    using DrawParaBack = std::function<void(QPainter &, const RtParaBack &, bool &do_default)>;
    using DrawTextPiece = std::function<void(QPainter &, const RtTextPiece &, bool &do_default)>;

    RtStyleTable();
    ~RtStyleTable();
    RtStyleTable(const RtStyleTable &) = delete;
    RtStyleTable &operator=(const RtStyleTable &) = delete;

    // Style numbers outside the table read as style 0 (or a default style
    // while the table is empty), so a document survives a rebuild of the
    // table that briefly holds fewer styles.
    int text_style_count() const { return int(m_styles->text.size()); }
    const RtTextStyle &text_style(int no) const;
    int add_text_style(const RtTextStyle &style);
    void set_text_style(int no, const RtTextStyle &style);
    void clear_text_styles();

    int para_style_count() const { return int(m_styles->para.size()); }
    const RtParaStyle &para_style(int no) const;
    int add_para_style(const RtParaStyle &style);
    void set_para_style(int no, const RtParaStyle &style);
    void clear_para_styles();
    // The first paragraph style equal to the given one, or -1.
    int find_para_style(const RtParaStyle &style) const;

    const RtFontMetrics &metrics(int text_style_no) const;

    // Takes the styles of a table of this thread that holds the same ones,
    // when there is one, instead of a copy of its own: a chat shows a
    // thousand messages with a few sets of styles between them. A change
    // afterwards gives the table its own copy again.
    void share_equal_styles();

    QColor selection_color = QColor(0x33, 0x99, 0xff);
    QColor selection_text_color = QColor(0xff, 0xff, 0xff);

    // Paint hooks; each may clear do_default to suppress the default drawing.
    DrawParaBack draw_para_back;
    DrawTextPiece draw_text_back;
    DrawTextPiece draw_style_text;
    // Non-null: text is laid out as a run of this character, so a masked
    // field gives neither its letters nor their widths away.
    QChar mask_char;

private:
    struct Styles {
        std::vector<RtTextStyle> text;
        std::vector<RtParaStyle> para;
        mutable std::vector<std::shared_ptr<RtFontMetrics>> metrics; // per text style
        mutable QHash<QString, std::shared_ptr<RtFontMetrics>> metrics_by_font;
    };
    Styles &own_styles();

    std::shared_ptr<Styles> m_styles;
};
