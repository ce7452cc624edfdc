#pragma once
// The sign-in page in a plain frameless window standing in for the main
// window, against the fake cloud, with a real user manager on a keyed
// database in a temporary data folder. Message boxes and the browser are
// recorders; the kit's clock, the throttle's clock and the sign-in gate's
// clock are the test's.

#include "core/delay.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/url_opener.h"
#include "library/database.h"
#include "library/navi_mgr.h"
#include "sync/api_caller.h"
#include "sync/api_scheduler.h"
#include "sync/tests/fake_sync_clock.h"
#include "sync/user_mgr.h"
#include "sync/views/login_boxes.h"
#include "sync/views/login_panel.h"
#include "testing/fake_cloud.h"
#include "testing/hub_recorder.h"
#include "testing/temp_data_dir.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_timer.h"
#include "ui/momentum_dots.h"
#include "ui/round_rect_edit.h"
#include "ui/single_line_editor.h"

#include <QtCore/QDir>
#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Readable failures.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

class LoginTestNeighbours final : public TkqUserMgrNeighbours
{
public:
    explicit LoginTestNeighbours(TkqAPIScheduler &scheduler) : m_scheduler(scheduler) {}
    TkqAPIScheduler &scheduler() override { return m_scheduler; }
    int picture_ppi() override { return 96; }

private:
    TkqAPIScheduler &m_scheduler;
};

// A recorded message box: its text key and caption key's text.
struct RecordedBox {
    QString key;
    QString text;
    QString caption;
    TkqMsgDlgType type;
    int buttons;
    TkqMsgButton def_button;
};

class LoginFixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(db().working());
        register_image_resources();
        cloud = std::make_unique<FakeCloud>();
        cloud->use_as_cloud();
        kit_clock = std::make_unique<TkqTestClock>();
        sync_clock = std::make_shared<FakeSyncClock>();
        scheduler = std::make_unique<TkqAPIScheduler>(sync_clock, false);
        neighbours = std::make_shared<LoginTestNeighbours>(*scheduler);
        mgr = std::make_unique<TkqUserMgr>(neighbours, sync_clock);
        navi_mgr().set_clock([this] { return throttle_ms; });
        navi_mgr().reset_enter_code_err_count();
        set_login_box_shower([this](const TkqLoginBox &box, QWidget *) {
            boxes.append({box.key, box.text, box.caption, box.type, box.buttons, box.def_button});
            if (on_box)
                on_box(box);
            return box_answer ? box_answer(box) : int(MR_OK);
        });
        set_url_opener([this](const QUrl &url) {
            opened.append(url.toString(QUrl::FullyEncoded));
            return opener ? opener(url) : true;
        });
        messages().add_observer(&hub);
        frame.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        frame.resize(900, 700);
    }

    void TearDown() override
    {
        free_page();
        run_queued_calls();
        messages().remove_observer(&hub);
        set_login_box_shower({});
        set_url_opener({});
        navi_mgr().set_clock({});
        navi_mgr().reset_enter_code_err_count();
        cloud->release_held();
        // Answers of workers still on their way land before the user goes.
        run_events_for(20);
        mgr.reset();
        scheduler.reset();
        kit_clock.reset();
        cloud.reset();
        free_option();
        free_db();
    }

    // Makes, initialises, lays out and shows the page as the main window
    // does; with_cover: the cover of a deleted account shows from the
    // start, as the window puts it up after the deletion.
    template <class Page = TkqLoginPanelPro>
    Page *make_page(bool with_cover = false)
    {
        free_page();
        auto *made = new Page(&frame);
        page = made;
        page->hide();
        page->set_user_mgr(mgr.get());
        page->init(&frame);
        if (with_cover)
            page->show_delete_account_cover();
        page->setGeometry(frame.rect());
        page->place_controls();
        page->raise();
        page->show();
        frame.show();
        run_queued_calls();
        return made;
    }

    void free_page()
    {
        if (!page)
            return;
        page->uninit();
        delete page;
        page = nullptr;
    }

    // Types the text into the field as keys (the whole text replaced).
    static void type_into(TkqRoundRectEdit *field, const QString &text)
    {
        field->clear_all();
        field->set_focus();
        for (const QChar ch : text) {
            if (ch.unicode() < 0x80) {
                QTest::keyClick(field->editor(), char(ch.unicode()));
                continue;
            }
            // Outside ASCII a key carries its text alone, as an input
            // method-less keyboard layout sends it.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(field->editor(), &press);
            QApplication::sendEvent(field->editor(), &release);
        }
    }

    // Presses the main button and waits until its answer was handled.
    bool press()
    {
        page->signin_button()->click();
        return run_events_until([this] { return !page || !page->request_running(); });
    }

    // An account the fake knows, with its e-mail sign-in.
    QString add_email_account(const QString &user_id, const std::string &email, const std::string &password)
    {
        cloud->add_account(user_id);
        cloud->set_email_login(user_id, email, password);
        return user_id;
    }

    // From A to B with a known address.
    void reach_password_step(const QString &address)
    {
        type_into(page->email_edit(), address);
        ASSERT_TRUE(press());
        ASSERT_EQ(page->step(), 'B');
    }

    // From A to C with an unknown address.
    void reach_code_step(const QString &address)
    {
        type_into(page->email_edit(), address);
        ASSERT_TRUE(press());
        ASSERT_EQ(page->step(), 'C');
    }

    // From A through C to D with a new address and the code the fake
    // mailed through the code button.
    void reach_new_password_step(const QString &address)
    {
        reach_code_step(address);
        page->on_email_edit_button_click();
        ASSERT_TRUE(run_events_until([this] { return !page->email_progressbar()->isVisibleTo(page); }));
        type_into(page->verification_edit(), QString::fromStdString(cloud->mail_code(address.toStdString())));
        ASSERT_TRUE(press());
        ASSERT_EQ(page->step(), 'D');
    }

    // Paths of the API calls made since the log was cleared.
    QStringList request_paths() const
    {
        QStringList out;
        for (const FakeCloud::Request &r : cloud->requests())
            out << QString::fromStdString(r.method + " " + r.path);
        return out;
    }

    int signed_in_posts() const
    {
        int n = 0;
        for (const HubRecorder::Posted &p : hub.posted())
            n += p.msg == MSG_SIGNED_IN;
        return n;
    }

    QStringList box_keys() const
    {
        QStringList out;
        for (const RecordedBox &b : boxes)
            out << b.key;
        return out;
    }

    static QString text(const char *key) { return lang_res().get(QString::fromLatin1(key)); }

    TempDataDir m_dir;
    std::unique_ptr<FakeCloud> cloud;
    std::unique_ptr<TkqTestClock> kit_clock;
    std::shared_ptr<FakeSyncClock> sync_clock;
    std::unique_ptr<TkqAPIScheduler> scheduler;
    std::shared_ptr<LoginTestNeighbours> neighbours;
    std::unique_ptr<TkqUserMgr> mgr;
    HubRecorder hub;
    int64_t throttle_ms = 5'000'000;
    QList<RecordedBox> boxes;
    std::function<int(const TkqLoginBox &)> box_answer;
    std::function<void(const TkqLoginBox &)> on_box;
    QStringList opened;
    std::function<bool(const QUrl &)> opener;
    QWidget frame;
    TkqLoginPanelPro *page = nullptr;
};
