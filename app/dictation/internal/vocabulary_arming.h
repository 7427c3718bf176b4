// The dictation's vocabulary arming from the application's state, kept in a
// translation unit of its own: the arming's header names `engine::vocab`
// unqualified, which only resolves before the application's own `engine`
// namespace is declared.
//
//   arm_dictation_vocabulary(app, settings, meeting_id, bundle);
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::settings {
struct Settings;
}
namespace vorma::engine::dictation {
struct DictationBundle;
}

namespace vorma::app::dictation::internal {

// Nothing without a library or a bundle.
void arm_dictation_vocabulary(
    AppHandle& app, std::shared_ptr<const settings::Settings> settings,
    const std::optional<std::string>& meeting_id,
    const std::shared_ptr<vorma::engine::dictation::DictationBundle>& bundle);

} // namespace vorma::app::dictation::internal
