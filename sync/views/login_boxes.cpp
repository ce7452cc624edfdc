/*
 * Shows the sign-in message boxes, through a replacement function if one is set and through
 * msg_box otherwise.
 */
#include "sync/views/login_boxes.h"

#include "core/lang_res.h"
#include "ui/msg_box.h"

namespace {

// The static is built on first use, so setting a shower does not depend on the order in which
// globals are initialised.
TkqLoginBoxShower &login_box_shower_slot()
{
    static TkqLoginBoxShower shower;
    return shower;
}

} // namespace

int show_login_box(const QString &key, const QString &text, const QString &caption, TkqMsgDlgType type, QWidget *parent)
{
    TkqLoginBox box;
    box.key = key;
    box.text = text;
    box.caption = caption;
    box.type = type;
    return show_login_box(box, parent);
}

int show_login_box(const TkqLoginBox &box, QWidget *parent)
{
    if (const TkqLoginBoxShower &shower = login_box_shower_slot())
        return shower(box, parent);
    QStringList captions;
    // A lone OK gets its caption here; for other buttons the list stays empty.
    if (box.buttons == MB_OK)
        captions << lang_res().get(QStringLiteral("btn_ok"));
    return msg_box(box.text, box.caption, box.type, box.buttons, box.def_button, captions, parent);
}

void set_login_box_shower(TkqLoginBoxShower shower)
{
    login_box_shower_slot() = std::move(shower);
}
