#include "app/llm/yield_model.h"

namespace vorma::app::llm {

void yield_model(AppHandle&, bool) {}

} // namespace vorma::app::llm
