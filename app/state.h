// The application state: built once at start-up and shared by every command
// and service until the process ends. Its members are shared handles with
// their own locks; the object itself never changes after registration.
#pragma once

namespace vorma::app {

struct AppState {};

}  // namespace vorma::app
