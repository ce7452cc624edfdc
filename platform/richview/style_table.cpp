/*
 * Turns style numbers into styles, fonts and measured text widths. A table keeps its styles in a
 * block that several tables may hold, and a change first moves the table to a block of its own
 * when another holds the present one. Measuring goes from a style number to its font, from the
 * font's key to one metrics object, and there to a table of remembered widths. These caches fill
 * inside const methods without a lock, so tables that share a block or metrics belong on one
 * thread.
 */
#include "platform/richview/style_table.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdint>

QFont RtTextStyle::font() const
{
    QFont f = font_name.isEmpty() ? QGuiApplication::font() : QFont(font_name);
    // Qt needs a point size above zero, so a size of 0 or less becomes 10.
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

namespace {

size_t rt_width_hash(QStringView text)
{
    // FNV-1a over the UTF-16 units: runs are short words.
    std::uint64_t h = 14695981039346656037ull;
    for (QChar c : text) {
        h ^= c.unicode();
        h *= 1099511628211ull;
    }
    // Slots are picked by the low bits, so the high bits are folded into them.
    return size_t(h ^ (h >> 29));
}

} // namespace

double RtFontMetrics::width(QStringView text) const
{
    // A null text marks a free slot, so an empty run must never be stored.
    if (text.isEmpty())
        return 0;
    const size_t hash = rt_width_hash(text);
    if (!m_widths.empty()) {
        const size_t mask = m_widths.size() - 1;
        // Linear probing, wrapping at the end. At least half of the slots are free, so the search
        // always meets a free one and stops.
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Width &slot = m_widths[i];
            if (slot.text.isNull())
                break;
            if (slot.hash == hash && QStringView(slot.text) == text)
                return slot.width;
        }
    }
    // Growing comes before the insert and keeps the table at most half full: 256 slots take 128
    // runs, and the 129th gives 129 * 2 = 258 > 256 and doubles them. An empty table grows here
    // too, before its first run.
    if ((m_width_count + 1) * 2 > m_widths.size())
        grow_widths();
    const double w = QFontMetricsF(m_font).horizontalAdvance(text.toString());
    // The mask is taken again because growing changes the number of slots.
    const size_t mask = m_widths.size() - 1;
    size_t i = hash & mask;
    while (!m_widths[i].text.isNull())
        i = (i + 1) & mask;
    m_widths[i] = Width{text.toString(), w, hash};
    ++m_width_count;
    return w;
}

void RtFontMetrics::grow_widths() const
{
    std::vector<Width> old = std::move(m_widths);
    // Starting at 256 and doubling keeps the size a power of two, which "hash & mask" relies on.
    m_widths.assign(std::max<size_t>(256, old.size() * 2), Width());
    const size_t mask = m_widths.size() - 1;
    for (Width &w : old) {
        if (w.text.isNull())
            continue;
        // The stored hash saves reading the text again, and since no run is stored twice, the
        // first free slot will do.
        size_t i = w.hash & mask;
        while (!m_widths[i].text.isNull())
            i = (i + 1) & mask;
        m_widths[i] = std::move(w);
    }
}

RtStyleTable::RtStyleTable() : m_styles(std::make_shared<Styles>()) {}
RtStyleTable::~RtStyleTable() = default;

RtStyleTable::Styles &RtStyleTable::own_styles()
{
    // Copies the block only while another table holds it. The copy keeps the pointers to the
    // metrics, so widths already measured stay in use.
    if (m_styles.use_count() > 1)
        m_styles = std::make_shared<Styles>(*m_styles);
    return *m_styles;
}

void RtStyleTable::share_equal_styles()
{
    // Weak entries neither keep a block alive nor raise its use count, so being listed here does
    // not make own_styles() copy.
    thread_local std::vector<std::weak_ptr<Styles>> known;
    std::erase_if(known, [](const std::weak_ptr<Styles> &w) { return w.expired(); });
    for (const std::weak_ptr<Styles> &w : known) {
        std::shared_ptr<Styles> other = w.lock();
        if (other == m_styles)
            return;
        // Compares the contents as they are now, since a listed block held by one table can be
        // changed in place.
        if (other->text == m_styles->text && other->para == m_styles->para) {
            m_styles = std::move(other);
            return;
        }
    }
    known.push_back(m_styles);
}

