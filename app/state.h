// The application state: built once at start-up and shared by every command
// and service until the process ends. Its members are shared handles with
// their own locks; the object itself never changes after registration.
#pragma once

#include <memory>

namespace vorma::app {

namespace settings {
class SettingsStore;
class SecretStore;
}  // namespace settings

struct AppState {
  // The live settings and their one update path.
  std::shared_ptr<settings::SettingsStore> settings;
  // The application's secrets in the operating system's credential store.
  std::shared_ptr<settings::SecretStore> secrets;
};

}  // namespace vorma::app
