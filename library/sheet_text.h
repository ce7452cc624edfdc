#pragma once
// The sheet text dialect: how a sheet text is cut into lines, how a line is
// classified, and how its inline marks, escapes, automatic links and
// embedded objects are read into style ranges. Every reader of sheet text in
// the program (tokenizer, editor, exports) goes through this scan, so its
// answers are the dialect.
//
// Ranges here use 0-based QString indexes. Everything is stateless and safe
// on any thread.

#include "library/sheet_text_styles.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/qtypeinfo.h>

#include <memory>

// Object markups: a prefix, a payload, and the first "]" after the prefix.
inline constexpr QLatin1String IMAGE_PREFIX("![img:");
inline constexpr QLatin1String LINK_PREFIX("![lnk:");
inline constexpr QLatin1String FOOTNOTE_PREFIX("![fnt:");
inline constexpr QLatin1String TABLE_PREFIX("![tbl:");
inline constexpr QLatin1String AI_THINKING_PREFIX("![ait:");
inline constexpr QLatin1String AI_CONFIRM_PREFIX("![aic:");
constexpr int OBJECT_PREFIX_LENGTH = 6;

// Marks a decoded footnote payload as a footnote.
inline constexpr QLatin1String FOOTNOTE_TAG("7EA53FB3C51004753CE1DAB6A1DC0761:");
// Attachment keys are 32 hexadecimal digits and an extension; anything
// shorter cannot be an image.
constexpr int MIN_IMAGE_KEY_LENGTH = 32;

// The kind number of the object prefix at index pos, 0 when there is none.
int object_kind_at(const QString &line, qsizetype pos);
// The prefix of an object kind number.
QLatin1String object_prefix(int kind);

// The parsed fields of one object (see the field use per kind in
// parse_object_payload).
struct TkqAttachmentItemStyle {
    QString key;
    QString text;
    QString original_name;
    int w = 0;
    int h = 0;
    QString show_size;
};

// Fields of an object run (prefix through "]"):
//   image: key KEY, original_name NAME, w, h, show_size SIZE;
//   link: original_name the decoded text, show_size the decoded title (the
//         URL is available through decode_link_payload);
//   footnote: key the decoded footnote text;
//   AI objects: key KEY, original_name CONTEXT;
//   table: key the payload.
// text is always the whole run.
TkqAttachmentItemStyle parse_object_payload(int kind, const QString &run);

// KEY "?" NAME "?" WH "?" SIZE, split at the first three "?".
void split_image_payload(const QString &payload, QString &key, QString &name, int &w, int &h, QString &size);
// The three Base64 fields of a link, decoded; a field that is not Base64 is
// empty.
void decode_link_payload(const QString &payload, QString &text, QString &url, QString &title);
// Decodes until the footnote tag appears (payloads encoded more than once
// still read); the text after the tag, or empty.
QString decode_footnote_payload(const QString &payload);

// Writers: each gives the whole object run.
QString image_markup(const QString &key, const QString &name, int w, int h, const QString &size);
QString link_markup(const QString &text, const QString &url, const QString &title);
QString footnote_markup(const QString &footnote_text);

// One styled range of a line. Object ranges carry their parsed fields; the
// range itself stays small, since a line can hold very many of them.
struct TkqStyleRange {
    int start = 0; // 0-based
    int length = 0;
    int style = STYLE_NORMAL;
    std::shared_ptr<const TkqAttachmentItemStyle> att; // objects only
};
Q_DECLARE_TYPEINFO(TkqStyleRange, Q_RELOCATABLE_TYPE);

// Reads the inline content of line from index from: marks, escapes, URL and
// e-mail runs and objects (with skip_markup: objects only). The ranges come in
// recording order; order_ranges sorts them the way every consumer reads them.
QList<TkqStyleRange> scan_line(const QString &line, int from, bool skip_markup);

// True when line holds no character that starts a mark, an escape, a URL or
// e-mail run or an object, so that scan_line with the default options reads
// no range in it; a quick test that lets most plain lines skip the scan.
bool is_plain_line(QStringView line);

// How a line is read beyond the plain case.
struct TkqScanOptions {
    bool skip_markup = false; // code lines: objects only
    bool scan_objects = true; // false: object markups are plain text
    // Table cells: only images, links and footnotes are objects; the other
    // markups are plain text.
    bool cell = false;
    // A NUL stands for an object already in place (the editor re-reading a
    // paragraph): it closes every open mark the way an object does.
    bool nul_is_object = false;
    // The small footnote and chat editor: only images and links are
    // objects; inside inline code no address or e-mail is read; an e-mail
    // drops only the marks still open in it (with their opening markers),
    // never marks closed before it.
    bool tiny_editor = false;
    // The chat messages: tables are the only objects; every other object
    // markup is plain text that takes inline marks like any other.
    bool tables_only = false;
};
QList<TkqStyleRange> scan_line(const QString &line, int from, const TkqScanOptions &options);

// By start; at the same start a mark's content range comes first and URL
// and object ranges last. Ranges before first stay where they are.
void order_ranges(QList<TkqStyleRange> &ranges, qsizetype first = 0);

// Lines of a sheet text: split at LF only (a CR stays in its line); a final
// LF adds an empty last line; an empty text has no lines.
QStringList split_sheet_lines(const QString &text);

// Lines at CR LF, LF or CR, the way lines of cells and of whole texts are
// taken outside the editor; a final line break adds no empty line.
QStringList split_text_lines(const QString &text);

enum class TkqLineKind { empty, divider, heading, quote, comment_block, code, bullet, numbered, plain };

struct TkqLineInfo {
    TkqLineKind kind = TkqLineKind::empty;
    // Heading level 1-6, or the number of leading tabs and blanks of a list
    // item.
    int level = 0;
    int number = -1;     // numbered items
    QString number_text; // numbered items: the number as written
    // Where the inline content starts: after the prefix (for a numbered item
    // at the blank after the dot).
    int content_start = 0;
};

TkqLineInfo classify_line(const QString &line);

// The single line tests, shared with TkqMarkdownUtils.
bool is_divider_line(const QString &line);
int heading_level_of(const QString &line); // 0: no heading
int bullet_level_of(const QString &line);  // -1: no bullet item
// The number of a numbered item (-1: none); level is set in every case.
int ordered_number_of(const QString &line, int &level, QString *number_text = nullptr);

// How the editor styles one line: its prefix (marker) ranges and the inline
// ranges, ordered; text_style is the style of content no range covers.
struct TkqStyledLine {
    TkqLineInfo info;
    int text_style = STYLE_NORMAL;
    QList<TkqStyleRange> ranges;
};

TkqStyledLine style_line(const QString &line);
// The same with the options of a re-read (skip_markup is decided by the
// line); a code line read without objects is not scanned at all.
TkqStyledLine style_line(const QString &line, const TkqScanOptions &options);
// The same into out, whose lists keep their room: a load styles every line
// of a sheet.
void style_line(const QString &line, const TkqScanOptions &options, TkqStyledLine &out);

// The paragraph style of a line; next is the line after it (nullptr at the
// end of the text), which decides the end-of-block styles.
int paragraph_style(const TkqLineInfo &line, const TkqLineInfo *next);
