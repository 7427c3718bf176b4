#include "app/download/model_catalogue.h"

namespace vorma::app {

std::vector<ModelPack> model_catalogue() {
  // No pack's archive is published with this build yet: a pack is only listed
  // together with the digest its download is checked against.
  return {};
}

} // namespace vorma::app
