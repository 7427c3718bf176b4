#include "app/export/sidecars.h"

namespace vorma::app::exports {

Result<std::vector<std::string>> copy_audio(std::string_view, const std::vector<std::string>&,
                                            const std::filesystem::path&, std::string_view,
                                            std::string_view) {
  return fail("not built yet");
}
Result<std::vector<std::string>> copy_screenshots(AppHandle&, std::string_view,
                                                  const std::vector<std::string>&,
                                                  const std::vector<screenshot::Screenshot>&,
                                                  const std::filesystem::path&, std::string_view,
                                                  bool) {
  return fail("not built yet");
}

} // namespace vorma::app::exports
