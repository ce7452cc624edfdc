/*
 * Runs a real editor widget against an in-memory owner, so a test can check both the resulting
 * document and what was requested. A test fills the owner's picture map first; loads and size
 * queries then succeed or fail by whether the key is there, and are logged in order. The document
 * is flattened into plain items for comparison with expected lists. Each test gets a fresh editor,
 * and teardown puts back the theme and options that tests share.
 */
#pragma once
// The small editor on a fake owner: pictures by key, image sizes, the link
// dialog's answer, and a record of what the editor asked.

#include "editor/attachment_item.h"
#include "editor/editor_delegate.h"
#include "editor/image_item.h"
#include "editor_views/tiny_editor.h"

#include "core/options.h"
#include "library/line_layout.h"
#include "ui/colors.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// 32 characters: the shortest key an image markup may have.
inline QString tiny_key(QChar fill = QLatin1Char('a'), int length = 32)
{
    return QString(length, fill);
}

inline QString tiny_image_markup(const QString &key, const QString &rest = QStringLiteral("p.png?40x30?medium"))
{
    // A key of 32 "a" with the default rest gives "![img:", the key, then "?p.png?40x30?medium]".
    // The key's length is not checked, so a test can build a markup that is too short on purpose.
    return QStringLiteral("![img:") + key + QLatin1Char('?') + rest + QLatin1Char(']');
}

class TinyOwner : public IkqRVTinyEditorDelegate
{
public:
    bool drop_files(const QStringList &files) override
    {
        dropped += files;
        return true;
    }
    void popup_image_menu(TkqImageItem *, const QString &size, int, int) override
    {
        menus << QStringLiteral("image:") + size;
    }
    void open_attachment(const QString &key) override { opened << key; }
    bool edit_link(TkqLinkItem *, QString &text, QString &url, QString &title) override
    {
        // On refusal text, url and title keep the caller's values.
        if (!link_answer)
            return false;
        text = link_text;
        url = link_url;
        title = link_title;
        return true;
    }
    void popup_link_menu(TkqLinkItem *, int, int) override { menus << QStringLiteral("link"); }
    bool load_image(const QString &key, const QString &, const QString &size, QImage &picture, int &status,
                    int &progress) override
    {
        // Logged before the lookup, so failed loads appear too, as "key:size".
        loads << key + QLatin1Char(':') + size;
        progress = 0;
        if (!pictures.contains(key)) {
            status = IMAGE_STATUS_MISSING;
            return false;
        }
        status = IMAGE_STATUS_READY;
        picture = pictures.value(key);
        return true;
    }
    bool get_image_size(const QString &key, int &w, int &h) override
    {
        // Failed queries are logged as well; w and h then stay as the caller set them.
        sizes_asked << key;
        if (!pictures.contains(key))
            return false;
        w = pictures.value(key).width();
        h = pictures.value(key).height();
        return true;
    }
    void save_pasted_image(const QImage &, int &w, QString &key, int &h) override
    {
        w = h = 0;
        key.clear();
    }

    QHash<QString, QImage> pictures;
    QStringList dropped, menus, opened, loads, sizes_asked;
    bool link_answer = false;
    QString link_text, link_url, link_title;
};

inline QImage tiny_picture(int w, int h)
{
    // The new image holds uninitialised pixels; the opaque gradient below covers them all, which
    // keeps the picture the same on every run.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(0x3a, 0x7b, 0xd5));
    g.setColorAt(1, QColor(0xf2, 0xa1, 0x3c));
    p.fillRect(image.rect(), g);
    return image;
}

// One item as the tests read it.
struct TinyItem {
    int style;
    QString text;
    bool para_start;
    bool operator==(const TinyItem &) const = default;
};

inline void PrintTo(const TinyItem &i, std::ostream *os)
{
    *os << "{" << i.style << ", \"" << i.text.toStdString() << "\", " << i.para_start << "}";
}

inline std::vector<TinyItem> tiny_items(const RtDocument &doc)
{
    std::vector<TinyItem> out;
    for (int i = 0; i < doc.item_count(); ++i)
        out.push_back({doc.item_style(i), doc.item_text(i), doc.is_para_start(i)});
    return out;
}

class TinyEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editor = std::make_unique<TkqRVTinyEditor>(nullptr, nullptr);
        editor->resize(400, 300);
        editor->set_delegate(&owner);
        editor->theme_changed();
        // The clock is read through the fixture at each call, so undo time stands still until a
        // test changes clock_ms.
        editor->undo_lists().set_clock([this] { return clock_ms; });
    }
    void TearDown() override
    {
        // The editor goes first, while its delegate and the clock field still exist; pending
        // events are then handled before the shared state is reset.
        editor.reset();
        QCoreApplication::processEvents();
        // A test may end in the dark theme, which would otherwise carry over into the next one.
        colors().set_theme_silently(QStringLiteral("light"));
        free_option();
    }
    // Positions start at 1, before the first character: with "x" loaded, 2 is the end of the text.
    void caret_to(int pos) { editor->set_sel_bounds(pos, pos); }

    qint64 clock_ms = 1000000;
    TinyOwner owner;
    std::unique_ptr<TkqRVTinyEditor> editor;
};
