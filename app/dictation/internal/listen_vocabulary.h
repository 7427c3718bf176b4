// Arms the dictation bundle's boost for a listen session (the meeting's terms
// join when a meeting id is given); nothing before the state exists.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "vorma-engine/dictation/dictation_bundle.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::dictation {

void arm_listen_vocabulary(
    AppHandle& app, const std::optional<std::string>& meeting_id,
    const std::shared_ptr<vorma::engine::dictation::DictationBundle>& bundle);

} // namespace vorma::app::dictation
