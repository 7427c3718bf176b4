// The import batch's answers to the recording control and the engine host,
// registered on the application handle under their interfaces' types:
//
//   app.manage<RecordingImportHooks>(std::make_shared<BatchImportHooks>());
//   app.manage<ImportActivity>(std::make_shared<SlotImportActivity>(app));
#pragma once

#include "app/engine/engine_neighbours.h"
#include "app/engine/persistence/recording_neighbours.h"

namespace vorma::app::engine {

// What a recording start or stop asks of the import batch.
class BatchImportHooks final : public RecordingImportHooks {
public:
  bool request_import_cancel(AppHandle& app) override;
  bool import_batch_on_meeting(AppHandle& app) override;
  bool import_blocks_recording(AppHandle& app) override;
  bool preempt_phone_import(AppHandle& app, const MeetingIdentity& identity,
                            const CallLink& link) override;
};

// Whether an import holds the active-import slot of `app`.
class SlotImportActivity final : public ImportActivity {
public:
  explicit SlotImportActivity(AppHandle& app) : app_(app) {}
  bool import_in_progress() override;

private:
  AppHandle& app_;
};

} // namespace vorma::app::engine
