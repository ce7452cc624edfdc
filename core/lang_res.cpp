/*
 * Answers UI texts by key from two tables embedded as resources, and writes them onto dialogs.
 * Each table is parsed once into a static dictionary; a TkqLangRes copies from these into its
 * current table and its English fallback. The language comes from an installed reader function,
 * asked again on each apply_lang, so a new reader or setting shows only after that call. Three
 * separate locks guard the reader, the single instance and the instance's current table.
 */
#include "core/lang_res.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaObject>
#include <QtCore/QMetaProperty>
#include <QtCore/QtDebug>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QWidget>

#include <memory>

// Outside any namespace, as Q_INIT_RESOURCE requires. The tables live in a
// static library, so their registration is made explicit here.
static void init_lang_tables()
{
    Q_INIT_RESOURCE(lang_tables);
}

namespace {

// A missing or malformed table is only logged and gives an empty dictionary. Because the callers
// keep the result in a static, it is not tried again in this process.
TkqDict load_table(const QString &resource)
{
    static std::once_flag resources_once;
    std::call_once(resources_once, init_lang_tables);

    TkqDict table;
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "UI text table missing:" << resource;
        return table;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (!doc.isObject()) {
        qWarning() << "UI text table unreadable:" << resource << error.errorString();
        return table;
    }
    const QJsonObject object = doc.object();
    table.reserve(object.size());
    // A value that is not a JSON string is stored as an empty text under its key.
    for (auto it = object.begin(); it != object.end(); ++it)
        table.insert(it.key(), it.value().toString());
    return table;
}

// Parsed once per process; the tables never change afterwards.
const TkqDict &english_table()
{
    static const TkqDict table = load_table(QStringLiteral(":/lang/en.json"));
    return table;
}

const TkqDict &chinese_table()
{
    static const TkqDict table = load_table(QStringLiteral(":/lang/zh.json"));
    return table;
}

void add_all(const TkqDict &from, TkqDict &to)
{
    for (auto it = from.begin(); it != from.end(); ++it)
        to.insert(it.key(), it.value());
}

std::mutex g_reader_lock;
TkqLanguageReader g_reader;

QString read_language()
{
    TkqLanguageReader reader;
    {
        // Only the copy is made under the lock. The reader runs after it is released, so it may
        // take its time or install another reader without a deadlock.
        std::lock_guard guard(g_reader_lock);
        reader = g_reader;
    }
    return reader ? reader() : QString();
}

std::mutex g_lang_res_instance_lock;
std::unique_ptr<TkqLangRes> g_lang_res_instance;

bool is_plain_caption_control(const QObject *object)
{
    // qobject_cast also accepts classes derived from these four.
    return qobject_cast<const QLabel *>(object) || qobject_cast<const QPushButton *>(object) ||
           qobject_cast<const QRadioButton *>(object) || qobject_cast<const QCheckBox *>(object);
}

} // namespace

void fill_english_texts(TkqDict &dict)
{
    add_all(english_table(), dict);
}

void fill_chinese_texts(TkqDict &dict)
{
    add_all(chinese_table(), dict);
}

void set_language_reader(TkqLanguageReader reader)
{
    std::lock_guard guard(g_reader_lock);
    g_reader = std::move(reader);
}

TkqLangRes::TkqLangRes()
{
    // The fallback table is filled here only; apply_lang rebuilds m_dict alone.
    fill_english_texts(m_dict_eng);
    apply_lang();
}

QString TkqLangRes::get(const QString &key) const
{
    std::lock_guard guard(m_lock);
    auto it = m_dict.constFind(key);
    if (it != m_dict.constEnd())
        return it.value();
    it = m_dict_eng.constFind(key);
    if (it != m_dict_eng.constEnd())
        return it.value();
    return QString();
}

void TkqLangRes::apply_lang()
{
    // Read before taking the lock: the reader may call into the settings,
    // which may ask for texts themselves.
    const QString language = read_language().toLower();
    // Held over both the clear and the refill, so get() on another thread never meets a
    // half-filled table.
    std::lock_guard guard(m_lock);
    m_dict.clear();
    if (language == QLatin1String("zh_cn"))
        fill_chinese_texts(m_dict);
    else
        fill_english_texts(m_dict);
}

void TkqLangRes::apply_on_form(QWidget *form) const
{
    if (!form)
        return;
    const QString form_class = QString::fromLatin1(form->metaObject()->className());
    // The search is recursive, so controls inside group boxes and other nested containers are
    // found too.
    const QList<QObject *> components = form->findChildren<QObject *>();
    for (QObject *component : components) {
        if (is_plain_caption_control(component))
            apply_on_component(form_class, component, QStringLiteral("Caption"));
    }
}

void TkqLangRes::apply_on_component(const QString &form_class, QObject *component, const QString &property_name) const
{
    if (!component)
        return;
    // A label named title on a form of class TkqAbout looks up "TkqAbout_title_Caption".
    const QString text =
        get(form_class + QLatin1Char('_') + component->objectName() + QLatin1Char('_') + property_name);
    // With no text for the key, the control keeps the caption it was designed with.
    if (text.isEmpty())
        return;
    const QByteArray qt_name =
        property_name == QLatin1String("Caption") ? QByteArrayLiteral("text") : property_name.toLatin1();
    // Only declared properties: setting an unknown name would silently add
    // a dynamic one.
    if (component->metaObject()->indexOfProperty(qt_name.constData()) < 0)
        return;
    component->setProperty(qt_name.constData(), text);
}

TkqLangRes &lang_res()
{
    // The lock is held while the constructor runs, so threads that arrive together get the same,
    // fully filled instance.
    std::lock_guard guard(g_lang_res_instance_lock);
    if (!g_lang_res_instance)
        g_lang_res_instance.reset(new TkqLangRes());
    return *g_lang_res_instance;
}

// References obtained from lang_res() earlier dangle after this call, so no thread may still be
// using one.
void free_lang_res()
{
    std::lock_guard guard(g_lang_res_instance_lock);
    g_lang_res_instance.reset();
}
