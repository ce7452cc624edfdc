/*
 * Shows one sheet's dates, counts, reading time, export buttons, history entry and heading outline
 * in a panel that slides over the sheet list. load_info() turns a sheet into ready texts and
 * headings, and paint_content() draws them and records the rectangles that the mouse methods test
 * afterwards. So a hit test answers for the last painting, and areas reset by a reload take no
 * clicks until the next one. A click counts when press and release meet on the same area; its
 * action is then queued on the main thread behind a QPointer. slide_in() and hide_me() share flags
 * that let one slide run at a time and remember an opposite request made during it.
 */
#include "library_views/sheet_info_panel.h"

#include "core/date_time.h"
#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/options.h"
#include "core/threads.h"
#include "library/external_sheet.h"
#include "library/groups.h"
#include "library/markdown_utils.h"
#include "library/reading_time.h"
#include "library/sheets.h"
#include "ui/animate.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtCore/QLocale>
#include <QtGui/QFontMetrics>

#include <cmath>

namespace {

const QString kInfoEllipsis = QStringLiteral("\u2026");
constexpr int kInfoSlideMs = 150;
// Alpha of a hovered text.
constexpr int kInfoHoverAlpha = 178;

// Both tables run in the order of hkExportImg to hkExportNivra. Painting pairs picture i with area
// hkExportImg + i, and the export methods take their format by fixed index, so a new format has to
// be added at the same place in all of them.
const char *const kInfoExportPictures[5] = {"export_img", "export_pdf", "export_docx", "export_md", "export_nivra"};
const char *const kInfoExportFormats[5] = {"jpg", "pdf", "docx", "md", "nivra"};

QString info_ui_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// The "lang" resource picks the pattern: "zh" uses the default locale with the Chinese date signs,
// any other language gets US English such as "Mar 5, 2024 2:07 PM".
QString info_date_text(TDateTime value)
{
    const QDateTime dt = tdatetime_to_qdatetime(value);
    if (lang_res().get(QStringLiteral("lang")) == QLatin1String("zh"))
        return QLocale().toString(dt, QStringLiteral("yyyy\u5E74M\u6708d\u65E5 hh:mm"));
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(dt, QStringLiteral("MMM d, yyyy h:mm AP"));
}

// The candidate of k kept characters: a head, "…", a tail that keeps the
// extension while it can, never a surrogate pair cut in two.
QString info_elide_candidate(const QString &name, int k, int ext_len)
{
    const int len = int(name.size());
    // The tail takes half of k, or the whole extension if that is longer, but not more than k. For
    // "holiday-notes.docx" the extension counts 5: k = 12 gives 6 + 6, "holida…s.docx"; k = 6
    // gives 1 + 5, "h….docx"; k = 3 leaves no head and cuts the extension, "…ocx".
    const int tail_len = std::max(k / 2, std::min(ext_len, k));
    int head_len = k - tail_len;
    // When the cut falls between the two halves of a pair, the head gives up its high half. The
    // length test comes before at(head_len), which would otherwise read past the end.
    if (head_len > 0 && name.at(head_len - 1).isHighSurrogate() && head_len < len && name.at(head_len).isLowSurrogate())
        --head_len;
    int tail_start = len - tail_len;
    // The tail likewise drops a low half whose partner was cut off. Both corrections only shorten
    // the result, so a candidate may keep fewer than k characters.
    if (tail_start > 0 && tail_start < len && name.at(tail_start).isLowSurrogate() &&
        name.at(tail_start - 1).isHighSurrogate())
        ++tail_start;
    return name.left(head_len) + kInfoEllipsis + name.mid(tail_start);
}

} // namespace

