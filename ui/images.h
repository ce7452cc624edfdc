#pragma once
// The interface pictures: PNG resources named by the upper-cased base name,
// then "_W" for the white variant drawn on dark themes, then "_1.5X" or "_2X"
// for the denser artwork. The cache keeps the sets drawn for every list item,
// folder row and upload mark ready for each density; single pictures are
// decoded on every call.
//
// Each picture carries its density as its device pixel ratio (1, 1.5 or 2),
// so it lays out at its design size. Pictures and arrays are implicitly
// shared: a set fetched before reload_for_theme stays intact for the caller
// holding it. Main thread only.

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QPixmap>

#include <memory>
#include <optional>

class QIODevice;
class QWidget;
class QWindow;

// An empty entry is a null pixmap.
using TkqImageArray = QList<QPixmap>;

// The pixels per inch that choose a picture's density: the form's PPI times
// the device pixel ratio of the screen it is on.
int picture_ppi(const QWidget *form);
int picture_ppi(const QWindow *window);

// Makes the compiled picture resources readable; true when they are. Looks
// for "images.rcc" beside the program, then in ../resources from it. Called
// by the cache itself; safe to call again.
bool register_image_resources();

class TkqImages
{
public:
    TkqImages();
    TkqImages(const TkqImages &) = delete;
    TkqImages &operator=(const TkqImages &) = delete;

    // The resource named image_name (any case) decoded as PNG, or as JPEG
    // when png is false. Nothing when no such resource exists; a null pixmap
    // when it does not decode.
    static std::optional<QPixmap> load_image_original(const QString &image_name, bool png = true);
    // The resource's bytes, opened for reading; null when there is none.
    static std::unique_ptr<QIODevice> load_image_original_as_stream(const QString &image_name);
    // The name of the variant for a density: "_2X" from 168 PPI, "_1.5X"
    // above 120 PPI when with_1_5x, else the name itself.
    static QString density_name(const QString &image_name, int ppi, bool with_1_5x);
    // The picture in the density of the form (or of the window's screen);
    // a null pixmap when it is missing.
    static QPixmap load_image(const QString &image_name, const QWidget *form, bool with_1_5x);
    static QPixmap load_image(const QString &image_name, const QWindow *window, bool with_1_5x);
    static QPixmap load_image_for_ppi(const QString &image_name, int ppi, bool with_1_5x);

    // The cached sets for a density: 2x from 168 PPI, 1.5x above 120, else
    // the normal set. Fetch them again after a theme change.
    TkqImageArray get_bullet_image(int ppi) const;
    TkqImageArray get_mindmapbtn_image(int ppi) const;
    TkqImageArray get_tablebtn_image(int ppi) const;
    // The index of a folder-tree picture, or -1.
    int get_group_image_idx(const QString &name) const;

    // Rebuilds the bullet, button, folder-tree and folder-flag sets for the
    // current theme.
    void reload_for_theme();

    TkqImageArray group_images() const { return m_group_images; }
    TkqImageArray group_images_1_5x() const { return m_group_images_1_5x; }
    TkqImageArray group_images_2x() const { return m_group_images_2x; }
    // Collapsed (0) and expanded (1) folder marks, 9, 14 and 18 pixels.
    TkqImageArray group_flags() const { return m_group_flags; }
    TkqImageArray group_flags_1_5x() const { return m_group_flags_1_5x; }
    TkqImageArray group_flags_2x() const { return m_group_flags_2x; }
    // lock, lock_1.5x, lock_2x, lock_w, lock_w_1.5x, lock_w_2x.
    TkqImageArray group_lock() const { return m_group_lock; }
    // clouddownload and its white variant, 20, 30 and 40 pixels.
    TkqImageArray clouddownload() const { return m_clouddownload; }
    TkqImageArray clouddownload_1_5x() const { return m_clouddownload_1_5x; }
    TkqImageArray clouddownload_2x() const { return m_clouddownload_2x; }
    TkqImageArray comments() const { return m_comments; }
    TkqImageArray comments_1_5x() const { return m_comments_1_5x; }
    TkqImageArray comments_2x() const { return m_comments_2x; }
    // img_upload, img_upload_wait, img_upload_failed.
    TkqImageArray img_status() const { return m_img_status; }
    TkqImageArray img_status_1_5x() const { return m_img_status_1_5x; }
    TkqImageArray img_status_2x() const { return m_img_status_2x; }
    // The three frames of the AI thinking animation.
    TkqImageArray ai_thinking() const { return m_ai_thinking; }
    TkqImageArray ai_thinking_1_5x() const { return m_ai_thinking_1_5x; }
    TkqImageArray ai_thinking_2x() const { return m_ai_thinking_2x; }

private:
    const TkqImageArray &by_ppi(const TkqImageArray &normal, const TkqImageArray &x15, const TkqImageArray &x2,
                                int ppi) const;
    static void load_three(const QStringList &names, TkqImageArray &normal, TkqImageArray &x15, TkqImageArray &x2);

    TkqImageArray m_group_images, m_group_images_1_5x, m_group_images_2x;
    TkqImageArray m_group_flags, m_group_flags_1_5x, m_group_flags_2x;
    TkqImageArray m_group_lock;
    QHash<QString, int> m_group_image_names;
    TkqImageArray m_clouddownload, m_clouddownload_1_5x, m_clouddownload_2x;
    TkqImageArray m_comments, m_comments_1_5x, m_comments_2x;
    TkqImageArray m_bullets, m_bullets_1_5x, m_bullets_2x;
    TkqImageArray m_mindmapbtn, m_mindmapbtn_1_5x, m_mindmapbtn_2x;
    TkqImageArray m_tablebtn, m_tablebtn_1_5x, m_tablebtn_2x;
    TkqImageArray m_img_status, m_img_status_1_5x, m_img_status_2x;
    TkqImageArray m_ai_thinking, m_ai_thinking_1_5x, m_ai_thinking_2x;
};

// The program's picture cache, made on first use (after the colours).
TkqImages &images();
// Tests: frees the cache.
void reset_images();

// The folder-tree names of the fixed pictures, indices 0-9.
const QStringList &group_fixed_image_names();
// The numbers of the folder icons, 1-65 then 81-179.
const QList<int> &group_icon_numbers();
// "group_icon_" + the number, two digits at least.
QString group_icon_name(int number);
