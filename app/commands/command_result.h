// A command's answer: a JSON value whose members keep their declaration
// order, or the sentence the page receives as the error.
#pragma once

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {

using CommandResult = Result<OrderedJson>;

} // namespace vorma::app
