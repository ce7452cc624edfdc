#pragma once
// The page host: one local page of ours in a browser page. The page talks to
// the program by navigating its main frame to a bridge address ("nivra://")
// and by console messages; the program talks to it with scripts run in the
// main frame. Everything else is refused: navigation away from the page,
// bridge addresses from sub-frames, pop-ups, and for local content any
// reach to other files or the network. Main thread only.

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtWebEngineCore/QWebEnginePage>

#include <functional>
#include <memory>

class QTemporaryDir;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

// The program's scheme for bridge addresses. Registered before the
// application object is made (program main, the web tests' main).
inline constexpr const char *kWebBridgeScheme = "nivra";
void register_web_schemes();

// The profile every hosted page shares: off the record (nothing reaches the
// disk), made on first use, freed with the application object. Keeping one
// makes every page after the first quick to open.
QWebEngineProfile *web_host_profile();

class TkqWebPage : public QWebEnginePage
{
public:
    explicit TkqWebPage(QObject *parent = nullptr);
    // A page in a profile of its own (a page whose storage must last); the
    // bridge scheme's handler is installed on it when missing.
    TkqWebPage(QWebEngineProfile *profile, QObject *parent);

    // The one page that may load (its query and fragment do not matter);
    // call before load().
    void set_page_url(const QUrl &url) { m_page_url = url; }
    QUrl page_url() const { return m_page_url; }
    void load_page(const QUrl &url);

    // A bridge address from the main frame; never loaded.
    std::function<void(const QUrl &)> OnBridge;
    // Every console message of the page; none is shown anywhere else.
    std::function<void(const QString &)> OnConsole;

    // Runs the script in the page's main frame.
    void run_script(const QString &script);

    // For tests: navigations refused, bridge addresses from sub-frames
    // among them.
    int refused_count() const { return m_refused; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool is_main_frame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    QUrl m_page_url;
    int m_refused = 0;
};

// A view for a hosted page: no browser context menu (pages draw their own).
QWebEngineView *make_web_view(TkqWebPage *page, QWidget *parent);

// A fresh folder of the user's own (mode 0700) inside the program's private
// work folder, for a page file; removed with everything in it when freed.
// Null when no private folder can be made.
std::unique_ptr<QTemporaryDir> make_web_page_folder();
