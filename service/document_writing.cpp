/*
 * Builds the new text of one document and stores it together with its images, history and reply.
 * Text, images and recovery plan are prepared before the transaction, from a snapshot that can
 * include unsaved editor text. Inside the transaction the grant, the stored replies and the
 * document are checked again, because they can have changed since, and the rows are then written
 * as one unit. Open views are told after the commit, when a failure can no longer undo the write.
 * m_grant must be set, as perform does.
 */
#include "service/document_service.h"

#include "core/api_scheduler.h"
#include "library/database.h"
#include "library/service_error.h"
#include "library/service_tables.h"
#include "library/sync_state.h"
#include "service/document_edits.h"
#include "service/recovery_points.h"
#include "service/service_hooks.h"
#include "service/service_images.h"
#include "service/service_limits.h"
#include "service/service_markdown.h"
#include "service/service_projections.h"
#include "service/service_queries.h"
#include "service/service_scope.h"

#include <QtCore/QUuid>

namespace {

[[noreturn]] void refuse_write(const char *code, int status)
{
    throw EkqServiceError(QString::fromLatin1(code), status);
}

} // namespace

// An unchanged text also succeeds: it skips the limits, the recovery point and the view refresh,
// but still passes the transaction and stores a reply with changed false, so that a repeat gets
// the same answer.
TkqJson TkqDocumentService::write_document(const QString &operation, const TkqJson &params)
{
    const TkqJson &grant = *m_grant;
    const bool creating = operation == QLatin1String("create_document");
    if (operation == QLatin1String("edit_document"))
        check_edits(params, false);
    else if (operation == QLatin1String("edit_document_blocks"))
        check_edits(params, true);

    QString id;
    QString group;
    QString prior;
    TkqJson doc;
    if (creating) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        group = string_param(params, "group_id");
        // Without a group_id the grant decides, provided it names exactly one group; with none or
        // with two the choice would be open, so the call is refused.
        if (group.isEmpty()) {
            const TkqJson *groups = json_array(&grant, "groups");
            if (!groups || groups->size() != 1 || !(*groups)[0].is_string())
                refuse_write("group_required", 400);
            group = QString::fromStdString((*groups)[0].get<std::string>());
        }
    } else {
        id = string_param(params, "document_id");
        doc = snapshot(id);
        group = json_string(&doc, "group_id");
        prior = json_string(&doc, "content");
        if (json_bool(&doc, "too_big", false))
            refuse_write("document_too_large", 413);
        // The revision is computed from the snapshot's text, so typing that is not yet saved makes
        // an older expected_revision fail as well.
        if (service_revision(id, prior) != string_param(params, "expected_revision"))
            refuse_write("revision_conflict", 409);
    }
    if (!is_service_id(group))
        refuse_write("invalid_group", 400);

    TkqServiceMarkdownExport exporter;
    const QString md_prior = exporter.export_to_copy(prior);
    // References from the existing text and from the new images go into one table, so the importer
    // can resolve both in the incoming Markdown.
    QHash<QString, QString> refs = service_image_references(exporter);
    static const TkqJson no_images;
    // contains has to be asked first, because operator[] on a const JSON object must not be given
    // an absent key.
    TkqServiceImages images(params.contains("images") ? params["images"] : no_images);
    images.add_references(refs);
    TkqServiceMarkdownImport importer(refs);
    const int image_count = int(images.images().size());
    const QString content = write_content(operation, params, prior, md_prior, importer, image_count);
    if (image_count > 0 && operation != QLatin1String("add_document_comment") &&
        operation != QLatin1String("edit_document"))
        images.check_used(importer.m_used);

    bool changed = creating || content != prior;
    // ts is in seconds, updated_at in milliseconds. An unchanged document with updated_at 5000
    // gives ts 5, and the reply turns it back into 5000.
    const int64_t ts = changed ? service_now() : json_int64(&doc, "updated_at", 0) / 1000;
    // Runs before the transaction opens, so an exception here leaves nothing to roll back. A new
    // document is skipped, as its id was made in this call.
    if (changed && !creating)
        service_editor_hooks().service_validate_content(id, content);
    // Exports the finished text once more and collects the image keys found in it. An image whose
    // key is missing would be stored without being shown, so the write is refused; this also
    // covers the two operations left out of check_used above.
    if (image_count > 0) {
        TkqServiceMarkdownExport again;
        again.export_to_copy(content);
        QSet<QString> keys;
        for (const TkqJson &attachment : again.attachments())
            keys.insert(again.image_key(json_string(&attachment, "id")));
        for (const auto &image : images.images())
            if (!keys.contains(image->key))
                refuse_write("unused_image", 400);
        api_scheduler().check_service_image_upload(images.total_bytes());
        if (!changed)
            refuse_write("unused_image", 400);
    }

    const QString db_content = json_string(&doc, "db_content");
    // True when the text read equals the row's db_content, so no newer editor text lies between
    // them. Only then is a plan made here; otherwise plan carries just the timestamp, and
    // take_recovery_point gets same_chain and prior to work from.
    const bool same_chain = !creating && prior == db_content;
    TkqServiceHistoryPlan plan;
    plan.timestamp = ts;
    if (changed && same_chain) {
        qint64 budget = kRecoveryWorkBudget;
        db().with_service_db([&](sqlite3 *conn) {
            plan = plan_recovery_point(conn, grant, id, prior, db_content, content, ts, budget);
        });
    }
    ensure_authorized();

    TkqJson reply;
    bool committed = false;
    db().with_service_db([&](sqlite3 *conn) {
        if (!check_grant_scope(conn, grant).contains(group))
            refuse_write("forbidden", 403);
        // These checks stand before BEGIN, so a ROLLBACK does not undo what they store. With three
        // images of 600 bytes in total, "image" is charged 3 and "image_bytes" 600, the same
        // amounts that are recorded as events further down.
        if (changed) {
            if (creating) {
                check_rate(conn, grant, QStringLiteral("create"), 1);
            } else {
                // The pause row stays even when the write is refused.
                check_write_safety(conn, grant, {id});
                check_rate(conn, grant, QStringLiteral("modify"), 1);
            }
            if (image_count > 0) {
                check_rate(conn, grant, QStringLiteral("image"), image_count);
                check_rate(conn, grant, QStringLiteral("image_bytes"), images.total_bytes());
            }
        }
        // Outside the try block, so a failed BEGIN causes no ROLLBACK; no image has been installed
        // at this point.
        service_execute(conn, QStringLiteral("BEGIN TRANSACTION"));
        try {
            ensure_authorized();
            if (!check_grant_scope(conn, grant).contains(group))
                refuse_write("forbidden", 403);
            // perform has looked for a stored reply already; this second look finds one stored
            // since then. Clearing changed keeps the view updates after the commit from running
            // for a write that was not made here.
            if (std::optional<TkqJson> stored = find_service_write(conn, grant, params, operation)) {
                reply = std::move(*stored);
                changed = false;
            } else {
                if (!creating) {
                    // The text may have changed since it was read: by the
                    // user in a view, or by a sync download.
                    // The views are asked first, so that whatever runs
                    // meanwhile is seen in the row read after them.
                    const bool live_same = service_editor_hooks().service_snapshot(id, db_content) == prior;
                    const std::optional<TkqJson> row = service_document_row(conn, id);
                    // A moved, deleted or no longer ready document conflicts just as a changed
                    // text does. version_content is compared too, so a new content version counts
                    // even when the text is equal.
                    if (!live_same || !row || json_string(&*row, "group_id") != group ||
                        !json_bool(&*row, "ready", true) || json_bool(&*row, "too_big", false) ||
                        json_string(&*row, "db_content") != db_content ||
                        json_string(&*row, "version_content") != json_string(&doc, "version_content"))
                        refuse_write("revision_conflict", 409);
                }
                QString history_id;
                if (changed) {
                    // The recovery point is taken before the UPDATE below replaces the stored
                    // text.
                    TkqRecoveryPoint point;
                    if (!creating)
                        point = take_recovery_point(conn, grant, id, plan, same_chain, prior);
                    history_id = point.history_id;
                    // From here on a failure has to undo the images as well, which the catch block
                    // does through images.rollback().
                    images.install();
                    for (const auto &image : images.images())
                        service_execute(conn,
                                        QStringLiteral("INSERT INTO attachments(key,original_filename,need_sync) "
                                                       "VALUES(?,?,?)"),
                                        {image->key, image->name, sync_param(EkqAttachmentSync::ToUpload)});
                    const QString now = QString::number(ts);
                    if (creating) {
                        // Puts the new document before the others in its folder: lowest rank 3
                        // gives 2, lowest rank -1 gives -2, and an empty folder gives -1.
                        const TkqResults ranks = service_query(
                            conn, QStringLiteral("SELECT COALESCE(MIN(rank),0)-1 FROM sheets WHERE folder=?"), {group});
                        bool number = false;
                        qlonglong rank = ranks.value(0).value(0).toLongLong(&number);
                        if (!number)
                            rank = -1;
                        const QString rank_text = QString::number(rank);
                        // The row as a whole is marked New while its content is marked Synced, the
                        // same pairing the UPDATE below keeps for a sheet that is still New.
                        service_execute(conn,
                                        QStringLiteral("INSERT INTO sheets(guid,folder,original_folder,rank,"
                                                       "original_rank,create_time,update_time,need_sync,version,"
                                                       "need_sync_content,version_content,content,get_api_ver,fav) "
                                                       "VALUES(?,?,?,?,?,?,?,?,0,?,0,?,2,0)"),
                                        {id,
                                         group,
                                         group,
                                         rank_text,
                                         rank_text,
                                         now,
                                         now,
                                         sync_param(EkqSheetSync::New),
                                         sync_param(EkqSheetContentSync::Synced),
                                         content});
                        record_event(conn, grant, QStringLiteral("create"), id, 1);
                    } else {
                        // A sheet still marked New keeps its content flag at Synced; any other
                        // sheet gets Edited. need_sync itself is left unchanged.
                        service_execute(conn,
                                        QStringLiteral("UPDATE sheets SET content=?,update_time=?,need_sync_content="
                                                       "CASE WHEN need_sync=? THEN ? ELSE ? END WHERE guid=?"),
                                        {content,
                                         now,
                                         sync_param(EkqSheetSync::New),
                                         sync_param(EkqSheetContentSync::Synced),
                                         sync_param(EkqSheetContentSync::Edited),
                                         id});
                        save_history_batch(conn, grant, id, point.anchor_id, point.started_at, point.history_id);
                        record_event(conn, grant, QStringLiteral("modify"), id, 1);
                    }
                    if (image_count > 0) {
                        record_event(conn, grant, QStringLiteral("image"), QString(), image_count);
                        record_event(conn, grant, QStringLiteral("image_bytes"), QString(), images.total_bytes());
                    }
                    record_activity(conn, grant, operation, nullptr, history_id, id);
                }
                // cloud_synced is false because the write has reached only the local database
                // here. The reply is stored before the views are told, so a repeated request gets
                // it without a warning.
                reply = TkqJson{{"id", id.toStdString()},
                                {"group_id", group.toStdString()},
                                {"revision", service_revision(id, content).toStdString()},
                                {"saved", true},
                                {"changed", changed},
                                {"cloud_synced", false},
                                {"updated_at", ts * 1000},
                                {"history_id", history_id.toStdString()},
                                {"attachments", images.result_attachments()}};
                save_service_write(conn, grant, params, reply, operation);
            }
            service_execute(conn, QStringLiteral("COMMIT"));
            // Set after COMMIT has returned; a COMMIT that throws goes to the catch block like any
            // earlier failure.
            committed = true;
        } catch (...) {
            // ROLLBACK has its own try block so that its failure does not replace the first
            // exception, which the throw below passes on.
            try {
                service_execute(conn, QStringLiteral("ROLLBACK"));
            } catch (...) {
            }
            images.rollback();
            reply = TkqJson();
            throw;
        }
    });
    if (!committed)
        images.rollback();

    if (changed) {
        // The write is committed: a view that cannot take it is a warning.
        bool accepted = false;
        try {
            accepted = service_editor_hooks().service_accept(id, content, ts, group);
        } catch (...) {
            accepted = false;
        }
        // Both steps write the same member, so when both fail the library warning is the one that
        // remains.
        if (!accepted)
            reply["warning"] = "editor_refresh_failed";
        try {
            refresh_after_write(false);
        } catch (...) {
            reply["warning"] = "library_refresh_failed";
        }
    }
    return reply;
}
