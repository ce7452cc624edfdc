#pragma once
// The character passes of the sheet clean-up over the text units of one
// paragraph or table cell line. A line is a list of pieces: units the passes
// change, fixed text (code, URLs, object markups) that only serves as a
// neighbour, and marks, which neighbours skip (in a paragraph, except at its
// start and end; in a cell line, always).

#include <QtCore/QString>

#include <vector>

enum class TkqCleanPass { remove_spaces, insert_spaces, fullwidth_punctuation };

struct TkqCleanPiece {
    enum class Kind { unit, fixed, object, mark };
    QString text;
    Kind kind = Kind::unit;
};

void clean_pieces(std::vector<TkqCleanPiece> &pieces, bool cell_line, TkqCleanPass pass);

// A table cell's text through a pass: each line tokenised, the marks, code,
// URLs and objects kept, then the cell trimmed of whitespace and control
// characters at both ends.
QString clean_cell_text(const QString &cell, TkqCleanPass pass);
