// A command's answer: a JSON value whose members keep their declaration
// order, or the sentence the page receives as the error. A body whose answer
// is large may write it as compact JSON text instead (`JsonText`), which goes
// to the page as it is.
#pragma once

#include <string>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {

using CommandResult = Result<OrderedJson>;

// An answer already written as compact, valid JSON text.
struct JsonText {
  std::string text;
};
using CommandTextResult = Result<JsonText>;

} // namespace vorma::app
