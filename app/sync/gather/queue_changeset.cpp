#include "app/sync/gather/queue_changeset.h"

#include <exception>
#include <future>

#include "app/sync/engine/oversize.h"
#include "app/sync/store/sync_state.h"
#include "vorma-core/error.h"

namespace vorma::app::sync {

std::size_t row_json_size(const vorma::sync::RowChange& row) {
  try {
    return vorma::sync::write_row_change(row).size();
  } catch (const std::exception&) {
    return 0;
  }
}

void split_written(std::vector<vorma::sync::WrittenRow> written,
                   std::vector<vorma::sync::RowChange>& rows, std::vector<std::string>& texts) {
  rows.reserve(rows.size() + written.size());
  texts.reserve(texts.size() + written.size());
  for (auto& [row, text] : written) {
    rows.push_back(std::move(row));
    texts.push_back(std::move(text));
  }
}

namespace {

void write_missing_texts(const std::vector<vorma::sync::RowChange>& rows,
                         std::vector<std::string>& texts) {
  if (texts.size() == rows.size()) return;
  texts.clear();
  texts.reserve(rows.size());
  for (const auto& row : rows)
    texts.push_back(vorma::sync::write_row_change(row));
}

} // namespace

std::expected<void, std::string> queue_changeset(database::Connection& conn,
                                                 ChangesetMessage message) {
  vorma::sync::Changeset changeset{.schema =
                                       vorma::sync::changeset_schema(message.rows, message.refs),
                                   .rows = std::move(message.rows),
                                   .refs = std::move(message.refs),
                                   .origins = std::move(message.origins),
                                   .dictation_origins = std::move(message.dictation_origins)};
  std::string body;
  try {
    write_missing_texts(changeset.rows, message.row_texts);
    write_missing_texts(changeset.refs, message.ref_texts);
    body = vorma::sync::write_changeset_text(changeset.schema, message.row_texts, message.ref_texts,
                                             changeset.origins, changeset.dictation_origins,
                                             stored_body_head(message.kind));
    message.row_texts = {};
    message.ref_texts = {};
  } catch (const std::exception& failed) {
    return std::unexpected(std::string("sync: encode changeset: ") + failed.what());
  }
  std::vector<std::string> dictations;
  // What a refusal names, meetings first.
  std::vector<Oversize> refused;
  for (const char* table : {"meeting", "dictation"})
    for (const auto& row : changeset.rows)
      if (row.tbl == table) refused.push_back({row.tbl, row.pk, row.tbl, row.pk, ""});
  for (const auto& record : refused)
    if (record.kind == "dictation") dictations.push_back(record.id);
  // Their texts are in the payload now: the rows, many thousands of values
  // for a snapshot, are freed on another thread while the payload is stored.
  auto freed =
      std::async(std::launch::async | std::launch::deferred,
                 [rows = std::move(changeset.rows), refs = std::move(changeset.refs)]() mutable {
                   rows = {};
                   refs = {};
                 });

  const vorma::sync::ByteView bytes(reinterpret_cast<const std::uint8_t*>(body.data()),
                                    body.size());
  VORMA_ASSIGN_OR_RETURN(auto queued,
                         queue_outbox_body(conn, message.kind, bytes, message.recipients,
                                           message.meetings, dictations, message.now_ms));
  if (queued) return {};

  // Refused as a whole: name what it carried. Gathering has already
  // recorded these rows as sent, so a later edit would send only what
  // changed to peers that never had the rest: the items are noted to go in
  // full when they are next gathered.
  if (message.kind == SyncMessageKind::Changeset) {
    for (const auto& record : refused)
      VORMA_TRY(write_sync_state(conn, "full:" + record.id, "1"));
  }
  return update_oversize_list(conn, {}, refused);
}

} // namespace vorma::app::sync
