/*
 * Turns picture names into pixmaps read from the registered resources, and keeps the repeatedly
 * drawn sets decoded. A name becomes an upper-cased resource path, is decoded, and gets its device
 * pixel ratio from its suffix; load_image first picks that suffix from a PPI. The cache made by
 * images() registers the resources before it loads its sets, and reload_for_theme rebuilds those
 * that depend on the colours. The static loaders register nothing themselves, so they find only
 * what is registered already. Positions matter: an index from m_group_image_names fits all three
 * folder-picture sets.
 */
#include "ui/images.h"

#include "core/display_utils.h"
#include "ui/colors.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QResource>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include <cmath>
#include <mutex>

namespace {

const QString kPrefix = QStringLiteral(":/IMAGES/");

// Resource paths are case-sensitive, so the upper-casing lets callers pass any case: lock_2x and
// LOCK_2X both open :/IMAGES/LOCK_2X.
QString resource_path(const QString &image_name)
{
    return kPrefix + image_name.toUpper();
}

// The density a resource name asks for, from its suffix.
qreal density_of(const QString &upper_name)
{
    // The name must be upper-cased already, as a lower-case _2x would fall through to 1.0.
    // CLOUDDOWNLOAD_2X gives 2.0, so its 40 pixels lay out as 20.
    if (upper_name.endsWith(QLatin1String("_2X")))
        return 2.0;
    if (upper_name.endsWith(QLatin1String("_1.5X")))
        return 1.5;
    return 1.0;
}

// A ratio of zero or less counts as 1 and leaves the PPI unscaled. A PPI of 96 at ratio 1.5 gives
// 144, which selects the 1.5x artwork.
int ppi_times_ratio(int ppi, qreal ratio)
{
    return round_half_even(ppi * (ratio > 0 ? ratio : 1.0));
}

} // namespace

int picture_ppi(const QWidget *form)
{
    if (!form)
        return form_ppi(nullptr);
    return ppi_times_ratio(form_ppi(form), form->devicePixelRatioF());
}

int picture_ppi(const QWindow *window)
{
    // A window not yet tied to a screen has no DPI to read, so it is treated like no window at
    // all.
    if (!window || !window->screen())
        return form_ppi(nullptr);
    const QScreen *screen = window->screen();
    return ppi_times_ratio(round_half_even(screen->logicalDotsPerInch()), window->devicePixelRatio());
}

// Success is remembered for good, failure only for the folder that was searched: a later call
// searches again if the program's folder has changed. The lock guards both remembered values.
bool register_image_resources()
{
    static std::mutex lock;
    static bool registered = false;
    // Every embedded control asks on creation: a folder without the file
    // is not searched again, or a large sheet's load asks the disk twice
    // per control.
    static QString searched;
    std::lock_guard guard(lock);
    if (registered)
        return true;
    const QString dir = QCoreApplication::applicationDirPath();
    // An empty folder never counts as searched, so such a call does not block a later one.
    if (!dir.isEmpty() && dir == searched)
        return false;
    searched = dir;
    for (const QString &path :
         {dir + QStringLiteral("/images.rcc"), dir + QStringLiteral("/../resources/images.rcc")}) {
        // A file that exists but does not register is passed over and the next place is tried; the
        // first that registers ends the search.
        if (QFileInfo::exists(path) && QResource::registerResource(QDir::cleanPath(path))) {
            registered = true;
            break;
        }
    }
    return registered;
}

