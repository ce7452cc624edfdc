/*
 * Checks the picture lookup by name and the image sets built on it: which pictures exist, which
 * density a PPI picks, what a missing name gives, and how the sets are ordered and follow the
 * theme. Two helpers bring pictures to one pixel format, so that an entry of a set can be compared
 * with the resource it should come from. The image cache and the colors are shared by the tests,
 * so the fixture resets both before and after each one. After changing the theme a test calls
 * reload_for_theme before it reads the sets again.
 */
#include "ui/colors.h"
#include "ui/images.h"

#include <QtCore/QIODevice>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace images_test {

namespace {

// QImage takes images of different formats as unequal even when they look the same, so both sides
// of a comparison go through here.
QImage pixels(const QPixmap &p)
{
    return p.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage resource(const QString &name)
{
    // An unknown name gives a null image, which equals no real picture: the comparison fails
    // instead of reading an empty optional.
    const std::optional<QPixmap> p = TkqImages::load_image_original(name);
    return p ? pixels(*p) : QImage();
}

class Images : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset_images();
        reset_colors();
        // A fatal failure in SetUp keeps the test body from running, so a failed registration is
        // reported once and not for each picture.
        ASSERT_TRUE(register_image_resources());
    }
    void TearDown() override
    {
        reset_images();
        reset_colors();
    }
};

// Every picture the program asks for by name.
QStringList every_picture_name()
{
    QStringList names;
    // Adds a name and its white form: "lock" gives "lock" and "lock_w". A density suffix comes
    // after the "_w", as in "lock_w_1.5x".
    const auto with_white = [&](const QString &name) { names << name << name + "_w"; };
    for (const QString &name : group_fixed_image_names())
        with_white(name);
    for (int n : group_icon_numbers())
        with_white(group_icon_name(n));
    for (const char *name : {"group_col",
                             "group_exp",
                             "lock",
                             "clouddownload",
                             "comments",
                             "search",
                             "unlock",
                             "menu_fav",
                             "menu_pin",
                             "checked"})
        with_white(name);
    // Written without the underscore, so with_white cannot make it; it is asked for beside
    // "lock_w".
    names << "lockw";
    const QStringList bullets{"bullet", "bullet_on", "bullet_folded", "bullet_folded_on", "bullet_foldable_on"};
    for (const QString &name :
         bullets + QStringList{"mindmap_button", "mindmap_button_mouseon", "table_button", "table_button_mouseon"})
        with_white(name);
    QList<const TkqColor *> themes;
    colors().all_colors(themes);
    for (const TkqColor *t : themes) {
        names << t->preview_image();
        // These two themes use the plain and "_w" bullets and buttons added above. Another theme
        // has nine pictures under its own prefix, such as "theme_nord_bullet".
        if (t->key() == "light" || t->key() == "dark")
            continue;
        // The endings are not uniform: the mind map button ends in "_on", the table button in
        // "_mouseon".
        for (const char *suffix : {"_bullet",
                                   "_bullet_on",
                                   "_bullet_folded",
                                   "_bullet_folded_on",
                                   "_bullet_foldable_on",
                                   "_mindmap_button",
                                   "_mindmap_button_on",
                                   "_table_button",
                                   "_table_button_mouseon"})
            names << "theme_" + t->key() + QLatin1String(suffix);
    }
    names << "img_upload"
          << "img_upload_wait"
          << "img_upload_failed"
          << "ai_thinking1"
          << "ai_thinking2"
          << "ai_thinking3"
          << "about_logo";
    return names;
}

} // namespace

TEST_F(Images, EveryPictureExistsInThreeDensities)
{
    for (const QString &name : every_picture_name()) {
        SCOPED_TRACE(name.toStdString());
        // The 2x name is asked for in capitals, "LOCK_2X" for "lock", so the lookup must also
        // ignore case.
        const std::optional<QPixmap> one = TkqImages::load_image_original(name);
        const std::optional<QPixmap> x15 = TkqImages::load_image_original(name + "_1.5x");
        const std::optional<QPixmap> x2 = TkqImages::load_image_original(name.toUpper() + "_2X");
        ASSERT_TRUE(one && x15 && x2);
        ASSERT_FALSE(one->isNull() || x15->isNull() || x2->isNull());
        // Same design size in every density.
        EXPECT_EQ(x15->devicePixelRatio(), 1.5);
        EXPECT_EQ(x2->devicePixelRatio(), 2.0);
        EXPECT_EQ(x2->size(), one->size() * 2);
        // Sizes at 1.5x are rounded to whole pixels: a 9 pixel flag is stored 14 wide, and 14 /
        // 1.5 is 9.33, hence the tolerance.
        EXPECT_NEAR(x15->deviceIndependentSize().width(), one->width(), 0.5);
    }
    QList<const TkqColor *> themes;
    colors().all_colors(themes);
    // For these names just the plain picture is checked, with no density suffix.
    QStringList singles{"MSG_WARNING", "MSG_ERROR", "MSG_INFO"};
    for (const TkqColor *t : themes)
        singles << t->library_mask() << t->library_mask() + "_win11";
    for (const QString &name : singles) {
        const std::optional<QPixmap> p = TkqImages::load_image_original(name.toLower());
        ASSERT_TRUE(p && !p->isNull()) << name.toStdString();
    }
    EXPECT_EQ(TkqImages::load_image_original("msg_info")->size(), QSize(64, 64));
}

