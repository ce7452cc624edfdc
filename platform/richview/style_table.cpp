#include "platform/richview/style_table.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>

#include <cmath>

QFont RtTextStyle::font() const
{
    QFont f = font_name.isEmpty() ? QGuiApplication::font() : QFont(font_name);
    f.setPointSizeF(size > 0 ? size : 10);
    f.setBold(bold);
    f.setItalic(italic);
    f.setStrikeOut(strike_out);
    f.setUnderline(underline);
    return f;
}

RtFontMetrics::RtFontMetrics(const QFont &font) : m_font(font)
{
    QFontMetrics fm(font);
    m_ascent = fm.ascent();
    m_descent = fm.descent();
    m_space_width = QFontMetricsF(font).horizontalAdvance(QLatin1Char(' '));
}

double RtFontMetrics::width(const QString &text) const
{
    if (text.isEmpty())
        return 0;
    auto it = m_widths.constFind(text);
    if (it != m_widths.constEnd())
        return *it;
    double w = QFontMetricsF(m_font).horizontalAdvance(text);
    m_widths.insert(text, w);
    return w;
}

RtStyleTable::RtStyleTable() = default;
RtStyleTable::~RtStyleTable() = default;

const RtTextStyle &RtStyleTable::text_style(int no) const
{
    static const RtTextStyle fallback;
    if (no >= 0 && no < text_style_count())
        return m_text_styles[no];
    return m_text_styles.empty() ? fallback : m_text_styles.front();
}

int RtStyleTable::add_text_style(const RtTextStyle &style)
{
    m_text_styles.push_back(style);
    m_style_metrics.push_back(nullptr);
    return text_style_count() - 1;
}

void RtStyleTable::set_text_style(int no, const RtTextStyle &style)
{
    if (no < 0 || no >= text_style_count())
        return;
    m_text_styles[no] = style;
    m_style_metrics[no] = nullptr;
}

void RtStyleTable::clear_text_styles()
{
    m_text_styles.clear();
    m_style_metrics.clear();
}

const RtParaStyle &RtStyleTable::para_style(int no) const
{
    static const RtParaStyle fallback;
    if (no >= 0 && no < para_style_count())
        return m_para_styles[no];
    return m_para_styles.empty() ? fallback : m_para_styles.front();
}

int RtStyleTable::add_para_style(const RtParaStyle &style)
{
    m_para_styles.push_back(style);
    return para_style_count() - 1;
}

void RtStyleTable::set_para_style(int no, const RtParaStyle &style)
{
    if (no >= 0 && no < para_style_count())
        m_para_styles[no] = style;
}

void RtStyleTable::clear_para_styles() { m_para_styles.clear(); }

int RtStyleTable::find_para_style(const RtParaStyle &style) const
{
    for (int i = 0; i < para_style_count(); ++i)
        if (m_para_styles[i] == style)
            return i;
    return -1;
}

const RtFontMetrics &RtStyleTable::metrics(int text_style_no) const
{
    int slot = text_style_no >= 0 && text_style_no < text_style_count() ? text_style_no : 0;
    std::shared_ptr<RtFontMetrics> *cached = nullptr;
    if (slot < int(m_style_metrics.size())) {
        cached = &m_style_metrics[slot];
        if (*cached)
            return **cached;
    }
    // Styles that differ only in colour share one font and so one cache of
    // measured widths; the cache outlives rebuilds of the table.
    QFont font = text_style(text_style_no).font();
    QString key = font.key();
    std::shared_ptr<RtFontMetrics> m = m_metrics_by_font.value(key);
    if (!m) {
        m = std::make_shared<RtFontMetrics>(font);
        m_metrics_by_font.insert(key, m);
    }
    if (cached)
        *cached = m;
    return *m;
}
