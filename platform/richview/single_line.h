#pragma once
// Pieces of the view's single-line mode that owners may use on their own.

#include "platform/richview/style_table.h"

#include <QtCore/QChar>

// A text hook that draws every character as the mask character, in style
// 0's font without bold or italic, each at its own character's place so the
// caret and the selection still line up.
RtStyleTable::DrawTextPiece rt_password_drawer(QChar mask);