TEST_F(Images, DensityFollowsThePixelsPerInch)
{
    struct Case {
        int ppi;
        bool with_1_5x;
        const char *name;
        qreal ratio;
    };
    // The rows sit on the limits. With 1.5x allowed, 120 still takes the plain picture and 121 the
    // 1.5x one; 168 takes 2x either way. Without 1.5x, 144 stays with the plain picture.
    const Case cases[] = {
        {144, false, "about_logo", 1.0},
        {144, true, "about_logo_1.5X", 1.5},
        {168, false, "about_logo_2X", 2.0},
        {168, true, "about_logo_2X", 2.0},
        {120, true, "about_logo", 1.0},
        {121, true, "about_logo_1.5X", 1.5},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TkqImages::density_name("about_logo", c.ppi, c.with_1_5x), c.name) << c.ppi;
        const QPixmap p = TkqImages::load_image_for_ppi("about_logo", c.ppi, c.with_1_5x);
        EXPECT_EQ(p.devicePixelRatio(), c.ratio) << c.ppi;
        // The density must not change the size in a layout: 96 pixels at 1.5 and 128 at 2 both
        // come to 64.
        EXPECT_EQ(p.deviceIndependentSize(), QSizeF(64, 64)) << c.ppi;
    }
    // Without a screen scale the form's own PPI chooses.
    QWidget form;
    EXPECT_EQ(picture_ppi(&form), 96);
    EXPECT_EQ(TkqImages::load_image("about_logo", &form, true).devicePixelRatio(), 1.0);

    TkqImages &cache = images();
    // The cached sets switch at the same limits as density_name with 1.5x allowed; 167 is the last
    // PPI before 2x.
    for (const auto &[ppi, ratio] : {std::pair{120, 1.0}, {121, 1.5}, {167, 1.5}, {168, 2.0}}) {
        for (const TkqImageArray &set :
             {cache.get_bullet_image(ppi), cache.get_mindmapbtn_image(ppi), cache.get_tablebtn_image(ppi)}) {
            ASSERT_FALSE(set.isEmpty());
            EXPECT_EQ(set.first().devicePixelRatio(), ratio) << ppi;
        }
    }
}

TEST_F(Images, MissingPicturesGiveNothing)
{
    // Each loader reports a missing name in its own way: an empty optional, a null stream or a
    // null pixmap.
    EXPECT_FALSE(TkqImages::load_image_original("no_such_picture").has_value());
    EXPECT_EQ(TkqImages::load_image_original_as_stream("no_such_picture"), nullptr);
    EXPECT_TRUE(TkqImages::load_image_for_ppi("no_such_picture", 96, true).isNull());
    const std::unique_ptr<QIODevice> stream = TkqImages::load_image_original_as_stream("Bullet");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->readAll().startsWith("\x89PNG"));
    // Bytes that are no JPEG still give a picture, an empty one.
    const std::optional<QPixmap> undecodable = TkqImages::load_image_original("bullet", false);
    // An empty optional means an unknown name, a null pixmap a name whose bytes could not be
    // decoded, so a caller has to check for both.
    ASSERT_TRUE(undecodable.has_value());
    EXPECT_TRUE(undecodable->isNull());
}

