#pragma once
// The parts of RtDocument that its model, layout and painting code share.

#include "platform/richview/document.h"
#include "platform/richview/table.h"

#include <QtCore/QPointer>
#include <QtGui/QTextLayout>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <utility>

struct RtDocument::Item {
    int style = 0;
    RtVAlign valign = RtVAlign::bottom;
    QString text;

    Item() = default;
    Item(Item &&other) noexcept
        : style(other.style), valign(other.valign), text(std::move(other.text)),
          m_extra(std::exchange(other.m_extra, nullptr))
    {
    }
    Item &operator=(Item &&other) noexcept
    {
        if (this != &other) {
            release();
            style = other.style;
            valign = other.valign;
            text = std::move(other.text);
            m_extra = std::exchange(other.m_extra, nullptr);
        }
        return *this;
    }
    ~Item() { release(); }

    // A long document holds hundreds of thousands of text items and few
    // objects, tags or hints: those live apart, made when first set.
    const QString &tag() const { return m_extra ? m_extra->tag : no_text(); }
    // The marked items of a paragraph carry its tag: items given the same
    // tag one after another share one record of it.
    void set_tag(const QString &tag)
    {
        if (m_extra && !m_extra->tag_only()) {
            own().tag = tag;
            return;
        }
        release();
        if (tag.isEmpty())
            return;
        Extra *&last = last_tag().extra;
        if (!last || last->tag != tag) {
            if (last && --last->refs == 0)
                delete last;
            last = new Extra;
            last->tag = tag;
        }
        ++last->refs;
        m_extra = last;
    }
    const QString &hint() const { return m_extra ? m_extra->hint : no_text(); }
    void set_hint(const QString &hint)
    {
        if (m_extra || !hint.isEmpty())
            own().hint = hint;
    }
    // The item owns its control and deletes it when it goes.
    QWidget *control() const { return m_extra ? m_extra->control.data() : nullptr; }
    void set_control(QWidget *control)
    {
        if (m_extra || control)
            own().control = control;
    }
    RtTable *table() const { return m_extra ? m_extra->table.get() : nullptr; }
    void set_table(std::unique_ptr<RtTable> table)
    {
        if (m_extra || table)
            own().table = std::move(table);
    }

private:
    // Shared only while it holds nothing but a tag.
    struct Extra {
        int refs = 1;
        QString tag;
        QString hint;
        QPointer<QWidget> control;
        std::unique_ptr<RtTable> table;
        ~Extra() { delete control.data(); }
        bool tag_only() const { return hint.isEmpty() && !control && !table; }
    };
    // The record made last by set_tag, held for the next item.
    struct LastTag {
        Extra *extra = nullptr;
        ~LastTag()
        {
            if (extra && --extra->refs == 0)
                delete extra;
        }
    };
    static LastTag &last_tag()
    {
        thread_local LastTag last;
        return last;
    }
    static const QString &no_text()
    {
        static const QString empty;
        return empty;
    }
    Extra &own()
    {
        if (!m_extra) {
            m_extra = new Extra;
        } else if (m_extra->refs > 1) {
            --m_extra->refs;
            Extra *copy = new Extra;
            copy->tag = m_extra->tag;
            m_extra = copy;
        }
        return *m_extra;
    }
    void release()
    {
        if (m_extra && --m_extra->refs == 0)
            delete m_extra;
        m_extra = nullptr;
    }
    Extra *m_extra = nullptr;
};

// One drawn piece: the part of an item that lies on one line.
struct RtDocument::Segment {
    // The item, counted from its paragraph's first item: an edit before the
    // paragraph moves no segment.
    int item_in_para = 0;
    int from = 0;        // 0-based first character within the item (0 for other items)
    int length = 0;      // characters (1 for other items)
    int layout_from = 0; // where the piece starts in the paragraph's layout text
    double x = 0;        // document x of its left edge
    double width = 0;
    int top = 0;    // controls and tables: top relative to the line's top
    int height = 0; // controls and tables: their height
};

struct RtDocument::Line {
    int top = 0;     // relative to the paragraph's top (space before included)
    int ascent = 0;  // baseline below top
    int height = 0;  // text height, spacing excluded
    int spacing = 0; // line spacing below the text
    int first_segment = 0;
    int segment_count = 0;
    double x = 0; // where the line starts
    double width = 0;
};

struct RtDocument::Para {
    int first_item = 0;
    int style = 0;
    int top = 0;    // document y
    int height = 0; // space before and after included; 0 when nothing shows
    bool dirty = true;
    int natural_width = 0; // widest line's right end, for no-wrap documents
    int min_width = 0;     // indents and the widest unbreakable run
    int max_width = 0;     // indents and everything on one line
    bool shows = false;    // it has lines
    bool rtl = false;      // its text starts right to left: its lines run from the right
    int lines_top = 0;     // the first line's top and the last one's bottom
    int lines_bottom = 0;  // with its spacing, relative to top
    // The lines and their pieces: kept for the paragraphs used last and
    // rebuilt on demand (shaped()), to the same height, for the others.
    mutable std::vector<Line> lines;
    mutable std::vector<Segment> segments;
    mutable std::uint64_t lines_used = 0;
    // The paragraph's shaped text, built on demand for painting and hit
    // tests and dropped again when many are held.
    mutable std::unique_ptr<QTextLayout> text_layout;
    mutable std::uint64_t layout_used = 0;

    int item_of(const Segment &s) const { return first_item + s.item_in_para; }
};

// Where a text segment's glyphs begin on the paragraph's shaped line: its
// visual left, which for right-to-left text is its logical end.
inline double segment_left_on_line(const QTextLine &line, int layout_from, int length)
{
    return std::min(line.cursorToX(layout_from), line.cursorToX(layout_from + length));
}

struct RtDocument::TextLayoutCache {
    std::uint64_t clock = 0; // of the lines' use
    int live = 0;            // paragraphs holding a shaped layout
    int shaped = 0;          // paragraphs holding their lines (at least)
    // The thread's pool, while this document holds a shaped layout.
    LayoutPool *pool = nullptr;
    size_t pool_index = 0;
};

// The shaped layouts of every document of a thread, counted together: a
// chat shows a thousand small documents, and a limit per document kept them
// all.
struct RtDocument::LayoutPool {
    std::uint64_t clock = 0; // of the layouts' use
    int live = 0;
    std::vector<const RtDocument *> holders;
    ~LayoutPool();
};

// A paragraph's caret places: its layout text and where each item starts
// in it.
struct RtDocument::ParaMap {
    int para = -1;
    int first = 0;
    QString text;
    std::vector<int> starts; // per item of the paragraph; -1 for hidden items

    ParaMap(const RtDocument &doc, int pi) : para(pi), first(doc.para_first_item(pi))
    {
        text = doc.layout_text(pi, &starts);
    }
    int length() const { return int(text.size()); }
    int last() const { return first + int(starts.size()) - 1; }
    int start_of(int item) const { return starts[item - first]; }
};

// A character the way the layout sees it: a tab within a line is a gap of
// one em (a writer who typed one sees it, as on the sheet's card; tabs that
// indent a line take no room, see layout_text); other control characters
// (CR, ...) take no room and show nothing.
inline QChar rt_display_char(QChar c)
{
    if (c.unicode() >= 0x20)
        return c;
    return c == QLatin1Char('\t') ? QChar(0x2003) : QChar(0x200B);
}
// Text the way the layout sees it, character for character.
QString rt_display_text(const QString &text);
