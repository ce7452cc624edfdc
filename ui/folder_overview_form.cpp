/*
 * Builds the folder statistics dialog from thirteen labels: two blocks of three name and value
 * rows with a bold heading between them. do_init creates the labels and fills in zeros; set_val
 * writes new counts and then runs do_ppi_changed, which does the measuring, placing, hiding and
 * window sizing in one pass. Apart from the label texts, m_has_subfolders is all that set_val
 * leaves behind for that layout. The theme and layout handlers do nothing until the labels exist.
 */
#include "ui/folder_overview_form.h"

#include "core/fonts.h"
#include "core/lang_res.h"
#include "ui/colors.h"

#include <QtCore/QLocale>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>

namespace {

QString overview_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

} // namespace

// Widening to 64 bits keeps the whole uint32_t range positive. Under US English 1234567 becomes
// 1,234,567.
QString folder_overview_count_text(uint32_t count)
{
    // QLocale() follows the program's default locale, which tests fix.
    return QLocale().toString(qulonglong(count));
}

TFolderOverviewForm::TFolderOverviewForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form) {}

void TFolderOverviewForm::do_init()
{
    set_caption(overview_text("folder_overview"));
    // Takes the pointer by reference, so the new label lands in the member itself; the form is its
    // parent and deletes it.
    auto make = [this](QLabel *&label) {
        label = new QLabel(this);
        // QLabel otherwise guesses the format and could read a text with tags as rich text.
        label->setTextFormat(Qt::PlainText);
    };
    for (QLabel **label : {&lbl_sheets,
                           &lbl_words,
                           &lbl_chars,
                           &lbl_all_sheets,
                           &lbl_all_words,
                           &lbl_all_chars,
                           &lbl_with_sub,
                           &lbl_sheets_val,
                           &lbl_words_val,
                           &lbl_chars_val,
                           &lbl_all_sheets_val,
                           &lbl_all_words_val,
                           &lbl_all_chars_val})
        make(*label);
    const QString sep = QStringLiteral(": ");
    lbl_sheets->setText(overview_text("sheet_count") + sep);
    // Copies the finished text, separator included, so both blocks always carry the same names.
    lbl_all_sheets->setText(lbl_sheets->text());
    lbl_words->setText(overview_text("statistics_words") + sep);
    lbl_all_words->setText(lbl_words->text());
    lbl_chars->setText(overview_text("statistics_chars") + sep);
    lbl_all_chars->setText(lbl_chars->text());
    lbl_with_sub->setText(overview_text("with_subfolder"));
    // Comes last because it writes to the value labels and runs the layout, which needs every
    // label to exist.
    set_val(0, 0, 0, 0, 0, 0, false);
}

void TFolderOverviewForm::do_theme_changed()
{
    // lbl_sheets stands for the whole set: it is null until do_init has made the labels.
    if (!lbl_sheets)
        return;
    const QColor text = kit_qcolor(colors().text());
    // The search also finds the caption, whose color is left alone.
    for (QLabel *label : findChildren<QLabel *>()) {
        if (label == caption_label())
            continue;
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, text);
        label->setPalette(pal);
    }
}

// Ends with a fresh layout, since the value widths depend on the digits and the window height on
// has_subfolder.
void TFolderOverviewForm::set_val(uint32_t sheets, uint32_t words, uint32_t chars, uint32_t all_sheets,
                                  uint32_t all_words, uint32_t all_chars, bool has_subfolder)
{
    lbl_sheets_val->setText(folder_overview_count_text(sheets));
    lbl_words_val->setText(folder_overview_count_text(words));
    lbl_chars_val->setText(folder_overview_count_text(chars));
    lbl_all_sheets_val->setText(folder_overview_count_text(all_sheets));
    lbl_all_words_val->setText(folder_overview_count_text(all_words));
    lbl_all_chars_val->setText(folder_overview_count_text(all_chars));
    m_has_subfolders = has_subfolder;
    do_ppi_changed();
}

void TFolderOverviewForm::do_ppi_changed()
{
    if (!lbl_sheets)
        return;
    const int client_width = scale(400);
    const int c = client_width / 2;
    // Both arrays keep the same order, because place_row pairs names[i] with values[i].
    QLabel *names[6] = {lbl_sheets, lbl_words, lbl_chars, lbl_all_sheets, lbl_all_words, lbl_all_chars};
    QLabel *values[6] = {
        lbl_sheets_val, lbl_words_val, lbl_chars_val, lbl_all_sheets_val, lbl_all_words_val, lbl_all_chars_val};
    for (QLabel *label : findChildren<QLabel *>()) {
        if (label == caption_label())
            continue;
        QFont font = label->font();
        set_default_ui_font(font);
        // QFont needs a point size above zero, so a tiny scale stops at 1.
        font.setPointSize(std::max(1, scale_font_size(10)));
        font.setBold(label == lbl_with_sub);
        label->setFont(font);
        // Measures with the font just set, bold included; the placing below relies on these sizes.
        label->adjustSize();
    }
    // Names end at the center line and values start a little right of it: unscaled, c is 200, so a
    // name 80 wide sits at 120 and its value at 205. Returns the first free y, and as
    // QRect::bottom() is the last row inside, 1 is added.
    auto place_row = [&](int i, int top) {
        names[i]->move(c - names[i]->width(), top);
        values[i]->move(c + scale(5), top);
        return names[i]->geometry().bottom() + 1;
    };
    int bottom = place_row(0, scale(45));
    bottom = place_row(1, bottom + scale(10));
    bottom = place_row(2, bottom + scale(10));
    lbl_with_sub->move((client_width - lbl_with_sub->width()) / 2, bottom + scale(20));
    int all_bottom = place_row(3, lbl_with_sub->geometry().bottom() + 1 + scale(20));
    all_bottom = place_row(4, all_bottom + scale(10));
    all_bottom = place_row(5, all_bottom + scale(10));
    for (QWidget *label : {static_cast<QWidget *>(lbl_with_sub),
                           static_cast<QWidget *>(lbl_all_sheets),
                           static_cast<QWidget *>(lbl_all_words),
                           static_cast<QWidget *>(lbl_all_chars),
                           static_cast<QWidget *>(lbl_all_sheets_val),
                           static_cast<QWidget *>(lbl_all_words_val),
                           static_cast<QWidget *>(lbl_all_chars_val)})
        label->setVisible(m_has_subfolders);
    // Hidden rows are still placed but do not count toward the height. Unscaled with labels 16
    // high, the upper block ends at 113 and the window is 153 high; with the lower block it ends
    // at 237 and the window is 277 high.
    resize(client_width, (m_has_subfolders ? all_bottom : bottom) + scale(40));
}

void TFolderOverviewForm::keyPressEvent(QKeyEvent *event)
{
    // Return is the main key and Enter the one on the keypad. Escape also ends with MR_OK, as
    // there is nothing to cancel.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        done(MR_OK);
        return;
    }
    TkqBaseForm::keyPressEvent(event);
}
