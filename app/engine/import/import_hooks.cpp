/*
 * Passes each interface call on to the free function that does the work, so the classes hold no
 * import state of their own.
 */
#include "app/engine/import/import_hooks.h"

#include "app/engine/import/import_cancel.h"

namespace vorma::app::engine {

bool BatchImportHooks::request_import_cancel(AppHandle& app) {
  // The qualifier matters: unqualified, the name would find this method again and recurse.
  return engine::request_import_cancel(app);
}

bool BatchImportHooks::import_batch_on_meeting(AppHandle& app) {
  return engine::import_batch_on_meeting(app);
}

bool BatchImportHooks::import_blocks_recording(AppHandle& app) {
  return engine::import_blocks_recording(app);
}

bool BatchImportHooks::preempt_phone_import(AppHandle& app, const MeetingIdentity& identity,
                                            const CallLink& link) {
  return engine::preempt_phone_import(app, identity, link);
}

bool SlotImportActivity::import_in_progress() { return slot_holds_import(app_); }

} // namespace vorma::app::engine
