// Pictures of the assistant's windows in Light and Dark, written into
// build/ai/screenshots/ for a look.
#include "consent_fixture.h"
#include "windows_fixture.h"

#include "ai/views/ai_privacy_form.h"
#include "ui/single_line_editor.h"

#include <QtCore/QDir>

namespace ai_views_screenshot_test {

// The folder is created on first use, parents included; calling this again when it exists does no
// harm. The root comes from a build-time define.
QString ai_shots_dir()
{
    const QString dir = QStringLiteral(NIVRA_AI_OUT_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// Draws the widget into an image and stores it as a PNG named after the shot. An empty image ends
// just this helper, so the caller's loop goes on to the next picture.
void save_shot(QWidget *window, const QString &name)
{
    const QImage image = window->grab().toImage();
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(image.save(ai_shots_dir() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// The theme name also ends each file name, so the dark picture does not overwrite the light one.
const char *const kShotThemes[] = {"light", "dark"};

class ShotsTest : public AIWindowsFixture
{};

TEST_F(ShotsTest, Palette)
{
    // The first three flags go to show_noactive in this order. hide_ai is set on the form before
    // it is shown, and waiting is set on the owner before the form is built.
    struct Row {
        const char *name;
        bool at_empty, full_empty, enough, hide_ai, waiting;
        // Keys before the picture: d down, r right, e enter.
        const char *keys;
    };
    const Row rows[] = {
        {"enough", false, false, true, false, false, ""},
        {"empty_sheet", false, true, false, false, false, ""},
        {"at_empty", true, false, false, false, false, ""},
        {"short_text", false, false, false, false, false, "dddd"},
        {"hide_ai", false, false, false, true, false, "ddddddd"},
        {"submenu", false, false, true, false, false, "dr"},
        {"submenu_translate", false, false, false, false, false, "edddddddd"},
        {"chat_waits", true, false, false, false, true, ""},
        {"chat_waits_submenu", false, false, false, false, true, "ed"},
    };
    for (const char *theme : kShotThemes) {
        // Set before the form is built, so the form starts out in the colors it is pictured in.
        colors().set_theme_silently(QString::fromLatin1(theme));
        for (const Row &row : rows) {
            // A fresh owner and form for each row keep the selection and open submenus of one
            // picture out of the next. The owner comes first so that it outlives the form.
            RecordingPaletteOwner owner;
            owner.chat_waits = row.waiting;
            TInsightForm form(nullptr, &owner);
            form.set_hide_ai(row.hide_ai);
            form.show_noactive(row.at_empty, row.full_empty, row.enough);
            // Plays the keys one by one: "dr" moves down once and then right, which opens a
            // submenu, while an empty string leaves the palette as first shown.
            for (const char *k = row.keys; *k; ++k) {
                if (*k == 'd')
                    form.key_down();
                else if (*k == 'r')
                    form.key_right();
                else if (*k == 'e')
                    form.key_confirm();
            }
            // The row "submenu" in the light theme becomes palette_submenu_light.png.
            save_shot(&form, QStringLiteral("palette_%1_%2").arg(QString::fromLatin1(row.name), theme));
        }
    }
}

TEST_F(ShotsTest, Prompt)
{
    struct Row {
        const char *name;
        const char *ai_type;
        bool for_continue;
        QString text;
    };
    // Covers both types, the continue mode, one styled line and a text long enough to make the
    // input grow. Rows with no text picture the prompt as it opens.
    const Row rows[] = {
        {"ask", "chat", false, QString()},
        {"brainstorm", "brainstorm", false, QString()},
        {"continue", "chat", true, QString()},
        {"typed", "chat", false, QStringLiteral("Make this paragraph **shorter** and friendlier")},
        {"grown",
         "chat",
         false,
         QStringLiteral("Rewrite the whole introduction so that it reads like a letter to a friend: keep the facts, "
                        "drop the jargon, shorten the long sentences, and end with a question that invites the "
                        "reader to try the steps described below. Keep it under two hundred words.")},
    };
    for (const char *theme : kShotThemes) {
        colors().set_theme_silently(QString::fromLatin1(theme));
        for (const Row &row : rows) {
            RecordingPromptOwner owner;
            TAIForm form(nullptr, &owner);
            form.show_at(QString::fromLatin1(row.ai_type), 50, 50, 600, row.for_continue, QStringLiteral("K"));
            if (!row.text.isEmpty())
                form.input()->InsertTextW(row.text);
            // Gives pending layout and paint events a moment, so the picture shows the settled
            // size.
            run_events_for(5);
            save_shot(&form, QStringLiteral("prompt_%1_%2").arg(QString::fromLatin1(row.name), theme));
        }
    }
}

class ConsentShotsTest : public ConsentFixture
{};

TEST_F(ConsentShotsTest, ConsentDialog)
{
    for (const char *theme : kShotThemes) {
        colors().set_theme_silently(QString::fromLatin1(theme));
        // Two states in two themes make four pictures, from consent_new_light to
        // consent_checked_dark. Each state gets its own dialog, so the ticked box does not carry
        // over.
        for (const bool checked : {false, true}) {
            std::unique_ptr<TAIPrivacyForm> form(TkqBaseForm::CreateWithParentForm<TAIPrivacyForm>(nullptr));
            // Applies the current theme to the new dialog before it is first shown.
            form->theme_changed();
            form->show();
            if (checked)
                form->tos_check_box()->click();
            run_events_for(5);
            save_shot(form.get(),
                      QStringLiteral("consent_%1_%2")
                          .arg(checked ? QStringLiteral("checked") : QStringLiteral("new"), theme));
        }
    }
    // The loop ends on dark and the theme is shared beyond this dialog, so light is put back for
    // whatever runs next.
    colors().set_theme_silently(QStringLiteral("light"));
}

} // namespace ai_views_screenshot_test
