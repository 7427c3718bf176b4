#include "app/updater/build_settings.h"

#ifndef UPDATER_ENDPOINT
#define UPDATER_ENDPOINT ""
#endif
#ifndef UPDATER_PUBKEY
#define UPDATER_PUBKEY ""
#endif
#ifndef VORMA_PACKAGING_KIND
#define VORMA_PACKAGING_KIND "unknown"
#endif

namespace vorma::app::updater {

const UpdaterBuildSettings& updater_build_settings() {
  static constexpr UpdaterBuildSettings kSettings{
      .endpoint = UPDATER_ENDPOINT,
      .public_key = UPDATER_PUBKEY,
      .packaging_kind = VORMA_PACKAGING_KIND,
  };
  return kSettings;
}

} // namespace vorma::app::updater
