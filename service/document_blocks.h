#pragma once
// Blocks of a sheet text, which the document tools address: one line with
// its line break (CR, LF or CR LF), or a whole code block (its opener line
// and the code lines after it). A block's id is its offset, "_" and a
// SHA-256 over the offset and the document's revision, so an id goes stale
// once the document changes. Offsets count UTF-16 units.

#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>

// The length of the block at offset (line break included) and, through
// text_length, without its final line break. Raises "invalid_block" (409)
// for an offset that is not at a line start of the text.
int64_t block_length(const QString &text, int64_t offset, int64_t &text_length);
QString block_id(int64_t offset, const QString &revision);
// The offset an id names in the text of that revision; raises
// "invalid_block" (409) for any id that does not name a block of it, a line
// inside a code block included.
int64_t parse_block_id(const QString &id, const QString &revision, const QString &text);

struct TkqTextBlock {
    int64_t start = 0;
    int64_t length = 0;
    int64_t text_length = 0;
};
// Every block from offset 0; an empty text has one empty block.
QList<TkqTextBlock> text_blocks(const QString &text);