// Works on any measuring function, so the search itself needs no font. It relies on the measured
// width not shrinking as more characters are kept.
QString elide_file_name(const QString &name, int width, const TkqTextMeasurer &measure)
{
    if (measure(name) <= width)
        return name;
    const int len = int(name.size());
    // The extension includes its dot: "a.md" gives 3. Without a dot it is 0 and the tail is simply
    // half of the kept characters; a name that starts with its only dot counts as extension as a
    // whole.
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    const int ext_len = dot >= 0 ? len - dot : 0;
    // The longest candidate that fits: binary search over the kept count.
    int lo = 0;
    // Keeping all len characters would be the full name plus an ellipsis, which is wider than the
    // name already rejected above, so the search stops at len - 1.
    int hi = len - 1;
    QString best;
    while (lo <= hi) {
        // With 18 characters the first try is k = 8. If it fits, 9 to 17 remain and 13 is next; if
        // not, 0 to 7 remain and 3 is next. The last candidate that fitted is the longest one.
        const int k = (lo + hi) / 2;
        const QString candidate = info_elide_candidate(name, k, ext_len);
        if (measure(candidate) <= width) {
            best = candidate;
            lo = k + 1;
        } else {
            hi = k - 1;
        }
    }
    // k = 0 yields the bare ellipsis, so best stays empty only when even that is too wide or the
    // name is empty. The ellipsis is returned then as well, and the result can exceed width.
    return best.isEmpty() ? kInfoEllipsis : best;
}

TkqSheetInfoPanel::TkqSheetInfoPanel(QWidget *owner, QWidget *form) : TkqBaseView(owner, form)
{
    // Without tracking, Qt reports moves only while a button is held, and the hover looks in
    // mouse_move() would not follow the pointer.
    setMouseTracking(true);
    hide();
}

TkqSheetInfoPanel::~TkqSheetInfoPanel()
{
    // Called here and not left to the base destructor, because there a virtual call would no
    // longer reach this class's done_view().
    uninit_view();
}

void TkqSheetInfoPanel::init_view(QWidget *)
{
    // The panel lies over the sheet list, its parent: a click on it must not
    // go on to the card beneath and select (and so export) that sheet.
    setAttribute(Qt::WA_NoMousePropagation);
    set_fonts();
    apply_theme();
}

void TkqSheetInfoPanel::done_view()
{
    // The list holds plain pointers that this panel allocated in load_info(), so they have to be
    // deleted by hand.
    clear_headings();
}

void TkqSheetInfoPanel::set_fonts()
{
    // Both fonts start again from a fresh QFont, so a size from an earlier scale does not carry
    // over when layout_content() calls this again.
    m_font1 = QFont();
    set_default_ui_font(m_font1);
    m_font1.setPointSize(scale_to_form(12, form()));
    m_font2 = QFont();
    set_default_ui_font(m_font2);
    m_font2.setPointSize(scale_to_form(10, form()));
}

void TkqSheetInfoPanel::layout_content()
{
    set_fonts();
    // The scale may have changed the font while the width stayed the same, so the shortened file
    // name must be worked out again at the next painting.
    m_external_display_width = -1;
    update();
}

void TkqSheetInfoPanel::apply_theme()
{
    set_color(colors().library_background());
    update();
}

TkqInfoHotArea &TkqSheetInfoPanel::hot(int kind)
{
    return m_areas[kind];
}

QRect TkqSheetInfoPanel::export_rect(int index) const
{
    // Index 0 to 4 maps to hkExportImg to hkExportNivra, which relies on those enumerators
    // standing next to each other. Any other index gives an empty rectangle.
    return index >= 0 && index < 5 ? m_areas[hkExportImg + index].rect : QRect();
}

bool TkqSheetInfoPanel::shows_history() const
{
    // Local sheets are told by the prefix of the stored guid, guide sheets by the flag load_info()
    // sets. Painting and both pointer tests ask here, so the entry is drawn and clickable under
    // the same condition.
    return !m_sheet_guid.startsWith(kGroupExtPrefix) && !m_is_guide;
}

// Goes further than the external file: every hot area loses its rectangle and its flags too, so
// nothing but headings can be hit until paint_content() has filled them in again.
void TkqSheetInfoPanel::reset_external_file()
{
    m_external_filename.clear();
    m_external_display_filename.clear();
    m_external_display_width = -1;
    m_is_external = false;
    for (TkqInfoHotArea &area : m_areas)
        area.reset();
}

