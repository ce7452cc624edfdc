#pragma once
// The idea page in a browser: the page shown in the main window's editor
// view while the library's idea node is selected. A file:// page from the
// view's private folder, in a profile of its own under the data folder, so
// what the page stores (the unsent input) outlives reloads and restarts.
// The page may reach the network (the cloud API's origin) but no other
// local file; the session token is handed to it by a script run before
// its own, never in its address. The cloud API answers no cross-origin
// requests, so the program fetches the page's AI templates and hands the
// answer in. Only bridge addresses from its main frame act; pop-ups go to
// the system browser when they are http(s); every other navigation is
// refused. Main thread.

#include "editor_views/editor_view_seams.h"
#include "editor_views/tavlo_host.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

class QNetworkAccessManager;
class QWebEngineProfile;
class QWebEngineView;
class TkqWebPage;

// The profile of the idea page: persistent, under the data folder.
QWebEngineProfile *tavlo_profile();

class TkqTavloWebPage : public QObject, public IkqTavloPage
{
public:
    TkqTavloWebPage(QWidget *parent, const QString &folder, std::unique_ptr<IkqTavloPageOwner> owner);
    ~TkqTavloWebPage() override;

    void set_page_visible(bool visible) override;
    bool page_visible() const override;
    void set_page_enabled(bool enabled) override;
    void set_page_geometry(const QRect &rect) override;
    QRect page_geometry() const override;
    void reload() override;
    void set_page_color(TColor color) override;
    void set_user_name(const QString &name) override;

    TkqTavloHost &host() { return m_host; }
    QWebEngineView *web_view() const { return m_view.data(); }
    TkqWebPage *web_page() const { return m_page; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch_keys();
    void fetch_templates();
    void hand_templates(int load, int status, const QByteArray &body);

    std::unique_ptr<IkqTavloPageOwner> m_owner;
    TkqTavloHost m_host;
    TkqWebPage *m_page = nullptr;
    QPointer<QWebEngineView> m_view;
    QPointer<QObject> m_key_source;
    QNetworkAccessManager *m_network = nullptr;
    // Counts the loads: an answer for an earlier load is dropped.
    int m_load = 0;
};

// Makes every main window's editor view show this page.
void register_tavlo_web_page();
