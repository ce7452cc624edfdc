#pragma once
// The choice of the spelling dictionaries: 23 languages with check boxes, at
// most two ticked. The value is the codes of the ticked languages joined
// with ";" (as the setting spelling_dict holds them).

#include "ui/base_form.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

class QFrame;
class QLabel;
class QListWidgetItem;
class TkqButton;
class TkqCheckListBox;

class TDictForm : public TkqBaseForm
{
    Q_OBJECT
public:
    // The languages in list order: display name and code.
    struct Entry {
        const char *name;
        const char *code;
    };
    static const QList<Entry> &entries();

    TDictForm(QWidget *owner, QWidget *parent_form);
    ~TDictForm() override;

    // The ticked codes in list order; "en_us" when none is ticked.
    QString dictionaries() const;
    // Ticks the known codes of the value (any case) and makes them the last
    // accepted choice; unknown codes are ignored, and no limit applies here.
    void set_dictionaries(const QString &value);

    TkqCheckListBox *list() const { return m_clb_dict; }
    QLabel *hint_label() const { return m_lbl_hint; }
    TkqButton *done_button() const { return m_done_btn; }
    TkqButton *cancel_button() const { return m_cancel_btn; }

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;

private:
    void item_checked(QListWidgetItem *item);

    QLabel *m_lbl_hint = nullptr;
    QFrame *m_shape = nullptr;
    TkqButton *m_done_btn = nullptr;
    TkqButton *m_cancel_btn = nullptr;
    TkqCheckListBox *m_clb_dict = nullptr;
    QHash<QString, QString> m_dict;       // display name -> code
    QHash<QString, QString> m_dict_names; // code -> display name
    QStringList m_snapshot;
    bool m_reverting = false;
};

// The dialog over parent_form for the setting spelling_dict: on OK the
// setting takes the choice and true is returned (the caller has the
// dictionaries loaded). Main thread.
bool choose_spelling_dictionaries(QWidget *parent_form);