void TkqSheetInfoPanel::clear_headings()
{
    // The three pointers refer to objects in the list, so they are cleared before the objects are
    // deleted. Painting and mouse_up() compare them with live headings.
    m_mouse_on_heading = m_mouse_down_heading = m_mouse_down_in_heading = nullptr;
    qDeleteAll(m_headings);
    m_headings.clear();
}

// Rebuilds everything shown from the sheet's current state. It does not store the guid: callers
// set m_sheet_guid first, because shows_history() combines that guid with the guide flag set here,
// and both must speak of the same sheet.
void TkqSheetInfoPanel::load_info(const QString &sheet_guid)
{
    reset_external_file();
    clear_headings();
    m_is_guide = TkqSheets::is_guide_sheet(sheet_guid);
    bool from_db = false;
    const TkqSheetPtr sheet = sheets().sheet_by_guid(sheet_guid, from_db, true);
    // For an unknown guid the texts are emptied, and the file name and headings were already
    // cleared above, so nothing of the previous sheet stays on view.
    if (!sheet) {
        m_update_time.clear();
        m_create_time.clear();
        m_char_count.clear();
        m_word_count.clear();
        m_reading_time.clear();
        update();
        return;
    }
    m_update_time = info_date_text(sheet->update_time());
    m_create_time = info_date_text(sheet->create_time());
    if (dynamic_cast<const TkqExternalSheet *>(sheet.get())) {
        m_is_external = true;
        // The local file's name: what follows the last "/" of its path
        // (":" and "\" are ordinary characters of a name here).
        const QString path = sheet->guid().mid(kGroupExtPrefix.size());
        // Without a "/" lastIndexOf() gives -1, and mid(0) keeps the whole path. "notes/a:b.md"
        // becomes "a:b.md".
        m_external_filename = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    }
    quint32 chars = 0;
    quint32 words = 0;
    TkqMarkdownUtils::statistics(sheet->content(), 0, 0, chars, words);
    m_char_count = statistics_count_text(chars);
    m_word_count = statistics_count_text(words);
    // Depends on the reading speed option as well as on the words, so the text is only as fresh as
    // the last load_info().
    m_reading_time = reading_time_text_for(words, option().reading_speed());
    if (m_delegate) {
        TkqStringArray lines;
        TkqIntegerArray positions;
        // The headings come from the sheet open in the editor, not from sheet_guid. The owner
        // therefore has to show the panel for that same sheet if the outline is to match the rest.
        m_delegate->get_headings(lines, positions);
        for (int i = 0; i < lines.size(); ++i) {
            auto *heading = new TkqSheetInfoHeading;
            heading->text = TkqMarkdownUtils::text_without_markup(lines.at(i), true, true, false, false);
            // Starts at 1 so that there is a defined level before the call. The clamp to 1 to 6
            // bounds the indent in paint_content() to between 0 and 75 unscaled pixels.
            int level = 1;
            TkqMarkdownUtils::is_heading(lines.at(i), level);
            heading->level = std::clamp(level, 1, 6);
            heading->pos = positions.value(i);
            m_headings.append(heading);
        }
    }
    update();
}

// Fits the name to the font that paint_content() draws it with. Rounding up matters at the edge:
// an advance of 200.3 counts as 201 and is refused for a width of 200.
QString TkqSheetInfoPanel::elide_file_name(const QString &name, int width) const
{
    // Measured as the painting measures it, in fractions rounded up.
    const QFontMetricsF metrics(m_font1);
    // The leading :: selects the free function; without it the name would resolve to this member,
    // which takes other arguments.
    return ::elide_file_name(name, width, [&metrics](const QString &text) {
        return int(std::ceil(metrics.horizontalAdvance(text)));
    });
}

// The suffixes are added in a fixed order, hover before dark, so the hovered back button in a dark
// theme loads "btn_back_hover_w".
QPixmap TkqSheetInfoPanel::picture(const QString &name, bool hover) const
{
    QString full = name;
    if (hover)
        full += QStringLiteral("_hover");
    if (colors().is_dark())
        full += QStringLiteral("_w");
    return TkqImages::load_image(full, form(), true);
}

