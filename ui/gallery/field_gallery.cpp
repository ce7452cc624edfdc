// Draws the one-line field and its hosts into gallery pages, one per theme,
// at the screen's density: fields with every mark, a password and a
// placeholder; the find bar with one and two rows; the search box; both
// input dialogs; rounded boxes plain, focused and with a button.
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/find_replace_panel.h"
#include "ui/images.h"
#include "ui/input_form.h"
#include "ui/round_rect_edit.h"
#include "ui/search_panel.h"
#include "ui/single_line_editor.h"

#include <QtCore/QDir>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace field_gallery {

struct Shot {
    QString title;
    QPixmap picture;
};

// Collects the shots and stacks them in one column. build() measures first and draws second; both
// passes must advance by caption, height and gap alike, or the last shots would run off the page.
class Page
{
public:
    explicit Page(qreal dpr) : m_dpr(dpr) {}
    void add(const QString &title, const QPixmap &picture) { m_shots.push_back({title, picture}); }
    QImage build() const
    {
        const int margin = 16, gap = 14, caption = 18;
        // h starts with the top margin, and the bottom one is added when the image is made. Shots
        // 20 and 40 high give 16 + 52 + 72 = 140, so the page is 156 high.
        int w = 0, h = margin;
        for (const Shot &s : m_shots) {
            const QSizeF size = s.picture.deviceIndependentSize();
            w = std::max(w, int(size.width()));
            h += caption + int(size.height()) + gap;
        }
        // Sized in device pixels, while the painter works in logical units once the ratio is set.
        QImage page(QSize(w + 2 * margin, h + margin) * m_dpr, QImage::Format_ARGB32_Premultiplied);
        page.setDevicePixelRatio(m_dpr);
        page.fill(kit_qcolor(colors().window_background()));
        QPainter p(&page);
        int y = margin;
        for (const Shot &s : m_shots) {
            p.setPen(kit_qcolor(colors().gray_text()));
            p.drawText(QPointF(margin, y + 12), s.title);
            y += caption;
            // The pixmap's own ratio is respected, so it takes up its logical size here, the same
            // one measured above.
            p.drawPixmap(QPointF(margin, y), s.picture);
            p.setPen(QPen(kit_qcolor(colors().editor_line()), 1, Qt::DotLine));
            const QSizeF size = s.picture.deviceIndependentSize();
            // Drawn half a unit outside the picture, so the frame hides none of it.
            p.drawRect(QRectF(margin - 0.5, y - 0.5, size.width() + 1, size.height() + 1));
            y += int(size.height()) + gap;
        }
        return page;
    }

private:
    qreal m_dpr;
    std::vector<Shot> m_shots;
};

// Colors are read once, when the field is made, so a field does not follow a later theme change;
// write_page therefore makes new ones for each page.
TkqRVSingleLineEditor *styled_field(QWidget *host, const QString &content)
{
    auto *field = new TkqRVSingleLineEditor(host, host);
    field->set_use_system_font(true);
    field->set_color(kit_qcolor(colors().editor_background()));
    field->reset_rvs(11);
    field->set_text_hint_color(kit_qcolor(colors().editor_placeholder_text()));
    // The height is asked for at size 11, the same as given to reset_rvs; change both together.
    // The 4 is spare room around the line.
    field->resize(520, TkqRVSingleLineEditor::text_height(QString(), 11) + 4);
    field->load_content(content);
    return field;
}

