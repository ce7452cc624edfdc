// The paragraph index of RtDocument: each paragraph's size in the position
// text and in full_text, kept by every change, with running sums that are
// brought up to date lazily. A position then costs a binary search and a walk
// over one paragraph instead of a walk over the whole document.

#include "platform/richview/document.h"

#include "platform/richview/document_internal.h"

#include <algorithm>
#include <cstring>

namespace {

int para_index_length(const RtDocument::Item &it)
{
    return it.style >= 0 ? int(it.text.size()) : 1;
}

// A text of `size` characters with room to grow: typing into a large sheet
// then writes in place instead of allocating and copying the whole text
// again (a large allocation also makes malloc tidy up every small block
// freed so far).
QString text_with_room(qsizetype size)
{
    QString text;
    text.reserve(size + std::max<qsizetype>(size / 16, 4096));
    text.resize(size);
    return text;
}

} // namespace

void RtDocument::sums_up_to(int para) const
{
    if (m_sums_valid > para)
        return;
    if (m_sums_valid == 0) {
        m_para_sums[0] = ParaSize{0, 0};
        m_sums_valid = 1;
    }
    ParaSize *sums = m_para_sums.data();
    const ParaSize *sizes = m_para_sizes.data();
    for (int p = m_sums_valid; p <= para; ++p) {
        sums[p].span = sums[p - 1].span + sizes[p - 1].span;
        sums[p].text = sums[p - 1].text + sizes[p - 1].text;
    }
    m_sums_valid = para + 1;
}

int RtDocument::para_start_pos(int para) const
{
    para = std::clamp(para, 0, para_count());
    sums_up_to(para);
    return m_para_sums[para].span;
}

int RtDocument::item_start_pos(int item) const
{
    const int n = item_count();
    item = std::clamp(item, 0, n);
    if (item == n)
        return para_start_pos(para_count());
    const int p = para_of_item(item);
    const int first = m_paras[p].first_item;
    int pos = para_start_pos(p);
    if (item == first)
        return pos;
    pos += 1;
    for (int k = first; k < item; ++k)
        pos += para_index_length(m_items[k]);
    return pos;
}

int RtDocument::para_reaching(int pos) const
{
    const int paras = para_count();
    if (paras == 0)
        return -1;
    // Extend the sums only as far as the position needs.
    while (m_sums_valid <= paras && (m_sums_valid == 0 || m_para_sums[m_sums_valid - 1].span < pos))
        sums_up_to(std::min(paras, std::max(m_sums_valid, 1) + 63));
    const auto begin = m_para_sums.begin() + 1, end = m_para_sums.begin() + m_sums_valid;
    const auto it = std::lower_bound(begin, end, pos, [](const ParaSize &s, int v) { return s.span < v; });
    return it == end ? paras - 1 : int(it - begin);
}

// ---------------------------------------------------------------------------
// Keeping the index.

void RtDocument::index_paras(int first, int end)
{
    const int paras = para_count();
    if (paras == 0)
        return;
    // A change always counts for at least one paragraph, so that a mark that
    // went away is read again with its neighbour.
    first = std::clamp(first, 0, paras - 1);
    end = std::clamp(end, first + 1, paras);
    for (int p = first; p < end; ++p) {
        ParaSize size;
        const int last = para_last_item(p);
        for (int k = m_paras[p].first_item; k <= last; ++k) {
            const Item &it = m_items[k];
            size.span += para_index_length(it);
            size.text += int(it.text.size());
        }
        m_para_sizes[p] = size;
    }
    m_sums_valid = std::min(m_sums_valid, first + 1);
    m_text_first = std::min(m_text_first, first);
    m_text_tail = std::min(m_text_tail, paras - end);
    m_changed_from = std::min(m_changed_from, first);
}

void RtDocument::index_append(int span, int text)
{
    ParaSize &last = m_para_sizes.back();
    last.span += span;
    last.text += text;
    const int paras = para_count();
    m_sums_valid = std::min(m_sums_valid, paras);
    m_text_first = std::min(m_text_first, paras - 1);
    m_text_tail = 0;
    m_changed_from = std::min(m_changed_from, paras - 1);
}