const RtTextStyle &RtStyleTable::text_style(int no) const
{
    static const RtTextStyle fallback;
    const std::vector<RtTextStyle> &text = m_styles->text;
    if (no >= 0 && no < int(text.size()))
        return text[no];
    return text.empty() ? fallback : text.front();
}

int RtStyleTable::add_text_style(const RtTextStyle &style)
{
    Styles &own = own_styles();
    own.text.push_back(style);
    // The metrics list runs parallel to the styles; a null entry is filled when metrics() first
    // asks for it.
    own.metrics.push_back(nullptr);
    return text_style_count() - 1;
}

void RtStyleTable::set_text_style(int no, const RtTextStyle &style)
{
    if (no < 0 || no >= text_style_count())
        return;
    Styles &own = own_styles();
    own.text[no] = style;
    // The new style may have another font, so the number must be resolved again.
    own.metrics[no] = nullptr;
}

void RtStyleTable::clear_text_styles()
{
    if (m_styles.use_count() > 1) {
        // A fresh block avoids copying styles only to drop them, and leaves the other holders
        // untouched. The metrics by font are carried over for the styles added next.
        auto fresh = std::make_shared<Styles>();
        fresh->para = m_styles->para;
        fresh->metrics_by_font = m_styles->metrics_by_font;
        m_styles = std::move(fresh);
        return;
    }
    m_styles->text.clear();
    m_styles->metrics.clear();
}

const RtParaStyle &RtStyleTable::para_style(int no) const
{
    static const RtParaStyle fallback;
    const std::vector<RtParaStyle> &para = m_styles->para;
    if (no >= 0 && no < int(para.size()))
        return para[no];
    return para.empty() ? fallback : para.front();
}

int RtStyleTable::add_para_style(const RtParaStyle &style)
{
    own_styles().para.push_back(style);
    return para_style_count() - 1;
}

void RtStyleTable::set_para_style(int no, const RtParaStyle &style)
{
    if (no >= 0 && no < para_style_count())
        own_styles().para[no] = style;
}

void RtStyleTable::clear_para_styles()
{
    if (m_styles.use_count() > 1) {
        auto fresh = std::make_shared<Styles>();
        fresh->text = m_styles->text;
        // Goes together with the text styles, as both are indexed by the same number.
        fresh->metrics = m_styles->metrics;
        fresh->metrics_by_font = m_styles->metrics_by_font;
        m_styles = std::move(fresh);
        return;
    }
    m_styles->para.clear();
}

int RtStyleTable::find_para_style(const RtParaStyle &style) const
{
    const std::vector<RtParaStyle> &para = m_styles->para;
    for (int i = 0; i < int(para.size()); ++i)
        if (para[i] == style)
            return i;
    return -1;
}

const RtFontMetrics &RtStyleTable::metrics(int text_style_no) const
{
    // An outside number uses slot 0, matching the fallback of text_style(). In an empty table
    // there is no slot, and the default style's font is looked up by key alone.
    int slot = text_style_no >= 0 && text_style_no < text_style_count() ? text_style_no : 0;
    std::shared_ptr<RtFontMetrics> *cached = nullptr;
    if (slot < int(m_styles->metrics.size())) {
        cached = &m_styles->metrics[slot];
        if (*cached)
            return **cached;
    }
    // Styles that differ only in colour share one font and so one cache of
    // measured widths; the cache outlives rebuilds of the table. Tables of
    // one thread share them too (a chat shows a thousand messages, each
    // with a table of its own): they live as long as a table uses them.
    thread_local QHash<QString, std::weak_ptr<RtFontMetrics>> shared;
    QFont font = text_style(text_style_no).font();
    QString key = font.key();
    std::shared_ptr<RtFontMetrics> m = m_styles->metrics_by_font.value(key);
    if (!m) {
        m = shared.value(key).lock();
        if (!m) {
            m = std::make_shared<RtFontMetrics>(font);
            if (shared.size() > 256) // fonts no table uses any more
                shared.removeIf([](const auto &entry) { return entry.value().expired(); });
            shared.insert(key, m);
        }
        // This is the owning reference; the map shared by the thread holds only a weak one.
        m_styles->metrics_by_font.insert(key, m);
    }
    // Later calls for this number return early, without building a font and its key.
    if (cached)
        *cached = m;
    return *m;
}
