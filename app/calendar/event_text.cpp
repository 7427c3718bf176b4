/*
 * Finds links in free text by searching for the two schemes and lets `detect_meeting_url` decide
 * which service, if any, a link belongs to. `extract_url_candidates` feeds both the choice of the
 * join link and the list of mentioned services. Candidates are views into the caller's text, so
 * that text must outlive them; the chosen link is returned as a copy.
 */
#include "app/calendar/event_text.h"

#include <algorithm>

#include "app/calendar/meeting_url.h"

namespace vorma::app::calendar {
namespace {

bool ends_candidate(char c) {
  switch (c) {
  case ' ': case '\t': case '\n': case '\r': case '<': case '>': case '"': case '\'':
  case '(': case ')': case '[': case ']': return true;
  default: return false;
  }
}

bool trailing_punctuation(char c) {
  return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?';
}

// Keeps the offset beside the text so that hits of separate passes can be put back in text order.
struct Candidate {
  std::size_t start;
  std::string_view text;
};

void collect(std::string_view text, std::string_view scheme, std::vector<Candidate>& out) {
  std::size_t from = 0;
  while ((from = text.find(scheme, from)) != std::string_view::npos) {
    std::size_t end = from;
    while (end < text.size() && !ends_candidate(text[end])) ++end;
    std::string_view candidate = text.substr(from, end - from);
    while (!candidate.empty() && trailing_punctuation(candidate.back()))
      candidate.remove_suffix(1);
    out.push_back({from, candidate});
    from = end;
  }
}

} // namespace

std::vector<std::string_view> extract_url_candidates(std::string_view text) {
  std::vector<Candidate> found;
  collect(text, "https://", found);
  collect(text, "http://", found);
  // Each pass appends its hits in order, but all https ones come first; sorting by offset merges
  // them.
  std::stable_sort(found.begin(), found.end(),
                   [](const Candidate& a, const Candidate& b) { return a.start < b.start; });
  std::vector<std::string_view> out;
  out.reserve(found.size());
  for (const auto& c : found) out.push_back(c.text);
  return out;
}

std::optional<std::string> find_meeting_url_in_text(std::optional<std::string_view> direct,
                                                     std::string_view first,
                                                     std::string_view second) {
  std::optional<std::string_view> slack;
  // Returns true only for a service other than Slack, which ends the search. The first Slack link
  // is remembered on the way and used only when all the texts yield nothing better.
  auto consider = [&](std::string_view candidate) -> bool {
    auto provider = detect_meeting_url(candidate);
    if (!provider) return false;
    if (*provider != "slack") return true;
    if (!slack) slack = candidate;
    return false;
  };
  // `direct` is judged whole, without cutting at delimiters or removing punctuation.
  if (direct && consider(*direct)) return std::string(*direct);
  for (std::string_view text : {first, second})
    for (std::string_view candidate : extract_url_candidates(text))
      if (consider(candidate)) return std::string(candidate);
  if (slack) return std::string(*slack);
  return std::nullopt;
}

std::vector<std::string_view> providers_in_texts(std::initializer_list<std::string_view> texts) {
  std::vector<std::string_view> ids;
  for (std::string_view text : texts)
    for (std::string_view candidate : extract_url_candidates(text))
      if (auto provider = detect_meeting_url(candidate)) ids.push_back(*provider);
  return ids;
}

std::optional<std::string> join_provider_ids(std::vector<std::string_view> ids) {
  if (ids.empty()) return std::nullopt;
  std::sort(ids.begin(), ids.end());
  // `std::unique` drops only equal neighbours, hence the sort before it: zoom, meet, zoom becomes
  // "meet,zoom".
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::string joined;
  for (std::string_view id : ids) {
    if (!joined.empty()) joined += ',';
    joined += id;
  }
  return joined;
}

} // namespace vorma::app::calendar