TEST_F(Images, FolderPictureIndices)
{
    const TkqImages &cache = images();
    // The fixed names take 0 to 9 and the numbered icons follow from 10, so 65 is at 74. The
    // numbers then jump to 81, at 75, and 179 ends the list at 173. 70 lies in the gap and gives
    // -1, as do names with a "_w" or density suffix.
    const std::pair<const char *, int> cases[] = {
        {"new_sheet", 0},
        {"group_iocn_introduce", 3},
        {"group_tavlo", 9},
        {"group_icon_01", 10},
        {"group_icon_65", 74},
        {"group_icon_81", 75},
        {"group_icon_179", 173},
        {"ext_folder", -1},
        {"group_icon_70", -1},
        {"group_icon_01_w", -1},
        {"group_icon_01_1.5x", -1},
    };
    for (const auto &[name, index] : cases)
        EXPECT_EQ(cache.get_group_image_idx(name), index) << name;
    // 10 fixed pictures, 65 icons up to number 65 and 99 from 81 to 179 make 174.
    EXPECT_EQ(cache.group_images().size(), 174);
    EXPECT_EQ(cache.group_images_2x().size(), 174);
    EXPECT_EQ(cache.group_flags_1_5x().size(), 2);
    EXPECT_EQ(cache.group_flags().first().size(), QSize(9, 9));
    // 9 times 1.5 is 13.5, rounded up to 14.
    EXPECT_EQ(cache.group_flags_1_5x().first().size(), QSize(14, 14));
    EXPECT_EQ(cache.group_flags_2x().first().size(), QSize(18, 18));
    EXPECT_EQ(cache.clouddownload_1_5x().first().size(), QSize(30, 30));
    EXPECT_EQ(cache.group_lock().size(), 6);
    // The lock keeps its six pictures in one list, with the white 1.5x one at index 4; the
    // download cloud has a list for each density, with the white one at 1.
    EXPECT_EQ(pixels(cache.group_lock()[4]), resource("lock_w_1.5x"));
    EXPECT_EQ(pixels(cache.clouddownload_2x()[1]), resource("clouddownload_w_2x"));
    EXPECT_EQ(pixels(cache.img_status()[2]), resource("img_upload_failed"));
    EXPECT_EQ(pixels(cache.ai_thinking_2x()[1]), resource("ai_thinking2_2x"));
}

TEST_F(Images, ThemeSetsFollowTheCurrentTheme)
{
    TkqImages &cache = images();
    // Kept by value, so that the reloads below can be shown to leave a set already handed out as
    // it was.
    const TkqImageArray held = cache.get_bullet_image(96);
    EXPECT_EQ(pixels(held[1]), resource("bullet_on"));
    EXPECT_EQ(pixels(cache.group_images()[10]), resource("group_icon_01"));

    colors().set_theme_silently("nord");
    cache.reload_for_theme();
    const char *const bullets[] = {
        "_bullet", "_bullet_on", "_bullet_folded", "_bullet_folded_on", "_bullet_foldable_on"};
    // 168 PPI selects the "_2x" resources, and the order of the suffixes above is the order within
    // the set.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pixels(cache.get_bullet_image(168)[i]), resource(QString("theme_nord") + bullets[i] + "_2x"));
    EXPECT_EQ(pixels(cache.get_mindmapbtn_image(96)[1]), resource("theme_nord_mindmap_button_on"));
    EXPECT_EQ(pixels(cache.get_tablebtn_image(144)[1]), resource("theme_nord_table_button_mouseon_1.5x"));
    // Folder icons have no pictures of their own for this theme: it takes the white ones, at
    // unchanged indices.
    EXPECT_EQ(pixels(cache.group_images()[10]), resource("group_icon_01_w"));
    EXPECT_EQ(pixels(cache.group_images_2x()[0]), resource("new_sheet_w_2x"));
    EXPECT_EQ(pixels(cache.group_flags()[1]), resource("group_exp_w"));
    EXPECT_EQ(cache.get_group_image_idx("group_icon_179"), 173);
    // The set fetched before the change is still whole.
    EXPECT_EQ(pixels(held[1]), resource("bullet_on"));

    colors().set_theme_silently("dark");
    cache.reload_for_theme();
    // The dark theme takes the shared white pictures, not ones with a "theme_" prefix.
    EXPECT_EQ(pixels(cache.get_bullet_image(96)[0]), resource("bullet_w"));
    EXPECT_EQ(pixels(cache.get_mindmapbtn_image(96)[1]), resource("mindmap_button_mouseon_w"));

    colors().set_theme_silently("light");
    cache.reload_for_theme();
    EXPECT_EQ(pixels(cache.get_bullet_image(96)[0]), resource("bullet"));
    EXPECT_EQ(pixels(cache.get_tablebtn_image(96)[1]), resource("table_button_mouseon"));
    EXPECT_EQ(pixels(cache.group_images()[173]), resource("group_icon_179"));
    EXPECT_EQ(pixels(cache.group_flags()[0]), resource("group_col"));
}

} // namespace images_test
