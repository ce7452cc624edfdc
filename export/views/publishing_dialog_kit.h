/*
 * Inline helpers that hold no state between calls: each wraps a few calls to the language, message
 * box, cursor or palette interfaces so that the dialogs' own code stays short.
 */
#pragma once
// What the publishing dialogs share: their texts, message boxes, the wait
// cursor around blog calls, and label colours and fonts.

#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/msg_box.h"
#include "ui/colors.h"
#include "ui/kit_paint.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLabel>

#include <algorithm>

inline QString publishing_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

inline int publishing_box(const QString &prompt, const QString &caption, TkqMsgDlgType type, int buttons,
                          QWidget *parent)
{
    TkqMsgBoxRequest request;
    request.prompt = prompt;
    request.caption = caption;
    request.type = type;
    request.buttons = buttons;
    request.parent = parent;
    // msg_box_ex() takes this variable by name; its value is dropped here and just the result goes
    // back to the caller.
    bool checked = false;
    return msg_box_ex(request, checked);
}

// The wait cursor while a blog call blocks the dialog.
class TkqPublishingWaitCursor
{
public:
    // Qt keeps override cursors on a stack, so constructor and destructor must pair up. The
    // destructor also runs on an early return, and a copy would pop the stack twice.
    TkqPublishingWaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~TkqPublishingWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TkqPublishingWaitCursor(const TkqPublishingWaitCursor &) = delete;
    TkqPublishingWaitCursor &operator=(const TkqPublishingWaitCursor &) = delete;
};

inline void publishing_label_style(QLabel *label, int pt, TColor color)
{
    QFont font = label->font();
    set_default_ui_font(font);
    // QFont rejects point sizes of 0 and below, so a size scaled down to 0 becomes 1.
    font.setPointSize(std::max(1, pt));
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, kit_qcolor(color));
    label->setPalette(pal);
}

inline bool publishing_is_web_url(const QString &url)
{
    return url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
}
