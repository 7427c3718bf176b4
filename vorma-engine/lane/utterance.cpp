/*
 * Gives each utterance state its lowercase event text; a value outside the enum reads as
 * "partial".
 */
#include "vorma-engine/lane/utterance.h"

namespace vorma::engine {

std::string_view utterance_state_name(UtteranceState state) {
  switch (state) {
  case UtteranceState::Partial: return "partial";
  case UtteranceState::Pending: return "pending";
  case UtteranceState::Committed: return "committed";
  }
  return "partial";
}

} // namespace vorma::engine
