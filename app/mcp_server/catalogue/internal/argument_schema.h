// The JSON Schema (draft 2020-12) of an argument record, generated once per
// record and thread and then shared: every later listing on that thread gets
// the same immutable object.
//
//   std::shared_ptr<const Json> schema = argument_schema(kGetMeetingArgs);
//   (*schema)["required"];                        // ["meeting_id"]
#pragma once

#include <memory>

#include "app/mcp_server/catalogue/internal/argument_record.h"
#include "vorma-core/json.h"

namespace vorma::app::mcp_server::internal {

inline constexpr std::string_view kSchemaDialect = "https://json-schema.org/draft/2020-12/schema";

// A freshly generated schema; `argument_schema` is the cached form.
Json generate_argument_schema(const SchemaRecord& record);

// The calling thread's shared schema of `record`. The cache is the thread's
// own, so it needs no lock; two threads each generate an equal schema once.
std::shared_ptr<const Json> argument_schema(const SchemaRecord& record);

} // namespace vorma::app::mcp_server::internal
