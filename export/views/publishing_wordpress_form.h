#pragma once
// The blog post options for one account: the title, draft or published,
// the categories (cached per account, loaded from the blog when none are
// cached, refreshed on demand) and a featured image chosen by a dialog or
// dropped on the drop area. Whatever the result, closing remembers the
// status for next time and the checked categories as the account's
// selection.

#include "core/arrays.h"
#include "export/export_dialogs.h"
#include "ui/base_form.h"
#include "ui/kit_paint.h"

#include <functional>

class QLabel;
class QListWidgetItem;
class TkqButton;
class TkqCategoryButtons;
class TkqCheckListBox;
class TkqKitTimer;
class TkqRadioButton;
class TkqRoundRectEdit;

// The panel that takes files dropped from the desktop: it reports the first
// local file of a drop ('' when the drop held none).
class TkqDropFilePanel : public QWidget
{
public:
    explicit TkqDropFilePanel(QWidget *parent);
    std::function<void(QObject *sender, const QString &file_name)> m_ondropfile;

    // The first local file of a list of dropped addresses.
    static QString first_local_file(const QList<QUrl> &urls);
    // A drop of these addresses, as the desktop gives it.
    void drop_urls(const QList<QUrl> &urls);

    // The dashed frame that marks the drop area.
    TColor m_frame_color = 0xC0C0C0;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// Asks for a picture file; '' when cancelled. Tests put their own in place.
using TkqFeaturedImagePicker = std::function<QString(QWidget *parent)>;
void set_featured_image_picker(TkqFeaturedImagePicker picker);

class TPublishingWordPressForm : public TkqBaseForm
{
public:
    TPublishingWordPressForm(QWidget *owner, QWidget *parent_form, const TkqStringArray &sheets,
                             const TkqPublishingAccount &account);
    ~TPublishingWordPressForm() override;

    QString blog_title() const;
    bool draft() const;
    // The checked categories in list order.
    QStringList publish_categories() const;
    QString m_featured_image_file;

    // Loads the categories from the blog (the refresh button).
    void load_categories();
    // Takes a picture file as the featured image (dialog or drop).
    void set_featured_image(const QString &file_name);
    void add_image_clicked();
    void delete_image();
    // The item of the category list with this text becomes the current one.
    void select_category(const QString &name);

    void done(int result) override;

    TkqRoundRectEdit *edt_title() const { return m_edt_title; }
    TkqRadioButton *rb_draft() const { return m_rb_draft; }
    TkqRadioButton *rb_published() const { return m_rb_published; }
    TkqCheckListBox *clb_cate() const { return m_clb_cate; }
    TkqCategoryButtons *cb_selected_cate() const { return m_cb_selected_cate; }
    TkqDropFilePanel *panel_image() const { return m_panel_image; }
    QLabel *featured_image() const { return m_featured_image; }
    TkqButton *btn_refresh_cate() const { return m_btn_refresh_cate; }
    TkqButton *btn_done() const { return m_btn_done; }
    TkqButton *btn_cancel() const { return m_btn_cancel; }

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fill_categories(const QStringList &names);
    void apply_selection();
    void rebuild_selected_buttons();
    void show_featured_image();
    QLabel *make_caption(const char *key);

    TkqPublishingAccount m_account;
    TkqStringArray m_sheets;
    QString m_content;
    QString m_title;
    QImage m_featured_picture;
    bool m_closed = false;

    QLabel *m_image = nullptr;
    QLabel *m_lbl_title1 = nullptr;
    QLabel *m_lbl_title = nullptr;
    QLabel *m_lbl_status = nullptr;
    QLabel *m_lbl_categories = nullptr;
    QLabel *m_lbl_featured_img = nullptr;
    TkqRoundRectEdit *m_edt_title = nullptr;
    TkqRadioButton *m_rb_draft = nullptr;
    TkqRadioButton *m_rb_published = nullptr;
    TkqCategoryButtons *m_cb_selected_cate = nullptr;
    TkqCheckListBox *m_clb_cate = nullptr;
    QWidget *m_shape_selected_cate = nullptr;
    QWidget *m_shape_cate = nullptr;
    TkqButton *m_btn_refresh_cate = nullptr;
    TkqDropFilePanel *m_panel_image = nullptr;
    QLabel *m_featured_image = nullptr;
    TkqButton *m_btn_add_image = nullptr;
    TkqButton *m_btn_del_image = nullptr;
    TkqButton *m_btn_done = nullptr;
    TkqButton *m_btn_cancel = nullptr;
    TkqKitTimer *m_load_timer = nullptr;
};

// Runs the post options over parent_form.
TkqWordPressPostChoice run_publishing_wordpress_form(const TkqStringArray &sheets, const TkqPublishingAccount &account,
                                                     QWidget *parent_form);