std::optional<QPixmap> TkqImages::load_image_original(const QString &image_name, bool png)
{
    const QString path = resource_path(image_name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QPixmap picture;
    // The ratio is set only on a decoded picture. When decoding fails the null pixmap is still
    // returned, which keeps "missing" (nullopt) apart from "unreadable".
    if (picture.loadFromData(file.readAll(), png ? "PNG" : "JPG"))
        picture.setDevicePixelRatio(density_of(image_name.toUpper()));
    return picture;
}

// The caller owns the returned device, which is already open and positioned at its start.
std::unique_ptr<QIODevice> TkqImages::load_image_original_as_stream(const QString &image_name)
{
    auto file = std::make_unique<QFile>(resource_path(image_name));
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    return file;
}

// The limits must stay equal to those in by_ppi, or single pictures and cached sets would differ
// in density on the same screen. At 144 PPI the result ends in _1.5X, or is the plain name when
// with_1_5x is false; exactly 120 is still plain.
QString TkqImages::density_name(const QString &image_name, int ppi, bool with_1_5x)
{
    if (ppi >= 168)
        return image_name + QStringLiteral("_2X");
    if (with_1_5x && ppi > 120)
        return image_name + QStringLiteral("_1.5X");
    return image_name;
}

// A missing and an undecodable picture both end up as a null pixmap here; call load_image_original
// to tell them apart.
QPixmap TkqImages::load_image_for_ppi(const QString &image_name, int ppi, bool with_1_5x)
{
    return load_image_original(density_name(image_name, ppi, with_1_5x)).value_or(QPixmap());
}

QPixmap TkqImages::load_image(const QString &image_name, const QWidget *form, bool with_1_5x)
{
    return load_image_for_ppi(image_name, picture_ppi(form), with_1_5x);
}

QPixmap TkqImages::load_image(const QString &image_name, const QWindow *window, bool with_1_5x)
{
    return load_image_for_ppi(image_name, picture_ppi(window), with_1_5x);
}

// The order is part of the contract: a name's position is its index in the folder-picture sets, so
// inserting or removing one shifts every icon after it.
const QStringList &group_fixed_image_names()
{
    static const QStringList names{"new_sheet",
                                   "group_search",
                                   "group_all",
                                   "group_iocn_introduce",
                                   "group_trash",
                                   "group_inbox",
                                   "add_ext_folder",
                                   "ext_folder",
                                   "group_fav",
                                   "group_tavlo"};
    return names;
}

// The ranges hold 65 and 99 numbers, 164 in all. After the ten fixed pictures, icon 1 has index
// 10, icon 65 has 74, icon 81 has 75 and icon 179 has 173.
const QList<int> &group_icon_numbers()
{
    static const QList<int> numbers = [] {
        QList<int> result;
        for (int n = 1; n <= 65; ++n)
            result.append(n);
        for (int n = 81; n <= 179; ++n)
            result.append(n);
        return result;
    }();
    return numbers;
}

// The width pads but never cuts: 7 gives group_icon_07 and 120 gives group_icon_120.
QString group_icon_name(int number)
{
    return QStringLiteral("group_icon_%1").arg(number, 2, 10, QLatin1Char('0'));
}

TkqImages::TkqImages()
{
    register_image_resources();
    const QStringList &fixed = group_fixed_image_names();
    for (int i = 0; i < fixed.size(); ++i) {
        // ext_folder keeps its place, 7, in the picture sets but gets no entry here, so
        // get_group_image_idx returns -1 for it.
        if (fixed[i] != QLatin1String("ext_folder"))
            m_group_image_names.insert(fixed[i], i);
    }

    // Unlike the other sets, all densities share one array, so a missing picture must still add a
    // null entry or the later ones would move.
    for (const QString &name : {QStringLiteral("lock"),
                                QStringLiteral("lock_1.5x"),
                                QStringLiteral("lock_2x"),
                                QStringLiteral("lock_w"),
                                QStringLiteral("lock_w_1.5x"),
                                QStringLiteral("lock_w_2x")})
        m_group_lock.append(load_image_original(name).value_or(QPixmap()));
    load_three({QStringLiteral("clouddownload"), QStringLiteral("clouddownload_w")},
               m_clouddownload,
               m_clouddownload_1_5x,
               m_clouddownload_2x);
    load_three({QStringLiteral("comments"), QStringLiteral("comments_w")}, m_comments, m_comments_1_5x, m_comments_2x);

    // Reads colors(), so the colours must be ready before the cache is first used.
    reload_for_theme();

    load_three({QStringLiteral("img_upload"), QStringLiteral("img_upload_wait"), QStringLiteral("img_upload_failed")},
               m_img_status,
               m_img_status_1_5x,
               m_img_status_2x);
    load_three({QStringLiteral("ai_thinking1"), QStringLiteral("ai_thinking2"), QStringLiteral("ai_thinking3")},
               m_ai_thinking,
               m_ai_thinking_1_5x,
               m_ai_thinking_2x);
}

// Each name adds one entry to every array, null if missing, so an index means the same picture in
// all three. Entries are appended to what is there, so an array being reloaded has to be emptied
// first.
void TkqImages::load_three(const QStringList &names, TkqImageArray &normal, TkqImageArray &x15, TkqImageArray &x2)
{
    for (const QString &name : names) {
        normal.append(load_image_original(name).value_or(QPixmap()));
        x15.append(load_image_original(name + QStringLiteral("_1.5x")).value_or(QPixmap()));
        x2.append(load_image_original(name + QStringLiteral("_2x")).value_or(QPixmap()));
    }
}

void TkqImages::reload_for_theme()
{
    // New arrays rather than cleared ones: a set a caller still holds keeps
    // its pictures.
    for (TkqImageArray *set : {&m_bullets,
                               &m_bullets_1_5x,
                               &m_bullets_2x,
                               &m_mindmapbtn,
                               &m_mindmapbtn_1_5x,
                               &m_mindmapbtn_2x,
                               &m_tablebtn,
                               &m_tablebtn_1_5x,
                               &m_tablebtn_2x,
                               &m_group_images,
                               &m_group_images_1_5x,
                               &m_group_images_2x,
                               &m_group_flags,
                               &m_group_flags_1_5x,
                               &m_group_flags_2x})
        *set = TkqImageArray();

    const TkqColors &c = colors();
    const QString key = c.cur_theme();
    // A theme without bullet pictures of its own borrows the plain or white set by its brightness.
    // Thus "dark" loads bullet_w, while a theme keyed blue that has its own loads
    // theme_blue_bullet.
    const bool plain_set = key == QLatin1String("light") || (!c.image_bullets() && c.is_light());
    const bool white_set = key == QLatin1String("dark") || (!c.image_bullets() && c.is_dark());
    QStringList bullets, mindmap, table;
    if (plain_set || white_set) {
        const QString w = white_set ? QStringLiteral("_w") : QString();
        for (const char *name : {"bullet", "bullet_on", "bullet_folded", "bullet_folded_on", "bullet_foldable_on"})
            bullets.append(QLatin1String(name) + w);
        mindmap = {QStringLiteral("mindmap_button") + w, QStringLiteral("mindmap_button_mouseon") + w};
        table = {QStringLiteral("table_button") + w, QStringLiteral("table_button_mouseon") + w};
    } else {
        const QString prefix = QStringLiteral("theme_") + key;
        for (const char *name : {"_bullet", "_bullet_on", "_bullet_folded", "_bullet_folded_on", "_bullet_foldable_on"})
            bullets.append(prefix + QLatin1String(name));
        mindmap = {prefix + QStringLiteral("_mindmap_button"), prefix + QStringLiteral("_mindmap_button_on")};
        table = {prefix + QStringLiteral("_table_button"), prefix + QStringLiteral("_table_button_mouseon")};
    }
    load_three(bullets, m_bullets, m_bullets_1_5x, m_bullets_2x);
    load_three(mindmap, m_mindmapbtn, m_mindmapbtn_1_5x, m_mindmapbtn_2x);
    load_three(table, m_tablebtn, m_tablebtn_1_5x, m_tablebtn_2x);

    // Folder pictures depend on brightness alone, so a dark theme with its own bullets still takes
    // the _w folder set.
    const QString w = c.is_dark() ? QStringLiteral("_w") : QString();
    QStringList group_names;
    for (const QString &name : group_fixed_image_names())
        group_names.append(name + w);
    for (int n : group_icon_numbers()) {
        const QString name = group_icon_name(n);
        // The size before the append is the index the name is about to get. The key leaves out the
        // _w, so lookups work under any theme, and a reload writes the same indices again.
        m_group_image_names.insert(name, int(group_names.size()));
        group_names.append(name + w);
    }
    load_three(group_names, m_group_images, m_group_images_1_5x, m_group_images_2x);
    load_three({QStringLiteral("group_col") + w, QStringLiteral("group_exp") + w},
               m_group_flags,
               m_group_flags_1_5x,
               m_group_flags_2x);
}

// Returns a reference to one of the arguments; the getters copy it into their result, which is why
// a caller's set survives a reload.
const TkqImageArray &TkqImages::by_ppi(const TkqImageArray &normal, const TkqImageArray &x15, const TkqImageArray &x2,
                                       int ppi) const
{
    if (ppi >= 168)
        return x2;
    if (ppi > 120)
        return x15;
    return normal;
}

TkqImageArray TkqImages::get_bullet_image(int ppi) const
{
    return by_ppi(m_bullets, m_bullets_1_5x, m_bullets_2x, ppi);
}

TkqImageArray TkqImages::get_mindmapbtn_image(int ppi) const
{
    return by_ppi(m_mindmapbtn, m_mindmapbtn_1_5x, m_mindmapbtn_2x, ppi);
}

TkqImageArray TkqImages::get_tablebtn_image(int ppi) const
{
    return by_ppi(m_tablebtn, m_tablebtn_1_5x, m_tablebtn_2x, ppi);
}

// Matches case exactly and without a theme suffix, unlike the loaders, which accept any case.
int TkqImages::get_group_image_idx(const QString &name) const
{
    return m_group_image_names.value(name, -1);
}

namespace {

std::unique_ptr<TkqImages> g_images;

} // namespace

// The creation is not locked, so calls must stay on the main thread.
TkqImages &images()
{
    if (!g_images)
        g_images = std::make_unique<TkqImages>();
    return *g_images;
}

// References obtained from images() dangle after this; the next call builds a new cache.
void reset_images()
{
    g_images.reset();
}