// Lays out from top to bottom with y as the running position in unscrolled coordinates, and
// returns the height of the scrolling content. Each part also stores its clickable rectangle, so
// layout and hit testing cannot drift apart.
int TkqSheetInfoPanel::paint_content()
{
    const TkqColors &c = colors();
    const int x0 = scale(30);
    const int w = width() - 2 * x0;
    const TColor number = c.statistics_number();
    const TColor text = c.statistics_text();
    int h = 0;

    // 1. The card, fixed.
    fill_round_rect(QRect(scale(10), scale(10), width() - scale(20), height() - scale(20)),
                    c.sheet_card_background(),
                    255,
                    scale(8),
                    true,
                    false);

    // 2. The back button, fixed; the header band ends below it.
    const QPixmap back = picture(QStringLiteral("btn_back"), m_back.on);
    // Sizes are taken in device-independent pixels; the raw pixmap size would be too large for the
    // layout on a high-density screen.
    const QSize back_size = back.deviceIndependentSize().toSize();
    draw_graphic(back, x0, scale(30), clNone, 0, true, false);
    // The click area is 5 scaled pixels larger than the picture on all sides. It is not shifted by
    // the scroll offset, since the button stays fixed.
    m_back.rect =
        QRect(x0, scale(30), back_size.width(), back_size.height()).adjusted(-scale(5), -scale(5), scale(5), scale(5));
    // This runs at every painting, so header and footer are set only when they differ. A 24-pixel
    // picture at scale 1 gives a header of 64, and the content starts at y = 74.
    if (fixed_header() != back_size.height() + scale(40))
        set_fixed_header(back_size.height() + scale(40));
    if (fixed_footer() != scale(20))
        set_fixed_footer(scale(20));
    int y = back_size.height() + scale(50);
    const int band_top = fixed_header();
    const int band_bottom = height() - fixed_footer();
    const int offset = top_offset();
    // Turns content coordinates into widget coordinates for the mouse: y = 300 with a scroll
    // offset of 120 lies at 180.
    const auto client = [offset](const QRect &r) { return r.translated(0, -offset); };

    // Each draw leaves the height of its text in h, and y advances by it, so a value that needs
    // more room pushes down everything below.
    const auto value_and_label = [&](const QString &value, const char *key) {
        draw_scrolled_text(value, m_font1, number, 255, x0, y, w, h, clNone, 0, false, false);
        y += h + scale(2);
        draw_scrolled_text(info_ui_text(key), m_font2, text, 255, x0, y, w, h, clNone, 0, false, false);
        y += h + scale(20);
    };
    const auto divider = [&] {
        int alpha = 255;
        const TColor line = c.sheet_card_plus(alpha);
        draw_line(QPointF(x0, y), QPointF(width() - x0, y), line, alpha, false, false, scale(1));
        y += scale(20);
    };

    // 3. Dates.
    value_and_label(m_update_time, "date_modified");
    value_and_label(m_create_time, "date_created");

    // 4. The local file.
    if (m_is_external) {
        // Shortening measures several candidates, so the result is kept for the width it was made
        // for. A new sheet or a new layout resets that width to -1 and forces another run.
        if (m_external_display_width != w) {
            m_external_display_filename = elide_file_name(m_external_filename, w);
            m_external_display_width = w;
        }
        const int top = y;
        draw_scrolled_text(m_external_display_filename,
                           m_font1,
                           number,
                           m_external_file.on ? kInfoHoverAlpha : 255,
                           x0,
                           y,
                           w,
                           h,
                           clNone,
                           0,
                           false,
                           false);
        y += h + scale(2);
        draw_scrolled_text(info_ui_text("local_file"), m_font2, text, 255, x0, y, w, h, clNone, 0, false, false);
        y += h;
        QRect area =
            client(QRect(QPoint(x0 - scale(5), top - scale(5)), QPoint(width() - x0 + scale(5), y + scale(5))));
        // Only the part between header and footer takes clicks; a name scrolled under the fixed
        // back button must not answer there. If nothing is left, an empty rectangle is stored.
        area = area.intersected(QRect(0, band_top, width(), std::max(0, band_bottom - band_top)));
        m_external_file.rect = area.isEmpty() ? QRect() : area;
        y += scale(20);
    }

    // 5-7. Counts and reading time.
    divider();
    draw_scrolled_text(m_word_count, m_font1, number, 255, x0, y, w / 2, h, clNone, 0, false, false);
    draw_scrolled_text(m_char_count, m_font1, number, 255, x0 + w / 2, y, w / 2, h, clNone, 0, false, false);
    y += h + scale(2);
    // The singular label is chosen by comparing the formatted count with "1", so 0 takes the
    // plural label.
    const char *words_key = m_word_count == QLatin1String("1") ? "statistics_1_word" : "statistics_words";
    const char *chars_key = m_char_count == QLatin1String("1") ? "statistics_1_char" : "statistics_chars";
    draw_scrolled_text(info_ui_text(words_key), m_font2, text, 255, x0, y, w / 2, h, clNone, 0, false, false);
    draw_scrolled_text(info_ui_text(chars_key), m_font2, text, 255, x0 + w / 2, y, w / 2, h, clNone, 0, false, false);
    y += h + scale(20);
    value_and_label(m_reading_time, "reading_time");
    divider();

    // 8. Export buttons.
    draw_scrolled_text(info_ui_text("export_to"), m_font2, text, 255, x0, y, w, h, clNone, 0, false, false);
    y += h + scale(20);
    // All five pictures are loaded before any is drawn, because the gap depends on their total
    // width.
    QPixmap pics[5];
    int row_width = 0;
    for (int i = 0; i < 5; ++i) {
        pics[i] = picture(QString::fromLatin1(kInfoExportPictures[i]), m_areas[hkExportImg + i].on);
        row_width += pics[i].deviceIndependentSize().toSize().width();
    }
    // A narrow list closes the gaps up before a picture is cut at its edge;
    // what still does not fit goes on to a second row.
    const int gap = std::clamp((w - row_width) / 4, scale(4), scale(17));
    int x = x0;
    int picture_height = 0;
    for (int i = 0; i < 5; ++i) {
        TkqInfoHotArea &area = m_areas[hkExportImg + i];
        const QSize size = pics[i].deviceIndependentSize().toSize();
        // The test x > x0 keeps a picture wider than the whole row at the start of its row instead
        // of pushing it down behind an empty one.
        if (x > x0 && x + size.width() > x0 + w) {
            x = x0;
            y += picture_height + gap;
            picture_height = 0;
        }
        draw_graphic(pics[i], x, y, clNone, 0, false, false);
        area.rect = client(QRect(x, y, size.width(), size.height()));
        picture_height = std::max(picture_height, size.height());
        x += size.width() + gap;
    }
    y += picture_height + scale(20);
    divider();

    // 9. The revision history, not for local or guide sheets.
    if (shows_history()) {
        const QPixmap pic = picture(QStringLiteral("history"), m_history.on);
        const QSize size = pic.deviceIndependentSize().toSize();
        const int text_height = int(std::ceil(QFontMetricsF(m_font1).height()));
        // Centres the picture on the text line, then lowers it slightly: text 20 high and a
        // picture of 16 put it at y + 4 at scale 1.
        draw_graphic(pic, x0, y + (text_height - size.height()) / 2 + scale(2), clNone, 0, false, false);
        draw_scrolled_text(info_ui_text("version_history"),
                           m_font1,
                           number,
                           m_history.on ? kInfoHoverAlpha : 255,
                           x0 + size.width() + scale(5),
                           y,
                           w - size.width() - scale(5),
                           h,
                           clNone,
                           0,
                           false,
                           false);
        const int line = std::max(text_height, size.height());
        m_history.rect = client(QRect(QPoint(x0 - scale(5), y - scale(5)), QPoint(width() - x0, y + line + scale(5))));
        y += line + scale(20);
        divider();
    } else {
        // Clears what an earlier sheet may have left, so history_rect() does not report an entry
        // that is not drawn.
        m_history.rect = QRect();
    }

    // 10. The outline.
    for (PTkqSheetInfoHeading heading : m_headings) {
        // Each level below the first moves the text 15 scaled pixels to the right, so level 3
        // starts at x0 + 30.
        const int hx = x0 + (heading->level - 1) * scale(15);
        draw_scrolled_text(heading->text,
                           m_font1,
                           number,
                           heading == m_mouse_on_heading ? kInfoHoverAlpha : 255,
                           hx,
                           y,
                           width() - hx - x0,
                           h,
                           clNone,
                           0,
                           false,
                           false);
        // The click area starts at x0 whatever the indent, so the blank space before a nested
        // heading belongs to it too.
        heading->rect = client(QRect(QPoint(x0, y), QPoint(width() - x0, y + h)));
        y += h + scale(5);
    }

    // 11.
    y += scale(20);
    // y counts from the top of the panel, so the two fixed bands are taken off: 900 with a header
    // of 64 and a footer of 20 leaves 816.
    return y - fixed_header() - fixed_footer();
}

