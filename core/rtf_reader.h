#pragma once
// A small reader of Rich Text Format for pasting: the text with its bold,
// italic, struck-out and underlined runs and its paragraph breaks, as an
// HTML fragment; with objects asked for, PNG and JPEG pictures as "img"
// elements with data URLs and simple tables (rows of cells) as "table"
// elements. Other pictures, objects, fields' instructions, font and colour
// tables and every other destination are left out. Input from other
// programs is untrusted: nesting and size are bounded, and nothing is
// fetched or run.

#include <QtCore/QByteArray>
#include <QtCore/QString>

// The fragment, '' when the data is not RTF (it must start with "{\rtf").
// Without objects, pictures are left out and a table's cells come as text,
// a blank after each cell and a break after each row.
QString rtf_to_html(const QByteArray &rtf, bool objects = false);
