/*
 * Splits a sheet text into blocks and converts between block offsets and ids bound to a revision.
 * block_length is the base of the rest: it refuses offsets that are not line starts and measures
 * either a code block or a single line. text_blocks steps through a text by those lengths, and
 * parse_block_id uses it to check the offset taken from an id. Nothing is stored between calls, so
 * an id can be checked only with the revision it was made for and the text of that revision.
 */
#include "service/document_blocks.h"

#include "library/markdown_utils.h"
#include "library/service_error.h"
#include "service/service_access.h"

namespace {

[[noreturn]] void refuse_block()
{
    throw EkqServiceError(QStringLiteral("invalid_block"), 409);
}

bool is_break(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Length of the line break at pos (0, 1 or 2).
int64_t break_length_at(const QString &text, int64_t pos)
{
    if (pos >= text.size())
        return 0;
    if (text[pos] == QLatin1Char('\r'))
        return pos + 1 < text.size() && text[pos + 1] == QLatin1Char('\n') ? 2 : 1;
    return text[pos] == QLatin1Char('\n') ? 1 : 0;
}

// Where the line that starts at offset ends, before its break.
int64_t line_end(const QString &text, int64_t offset)
{
    int64_t at = offset;
    while (at < text.size() && !is_break(text[at]))
        ++at;
    return at;
}

bool is_code_line_at(const QString &text, int64_t offset)
{
    return QStringView(text).mid(offset).startsWith(QLatin1String("`` "));
}

// The start of the line before the one at offset (offset > 0, at a line start).
int64_t previous_line_start(const QString &text, int64_t offset)
{
    int64_t at = offset - 1; // on the break that ends the previous line
    if (at > 0 && text[at] == QLatin1Char('\n') && text[at - 1] == QLatin1Char('\r'))
        --at;
    while (at > 0 && !is_break(text[at - 1]))
        --at;
    return at;
}

int64_t code_block_at(const QString &text, int64_t offset)
{
    // The library call takes an int offset. Past that range no code block is reported, and
    // block_length measures a single line instead.
    if (offset > INT32_MAX)
        return 0;
    int header = 0;
    QString language;
    return TkqMarkdownUtils::service_code_block_length(text, int(offset), header, language);
}

} // namespace

int64_t block_length(const QString &text, int64_t offset, int64_t &text_length)
{
    text_length = 0;
    const int64_t size = text.size();
    // The end of the text starts no block, except in an empty text: for "a\n" offset 2 is refused,
    // for "" offset 0 is accepted.
    if (offset < 0 || offset > size || (offset == size && size != 0))
        refuse_block();
    if (offset > 0 && !is_break(text[offset - 1]))
        refuse_block();
    // A CR LF pair is one break: an offset between them is no line start.
    if (offset > 0 && text[offset] == QLatin1Char('\n') && text[offset - 1] == QLatin1Char('\r'))
        refuse_block();
    if (size == 0)
        return 0;
    // Code is tried first, because measured as a line an opener would come back without its code
    // lines.
    if (const int64_t code = code_block_at(text, offset); code > 0) {
        int64_t end = offset + code;
        // One final break is taken off, LF before CR, so that CR LF goes as a pair.
        if (end > offset && text[end - 1] == QLatin1Char('\n'))
            --end;
        if (end > offset && text[end - 1] == QLatin1Char('\r'))
            --end;
        text_length = end - offset;
        return code;
    }
    const int64_t end = line_end(text, offset);
    text_length = end - offset;
    return end - offset + break_length_at(text, end);
}

QString block_id(int64_t offset, const QString &revision)
{
    const QString number = QString::number(offset);
    return number + QLatin1Char('_') +
           sha256_hex(QStringLiteral("[3,") + canonical_json(TkqJson(revision.toStdString())) + QLatin1Char(',') +
                      number + QLatin1Char(']'));
}

int64_t parse_block_id(const QString &id, const QString &revision, const QString &text)
{
    const QStringList parts = id.split(QLatin1Char('_'));
    if (parts.size() != 2)
        refuse_block();
    bool ok = false;
    const qlonglong offset = parts[0].toLongLong(&ok);
    // Rebuilding the id catches a stale revision and also other spellings of the number, such as
    // "05", which parse but do not give the same id.
    if (!ok || block_id(offset, revision) != id)
        refuse_block();
    int64_t text_length = 0;
    block_length(text, offset, text_length);
    // An id may name a code block's opener, never a line inside the block.
    int64_t at = offset;
    bool moved = false;
    // Walk up over code lines to the first line that is not one, the possible opener.
    while (at > 0 && is_code_line_at(text, at)) {
        at = previous_line_start(text, at);
        moved = true;
    }
    // If the walk ended at offset 0 still on a code line, there is no opener above, so the line
    // counts as a block of its own.
    if (moved && !is_code_line_at(text, at) && code_block_at(text, at) > 0)
        refuse_block();
    return offset;
}

QList<TkqTextBlock> text_blocks(const QString &text)
{
    QList<TkqTextBlock> blocks;
    int64_t at = 0;
    // The body runs once even for an empty text. Otherwise each block has at least one unit, so
    // the loop moves on and ends.
    do {
        TkqTextBlock block;
        block.start = at;
        block.length = block_length(text, at, block.text_length);
        blocks.append(block);
        at += block.length;
    } while (at < text.size());
    return blocks;
}
