// The sheet list's side of tags: what the selected sheets carry, the tag
// commands on them and the Tags submenu of the context menu.

#include "library_views/sheets_view.h"

#include "core/lang_res.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "library/tags.h"
#include "library_views/tag_management.h"
#include "ui/menus.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

namespace {

// Applies tag commands to a list of sheet guids, taken either from the current selection or from
// the context menu. Both routes pass sheets_can_carry_tags before reading or changing tag
// relations. For the menu, prepare_tag_menu must run first: it stores the guids, creates the menu
// objects once and refills the entries, each of which carries its tag's guid in the status tip and
// its tick in this property. The click handlers then work from that stored state.
const char *const kSheetsTagTickedProperty = "nivraTagTicked";

// Menu captions draw "&" as a mnemonic unless it is doubled.
QString sheets_tag_menu_caption(const QString &title)
{
    QString caption = title;
    return caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// The answer covers the list as a whole: one missing, external, guide or trashed sheet makes it
// false, so a command never tags just part of a selection.
bool TkqSheetsView::sheets_can_carry_tags(const TkqStringArray &guids)
{
    if (guids.isEmpty())
        return false;
    const std::shared_ptr<TkqAppliedSheets> applied = applied_sheets_for(guids);
    for (const QString &guid : guids) {
        const TkqSheet *sheet = applied->sheet(guid);
        if (!sheet || guid.startsWith(QLatin1String("ext:")) || TkqSheets::is_guide_sheet(guid) ||
            groups().is_trash_group(sheet->group()))
            return false;
    }
    return true;
}

bool TkqSheetsView::can_tag_selected_sheets()
{
    // The delegate is optional; without one the editor counts as not loading.
    if (m_delegate && m_delegate->sheets_view_editor_loading())
        return false;
    return sheets_can_carry_tags(selected_guids(false));
}

int TkqSheetsView::selected_tag_state(const QString &tag_guid)
{
    const TkqStringArray guids = selected_guids(false);
    // Unfit sheets and unknown tags are reported as kNone, so a caller cannot tell them from a tag
    // that no selected sheet carries.
    if (!sheets_can_carry_tags(guids) || !tags().get_tag_by_guid(tag_guid))
        return TkqTags::kNone;
    return tags().tag_state_of_sheets(guids, tag_guid);
}

QHash<QString, int> TkqSheetsView::selected_tag_states()
{
    const TkqStringArray guids = selected_guids(false);
    if (!sheets_can_carry_tags(guids))
        return {};
    return tags().tag_states_of_sheets(guids);
}

bool TkqSheetsView::selected_sheets_have_tags()
{
    const TkqStringArray guids = selected_guids(false);
    return sheets_can_carry_tags(guids) && db().sheets_have_tag_relations(guids);
}

void TkqSheetsView::toggle_tag_for_selected_sheets(const QString &tag_guid)
{
    const TkqStringArray guids = selected_guids(false);
    if (!sheets_can_carry_tags(guids) || !tags().get_tag_by_guid(tag_guid))
        return;
    // Only a tag carried by all the sheets is removed. If two of three sheets have it, the first
    // toggle adds it to the third, and the next one removes it from all three.
    if (tags().tag_state_of_sheets(guids, tag_guid) == TkqTags::kAll)
        tags().remove_tag_from_sheets(tag_guid, guids);
    else
        tags().add_tag_to_sheets(tag_guid, guids, true);
}

void TkqSheetsView::clear_tags_from_selected_sheets()
{
    const TkqStringArray guids = selected_guids(false);
    if (sheets_can_carry_tags(guids))
        tags().clear_tags_from_sheets(guids);
}

void TkqSheetsView::manage_tags()
{
    show_tag_management(window());
}

bool TkqSheetsView::prepare_tag_menu(const TkqStringArray &guids)
{
    // Kept for the click handlers, which run later and must act on the sheets the menu was
    // prepared for, even if those differ from the selection.
    m_tag_menu_sheet_guids = guids;
    // The menu and the clear action are made once and owned by the view, while titles and
    // visibility are set anew on every call.
    if (!m_menu_tags) {
        m_menu_tags = new QMenu(this);
        menu_utils().init_menu(m_menu_tags);
        m_menu_clear_tags = new QAction(this);
        connect(m_menu_clear_tags, &QAction::triggered, this, [this] { on_menu_clear_tags(); });
    }
    m_menu_tags->setTitle(lang_res().get(QStringLiteral("tag_add")) + "...");
    m_menu_clear_tags->setText(lang_res().get(QStringLiteral("tag_clear_all")));
    const bool loading = m_delegate && m_delegate->sheets_view_editor_loading();
    const bool shown = !loading && sheets_can_carry_tags(guids);
    m_menu_tags->menuAction()->setVisible(shown);
    // The database is asked about relations only when the tag menu itself is shown, because the
    // test stops at the first false operand.
    m_menu_clear_tags->setVisible(shown && db().sheets_have_tag_relations(guids));
    if (shown)
        fill_tags_menu(guids);
    return shown;
}

// Rebuilds the entries from the current tags on each call. Clearing the menu deletes the actions
// it owns, along with their connections, so nobody should keep a pointer to an entry from an
// earlier fill.
void TkqSheetsView::fill_tags_menu(const TkqStringArray &guids)
{
    // 1.
    m_menu_tags->clear();
    // 2.
    const QHash<QString, int> states = tags().tag_states_of_sheets(guids);
    // 3.
    for (const std::unique_ptr<TkqTag> &tag : tags().get_tags()) {
        QAction *item = m_menu_tags->addAction(sheets_tag_menu_caption(tag->title()));
        const int state = states.value(tag->guid(), TkqTags::kNone);
        // The status tip doubles as storage: a tag T1 on some of the sheets gives tag-color=, its
        // colour, then ;tag-guid=T1;tag-mixed. on_menu_tag reads the guid back from this text, so
        // writer and reader must keep the same format.
        QString hint = QStringLiteral("tag-color=") + tag->color() + QStringLiteral(";tag-guid=") + tag->guid();
        if (state == TkqTags::kSome)
            hint += QStringLiteral(";tag-mixed");
        item->setStatusTip(hint);
        // Only a tag on all the sheets gets a tick. A mixed one stays uncheckable and is marked in
        // the hint alone.
        item->setCheckable(state == TkqTags::kAll);
        item->setChecked(state == TkqTags::kAll);
        // For a ticked entry the click has already turned isChecked to false when the handler
        // runs, but this property still says true and leads to removal. Mixed and absent tags
        // store false, so a click adds them to all the sheets.
        item->setProperty(kSheetsTagTickedProperty, state == TkqTags::kAll);
        connect(item, &QAction::triggered, this, [this, item] { on_menu_tag(item); });
        menu_utils().init_menuitem(item);
    }
    // 4.
    if (tags().has_tags())
        m_menu_tags->addSeparator();
    // 5.
    QAction *manage = m_menu_tags->addAction(lang_res().get(QStringLiteral("tag_manage_all")) + "...");
    manage->setData(-1);
    connect(manage, &QAction::triggered, this, [this] { on_menu_manage_tags(); });
    menu_utils().init_menuitem(manage);
}

void TkqSheetsView::on_menu_tag(QAction *item)
{
    const QString tag_guid = tag_guid_from_hint(item->statusTip());
    // Checked again at the click, since the tag or the sheets may have changed after the menu was
    // filled.
    if (!tags().get_tag_by_guid(tag_guid) || !sheets_can_carry_tags(m_tag_menu_sheet_guids))
        return;
    // A click toggles a checkable item before it reports: the tick shown at
    // the popup is kept apart.
    if (item->property(kSheetsTagTickedProperty).toBool())
        tags().remove_tag_from_sheets(tag_guid, m_tag_menu_sheet_guids);
    else
        tags().add_tag_to_sheets(tag_guid, m_tag_menu_sheet_guids, true);
}

void TkqSheetsView::on_menu_clear_tags()
{
    // Uses the guids stored by prepare_tag_menu, unlike clear_tags_from_selected_sheets, which
    // reads the selection at the time of the call.
    if (sheets_can_carry_tags(m_tag_menu_sheet_guids))
        tags().clear_tags_from_sheets(m_tag_menu_sheet_guids);
}

void TkqSheetsView::on_menu_manage_tags()
{
    show_tag_management(window());
}