bool write_page(const QString &out, const QString &theme, const QString &screen)
{
    // Has to come before any widget is made, since the colors are copied into them below.
    colors().set_theme_silently(theme);
    QWidget host;
    host.resize(1000, 800);
    // Set before show(), so the host counts as shown while no window appears.
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.show();
    const qreal dpr = host.devicePixelRatioF();
    Page page(dpr);

    // The doubled backslashes are C++ escapes: the field receives \*escaped\*. The last text mixes
    // an unclosed mark, an image mark, Chinese and an emoji that takes two UTF-16 units.
    const QStringList contents = {
        QStringLiteral("Plain **bold** *italic* `code` ++comment++ ~~deleted~~ ::highlight::"),
        QStringLiteral("\\*escaped\\* http://example.com/path mail@example.com `code with http://x.io inside`"),
        QStringLiteral("Unclosed **bold runs on ![img:0123456789abcdef0123456789abcdef?n] 中文 😋"),
    };
    for (const QString &c : contents)
        page.add(QStringLiteral("field"), styled_field(&host, c)->grab());
    TkqRVSingleLineEditor *password = styled_field(&host, QString());
    // The field is made empty and gets its mask before the content is loaded, so the text goes in
    // with the mask already set. The content holds bold marks to show what a password field makes
    // of them.
    password->set_password_char_value(QStringLiteral("*"));
    password->load_content(QStringLiteral("**x**secret"));
    page.add(QStringLiteral("password field ('**x**secret')"), password->grab());
    TkqRVSingleLineEditor *hint = styled_field(&host, QString());
    hint->set_text_hint(QStringLiteral("Placeholder text"));
    page.add(QStringLiteral("placeholder"), hint->grab());

    for (const bool two : {false, true}) {
        auto *bar = new TkqFindReplacePanel(&host, &host);
        bar->resize(860, 100);
        // The left margin and content width add up to 840, which stays within the bar's 860.
        bar->set_margin(40, 800);
        bar->search_edit()->load_content(QStringLiteral("find **this**"));
        if (two) {
            // The row shows as it does once opened with it.
            bar->more_button()->click();
            bar->replace_edit()->load_content(QStringLiteral("with *that*"));
        }
        bar->show();
        page.add(two ? QStringLiteral("find bar, two rows") : QStringLiteral("find bar, one row"), bar->grab());
    }

    for (const bool filled : {false, true}) {
        auto *box = TkqBaseView::Create<TkqSearchPanel>(&host, &host);
        box->set_color(colors().window_background());
        box->resize(260, 40);
        box->set_offset_y(5);
        box->set_should_height(30);
        if (filled)
            box->search_edit()->load_content(QStringLiteral("plan"));
        box->show();
        page.add(filled ? QStringLiteral("search box with text") : QStringLiteral("search box"), box->grab());
    }

    for (const bool pw : {false, true}) {
        // The dialog has no parent, so the unique_ptr is its owner and deletes it at the end of
        // each pass.
        std::unique_ptr<TInputForm> form(TkqBaseForm::Create<TInputForm>(nullptr));
        form->set_caption(pw ? QStringLiteral("Unlock Folder") : QStringLiteral("Rename Tag"));
        form->lbl_prompt()->setText(pw ? QStringLiteral("Password") : QStringLiteral("Enter a new tag name:"));
        form->edt_input()->setText(pw ? QStringLiteral("secret") : QStringLiteral("travel"));
        if (pw)
            form->set_password_mode({});
        // Called by hand once texts and mode are set, so the dialog takes the current theme before
        // it is grabbed.
        form->theme_changed();
        form->setAttribute(Qt::WA_DontShowOnScreen);
        form->show();
        page.add(pw ? QStringLiteral("input dialog, password") : QStringLiteral("input dialog"), form->grab());
    }

    // The strings are ASCII literals, so fromLatin1 converts them exactly. An empty content lets
    // the first box show its hint.
    struct Box {
        const char *title;
        bool focused;
        bool button;
        const char *content;
    };
    for (const Box &b : {Box{"rounded box", false, false, ""},
                         Box{"rounded box, focused", true, false, "name@example.com"},
                         Box{"rounded box with button", false, true, "name@example.com"}}) {
        auto *box = new TkqRoundRectEdit(&host, &host);
        box->set_color(colors().editor_background());
        box->set_parent_color(colors().window_background());
        box->set_border_color(colors().editor_line());
        box->set_focused_border_color(colors().sheet_card_selected_focus_background());
        box->set_font_size(11);
        box->resize(320, 36);
        box->set_text_hint(QStringLiteral("E-mail"));
        box->set_text_hint_color(colors().editor_placeholder_text());
        box->load_content(QString::fromLatin1(b.content));
        if (b.button) {
            box->set_button_text(QStringLiteral("Send Code"));
            box->set_button_text_color(colors().sheet_card_selected_focus_background());
            box->set_show_button(true);
            box->enable_button(true);
        }
        // Forced, because an off-screen box cannot count on getting real keyboard focus.
        if (b.focused)
            box->begin_force_focused();
        box->show();
        page.add(QString::fromLatin1(b.title), box->grab());
    }

    // For the light theme at normal density this gives fields_light_1x.png in the output folder.
    const QString path = QStringLiteral("%1/fields_%2_%3.png").arg(out, theme, screen);
    // The page is composed only here, after the last shot is added. save() returns false when the
    // file cannot be written, and main turns that into exit code 1.
    if (!page.build().save(path)) {
        std::fprintf(stderr, "field_gallery: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace field_gallery

int main(int argc, char **argv)
{
    // Applies only when the variable is not set yet, and has to precede QApplication, which reads
    // it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: field_gallery <output folder>\n");
        return 2;
    }
    register_image_resources();
    // Arguments arrive in the system's own encoding, so a folder name with non-ASCII letters
    // survives.
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders too and accepts one that exists; if it fails, the save in
    // write_page reports it.
    QDir().mkpath(out);
    QWidget probe;
    // Just two names: a ratio of 1.25 is already filed under 1.5x, while 1.2 still counts as 1x.
    const QString screen = probe.devicePixelRatioF() > 1.2 ? QStringLiteral("1.5x") : QStringLiteral("1x");
    bool ok = true;
    // write_page is called before ok is tested, so a failed light page does not skip the dark one.
    for (const char *theme : {"light", "dark"})
        ok = field_gallery::write_page(out, QString::fromLatin1(theme), screen) && ok;
    colors().set_theme_silently("light");
    return ok ? 0 : 1;
}