void RtDocument::index_insert_paras(int at, int count)
{
    m_para_sizes.insert(m_para_sizes.begin() + at, size_t(count), ParaSize());
    m_para_sums.resize(m_para_sizes.size() + 1);
    m_sums_valid = std::min(m_sums_valid, at + 1);
    m_changed_from = std::min(m_changed_from, at);
    // New paragraphs wait for layout.
    shift_dirty(at, count);
    note_dirty(at);
    note_dirty(at + count - 1);
}

void RtDocument::index_erase_paras(int at, int count)
{
    m_para_sizes.erase(m_para_sizes.begin() + at, m_para_sizes.begin() + at + count);
    m_para_sums.resize(m_para_sizes.size() + 1);
    m_sums_valid = std::min(m_sums_valid, at + 1);
    m_changed_from = std::min(m_changed_from, at);
    shift_dirty(at, -count);
}

void RtDocument::index_clear()
{
    m_dirty_lo = m_dirty_hi = 0;
    m_widest_valid = false;
    m_para_sizes.clear();
    m_para_sums.assign(1, ParaSize{0, 0});
    m_sums_valid = 0;
    m_text = QString();
    m_text_valid = false;
    m_changed_from = 0;
}

// ---------------------------------------------------------------------------
// full_text

void RtDocument::fill_text(QChar *out, int first, int end) const
{
    for (int p = first; p < end; ++p) {
        if (p > first)
            *out++ = QLatin1Char('\n');
        const int last = para_last_item(p);
        for (int k = m_paras[p].first_item; k <= last; ++k) {
            const QString &t = m_items[k].text;
            std::memcpy(static_cast<void *>(out), t.constData(), size_t(t.size()) * sizeof(QChar));
            out += t.size();
        }
    }
}

void RtDocument::set_full_text(const QString &text)
{
    const int paras = para_count();
    if (paras == 0)
        return;
    sums_up_to(paras);
    const qsizetype total = m_para_sums[paras].text - 1;
    if (total != text.size())
        return;
    // A copy of its own, with the room a keystroke needs: sharing the
    // caller's would make the first keystroke copy it all.
    m_text = text_with_room(total);
    std::memcpy(static_cast<void *>(m_text.data()), text.constData(), size_t(total) * sizeof(QChar));
    m_text_valid = true;
    m_text_first = paras;
    m_text_tail = paras;
}

QString RtDocument::full_text() const
{
    const int paras = para_count();
    if (paras == 0) {
        m_text = QString();
        m_text_valid = false;
        return QString();
    }
    sums_up_to(paras);
    const qsizetype total = m_para_sums[paras].text - 1;
    const int first = std::min(m_text_first, paras);
    const int end = std::max(first, paras - m_text_tail);
    // What stays: the text before the first changed paragraph, and from the
    // LF before the first unchanged one at the end.
    const qsizetype keep_front = m_para_sums[first].text;
    const qsizetype keep_back = m_para_sums[paras].text - m_para_sums[end].text;
    const qsizetype old_middle = m_text.size() - keep_front - keep_back;
    const qsizetype middle = total - keep_front - keep_back;
    if (m_text_valid && first == paras && end == paras && total == m_text.size()) {
        // Nothing changed since the last read.
    } else if (!m_text_valid || old_middle < 0 || middle < 0 || (first == end && total != m_text.size())) {
        m_text = text_with_room(total);
        fill_text(m_text.data(), 0, paras);
    } else if (first < end) {
        if (m_text.isDetached()) {
            // Nobody holds the last result: move the tail and write the
            // changed paragraphs in place.
            if (middle > old_middle)
                m_text.resize(total);
            QChar *d = m_text.data();
            if (middle != old_middle)
                std::memmove(static_cast<void *>(d + keep_front + middle),
                             d + keep_front + old_middle,
                             size_t(keep_back) * sizeof(QChar));
            if (middle < old_middle)
                m_text.resize(total);
            fill_text(m_text.data() + keep_front, first, end);
        } else {
            QString fresh = text_with_room(total);
            QChar *d = fresh.data();
            const QChar *old = m_text.constData();
            std::memcpy(static_cast<void *>(d), old, size_t(keep_front) * sizeof(QChar));
            fill_text(d + keep_front, first, end);
            std::memcpy(static_cast<void *>(d + keep_front + middle),
                        old + keep_front + old_middle,
                        size_t(keep_back) * sizeof(QChar));
            m_text = std::move(fresh);
        }
    }
    m_text_valid = true;
    m_text_first = paras;
    m_text_tail = paras;
    return m_text;
}
