#pragma once
// The records behind the sheet editor's margin decorations: where each list
// bullet, mind-map button, table button and paragraph number is drawn, in
// client coordinates. refresh_editor rebuilds them after every edit and
// scroll; the paint hooks draw from them and the mouse hit-tests them.

#include <QtCore/QRect>

struct TkqBulletRec {
    int item_no = -1;      // first item of the list paragraph
    bool folded = false;   // its children are folded away
    bool foldable = false; // it has deeper children, or is folded
    int level = 0;
    QRect para_rect; // the item and its following lines (hover background)
    QRect rect;      // the bullet picture
    bool mousein = false;
    bool mousedown = false;
    bool in_ai = false; // the paragraph lies in an AI confirm block
};

struct TkqMindmapBtnRec {
    int item_no = -1; // the heading or list item the button opens
    QRect para_rect;
    QRect rect;
    bool mousein = false;
    bool mousedown = false;
};

struct TkqTableBtnRec {
    int item_no = -1; // the table item
    QRect rect;
    bool mousein = false;
    bool mousedown = false;
};

struct TkqLineNumberRec {
    int number = 0;
    int y = 0; // client top of the paragraph
};
