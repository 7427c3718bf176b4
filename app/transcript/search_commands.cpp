/*
 * Answers the library searches by reading the call's arguments, taking the library pool and
 * running the search as a blocking job. Palette queries are also entered under their window in one
 * shared record; the stop handle it gives goes along with the job, and the query is closed there
 * when the job ends. The meeting search keeps no such record and can run with neither query nor
 * filters.
 */
#include "app/transcript/search_commands.h"

#include <memory>
#include <optional>
#include <string>

#include "app/commands/command_context.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/transcript/meeting_search.h"
#include "app/transcript/palette_search.h"

namespace vorma::app::transcript {

namespace {

// The program's one record of palette queries, made by the first query.
std::shared_ptr<PaletteQueries> palette_queries(AppHandle& app) {
  if (auto queries = app.managed<PaletteQueries>()) return queries;
  app.manage(std::make_shared<PaletteQueries>()); // a racing first query's record wins
  // Asks again instead of returning the record just made, so that racing callers end up sharing
  // the one that was stored.
  return app.managed<PaletteQueries>();
}

} // namespace

CommandResult db_palette_search_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto query, call.arg<std::string>("query"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  auto queries = palette_queries(call.app());
  const PaletteQueries::Query running = queries->begin(call.window_label());
  auto results = run_blocking<PaletteResults>(call.app(), [pool, query, stop = running.stop] {
    return palette_search_task(*pool, query, now_seconds(), stop.get());
  });
  // Must come before the result is tested: a failed search would otherwise return with its query
  // still entered.
  queries->finish(running);
  VORMA_TRY(results);
  return write_palette_results_json(*results);
}

CommandResult db_search_meetings_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto query, call.optional_arg<std::string>("query"));
  VORMA_ASSIGN_OR_RETURN(auto given, call.optional_arg<Json>("filters"));
  MeetingSearchFilters filters;
  if (given) {
    auto read = meeting_search_filters_from_json(*given);
    if (!read)
      return fail("invalid args `filters` for command `{}`: {}", call.command(),
                  read.error().message);
    filters = std::move(*read);
  }
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(
      auto meetings,
      run_blocking<std::vector<meetings::Meeting>>(call.app(), [pool, query, filters] {
        // The view points into the job's own copy of the query, so it stays valid while the search
        // runs.
        return search_meetings(
            *pool, 0, query ? std::optional<std::string_view>(*query) : std::nullopt, filters);
      }));
  OrderedJson list = OrderedJson::array();
  for (const meetings::Meeting& meeting : meetings)
    list.push_back(meeting);
  return list;
}

} // namespace vorma::app::transcript