// The order settles overlaps, since the enlarged rectangles can touch their neighbours: the back
// button wins over the file, and the file over the export buttons. Areas not painted yet have
// empty rectangles and are passed over.
int TkqSheetInfoPanel::hot_at(const QPoint &p) const
{
    static const int order[] = {
        hkBack, hkFile, hkExportImg, hkExportPdf, hkExportDocx, hkExportMd, hkExportNivra, hkHistory};
    for (const int kind : order) {
        if (kind == hkFile && m_external_filename.isEmpty())
            continue;
        if (kind == hkHistory && !shows_history())
            continue;
        if (!m_areas[kind].rect.isEmpty() && m_areas[kind].rect.contains(p))
            return kind;
    }
    return -1;
}

PTkqSheetInfoHeading TkqSheetInfoPanel::heading_at(const QPoint &p) const
{
    for (PTkqSheetInfoHeading heading : m_headings) {
        if (!heading->rect.isEmpty() && heading->rect.contains(p))
            return heading;
    }
    return nullptr;
}

void TkqSheetInfoPanel::update_cursor(const QPoint &p)
{
    setCursor(hot_at(p) >= 0 || heading_at(p) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TkqSheetInfoPanel::mouse_down(int x, int y, bool, bool, bool)
{
    if (focusPolicy() != Qt::NoFocus)
        setFocus();
    const QPoint p(x, y);
    // Marks of an earlier press are dropped first, so that at most one area or heading can count
    // as the start of the coming click.
    for (TkqInfoHotArea &area : m_areas)
        area.down_in = false;
    m_mouse_down_in_heading = nullptr;
    // Hot areas come before headings, here as in mouse_up(), so both ends of a click are judged by
    // the same precedence.
    const int kind = hot_at(p);
    if (kind >= 0) {
        TkqInfoHotArea &area = hot(kind);
        area.on = area.down = area.down_in = true;
        update();
        return;
    }
    if (PTkqSheetInfoHeading heading = heading_at(p)) {
        m_mouse_down_heading = m_mouse_down_in_heading = heading;
        update();
    }
}

void TkqSheetInfoPanel::mouse_up(int x, int y, bool, bool, bool)
{
    const QPoint p(x, y);
    const int kind = hot_at(p);
    PTkqSheetInfoHeading heading = kind < 0 ? heading_at(p) : nullptr;
    // Both answers are taken before the flags are cleared below; afterwards every release would
    // look as if it had begun elsewhere.
    const bool began_here = kind >= 0 && m_areas[kind].down_in;
    const bool same_heading = heading && heading == m_mouse_down_in_heading;
    // A press ends wherever the release happens.
    for (TkqInfoHotArea &area : m_areas)
        area.down = area.down_in = false;
    m_mouse_down_heading = nullptr;
    m_mouse_down_in_heading = nullptr;
    if (kind >= 0)
        m_areas[kind].on = true;
    else
        m_mouse_on_heading = heading;
    update();
    if (began_here) {
        // After this mouse event has been handled.
        const QPointer<TkqSheetInfoPanel> self(this);
        // Only the pointer guard and the kind travel with the queued call. The panel may be gone
        // by the time it runs, and the guard then turns it into nothing.
        TkqThread::dispatch_to_main_thread([self, kind] {
            if (self)
                self->run_hot_action(kind);
        });
    } else if (same_heading) {
        click_heading(heading->pos);
    }
}

void TkqSheetInfoPanel::run_hot_action(int kind)
{
    switch (kind) {
    case hkBack:
        hide_me();
        break;
    case hkFile:
        // The name is tested again because a reload may have come between the click and this
        // queued call and put another sheet in the panel.
        if (m_delegate && !m_external_filename.isEmpty())
            m_delegate->show_in_explorer(m_sheet_guid);
        break;
    case hkExportImg:
        export_to_img();
        break;
    case hkExportPdf:
        export_to_pdf();
        break;
    case hkExportDocx:
        export_to_docx();
        break;
    case hkExportMd:
        export_to_md();
        break;
    case hkExportNivra:
        export_to_nivra();
        break;
    case hkHistory:
        history();
        break;
    default:
        break;
    }
}

void TkqSheetInfoPanel::mouse_move(int x, int y)
{
    const QPoint p(x, y);
    bool changed = false;
    // The file name is tracked apart from the other areas below, and only while the sheet has one.
    const bool on_file = !m_external_filename.isEmpty() && m_external_file.rect.contains(p);
    if (on_file != m_external_file.on) {
        m_external_file.on = on_file;
        changed = true;
    }
    int hit = -1;
    for (const int kind : {int(hkBack),
                           int(hkExportImg),
                           int(hkExportPdf),
                           int(hkExportDocx),
                           int(hkExportMd),
                           int(hkExportNivra),
                           int(hkHistory)}) {
        if (kind == hkHistory && !shows_history())
            continue;
        if (!m_areas[kind].rect.isEmpty() && m_areas[kind].rect.contains(p)) {
            hit = kind;
            break;
        }
    }
    // The second pass gives every area its state from the single hit found above, so the previous
    // one goes out as the new one lights up, and a repaint is asked for only if something changed.
    for (const int kind : {int(hkBack),
                           int(hkExportImg),
                           int(hkExportPdf),
                           int(hkExportDocx),
                           int(hkExportMd),
                           int(hkExportNivra),
                           int(hkHistory)}) {
        const bool on = kind == hit;
        if (m_areas[kind].on != on) {
            m_areas[kind].on = on;
            changed = true;
        }
    }
    PTkqSheetInfoHeading heading = hit < 0 ? heading_at(p) : nullptr;
    if (heading != m_mouse_on_heading) {
        m_mouse_on_heading = heading;
        changed = true;
    }
    update_cursor(p);
    if (changed)
        update();
}

void TkqSheetInfoPanel::mouse_leave()
{
    // The press is forgotten along with the hover, so a release after this does not trigger
    // anything.
    for (TkqInfoHotArea &area : m_areas)
        area.on = area.down = area.down_in = false;
    m_mouse_on_heading = m_mouse_down_heading = m_mouse_down_in_heading = nullptr;
    update();
}

void TkqSheetInfoPanel::double_click()
{
    // The event brings no position, so the cursor's current one is used. mouse_up() still acts
    // only if a press mark is set on what lies there.
    const QPoint p = mapFromGlobal(QCursor::pos());
    mouse_up(p.x(), p.y(), true, false, false);
}

void TkqSheetInfoPanel::show_with_sheet(const QString &sheet_guid)
{
    // Stored before load_info(), which leaves it to its callers, and before the queued slide. If
    // the panel is just sliding out, hide_me() later reloads from this guid.
    m_sheet_guid = sheet_guid;
    load_info(sheet_guid);
    const QPointer<TkqSheetInfoPanel> self(this);
    TkqThread::dispatch_to_main_thread([self] {
        if (self)
            self->slide_in();
    });
}

// The flags hold the state: m_moving is set during either slide, m_sliding_in only during this
// one. A call during a slide-in needs nothing more and returns.
void TkqSheetInfoPanel::slide_in()
{
    if (m_moving) {
        // Sliding out: come back in once that slide has ended.
        if (!m_sliding_in)
            m_show_pending = true;
        return;
    }
    show();
    raise();
    m_moving = true;
    m_sliding_in = true;
    const QPointer<TkqSheetInfoPanel> self(this);
    {
        TkqAnimateGroup group(this);
        group.add_move_animate(0, 0, kInfoSlideMs);
        group.run();
    }
    // Events are handled while the slide runs, and one of them may delete the panel. No member may
    // be touched before this test.
    if (!self)
        return;
    // Both flags go down before the delegate and the postponed hide are called; with m_sliding_in
    // still set, hide_me() would merely note the request again.
    m_sliding_in = false;
    m_moving = false;
    if (m_delegate)
        m_delegate->panel_shown();
    if (m_hide_pending) {
        m_hide_pending = false;
        hide_me();
    }
}

void TkqSheetInfoPanel::hide_me()
{
    // A hide asked for during the slide-in runs once it has ended, so the
    // panel ends hidden rather than left where two slides met.
    if (m_sliding_in) {
        m_hide_pending = true;
        return;
    }
    // A slide-out is already running, so a second request has nothing to add.
    if (m_moving)
        return;
    m_moving = true;
    const QPointer<TkqSheetInfoPanel> self(this);
    {
        TkqAnimateGroup group(this);
        // The target is one panel width to the right: a panel 300 wide moves to x = 300.
        group.add_move_animate(width(), 0, kInfoSlideMs);
        group.run();
    }
    if (!self)
        return;
    hide();
    // Cleared before the postponed show below, since slide_in() would otherwise take the panel as
    // still moving and put the show off again.
    m_moving = false;
    set_top_offset(0);
    clear_headings();
    if (m_delegate)
        m_delegate->panel_hidden();
    if (m_show_pending) {
        m_show_pending = false;
        // show_with_sheet() had loaded the sheet during the slide-out, but clear_headings() above
        // has just removed its outline, so it is loaded again before the panel returns.
        load_info(m_sheet_guid);
        slide_in();
    }
}

void TkqSheetInfoPanel::update_statistics()
{
    load_info(m_sheet_guid);
}

void TkqSheetInfoPanel::lang_changed()
{
    // Dates, counts and reading time are stored as finished text, so a new language shows only
    // after a reload. The labels are looked up at each painting.
    load_info(m_sheet_guid);
}

void TkqSheetInfoPanel::export_to_img()
{
    if (m_delegate)
        m_delegate->export_sheets(QString::fromLatin1(kInfoExportFormats[0]));
}

void TkqSheetInfoPanel::export_to_pdf()
{
    if (m_delegate)
        m_delegate->export_sheets(QString::fromLatin1(kInfoExportFormats[1]));
}

void TkqSheetInfoPanel::export_to_docx()
{
    if (m_delegate)
        m_delegate->export_sheets(QString::fromLatin1(kInfoExportFormats[2]));
}

void TkqSheetInfoPanel::export_to_md()
{
    if (m_delegate)
        m_delegate->export_sheets(QString::fromLatin1(kInfoExportFormats[3]));
}

void TkqSheetInfoPanel::export_to_nivra()
{
    if (m_delegate)
        m_delegate->export_sheets(QString::fromLatin1(kInfoExportFormats[4]));
}

// Takes the position by value, not the heading: a reload may delete the heading before the queued
// call runs. The delegate is tested then, not now, as it can change in between.
void TkqSheetInfoPanel::click_heading(qint32 pos)
{
    const QPointer<TkqSheetInfoPanel> self(this);
    TkqThread::dispatch_to_main_thread([self, pos] {
        if (self && self->m_delegate)
            self->m_delegate->nav_heading(pos);
    });
}

void TkqSheetInfoPanel::history()
{
    if (m_delegate) {
        const QPointer<TkqSheetInfoPanel> self(this);
        TkqThread::dispatch_to_main_thread([self] {
            if (self && self->m_delegate)
                self->m_delegate->history();
        });
    }
    // The panel goes away even when no delegate is set to show the history.
    hide_me();
}
