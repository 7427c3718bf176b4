/*
 * Prepares, creates, finds and hides floating windows through the shell. Building and creating are
 * separate steps: floating_window_builder() just fills in options, which a caller may still
 * adjust, and create_floating_window() passes them to the shell. Creation errors go back to the
 * caller, while a failure to hide is logged.
 */
#include "app/floating_window/floating_window.h"

#include "app/frame/app_handle.h"
#include "vorma-core/log.h"

namespace vorma::app::floating_window {

namespace {
constexpr std::string_view kTarget = "floating_window";
}

std::shared_ptr<shell::Window> find_window_by_label(AppHandle& app, std::string_view label) {
  return app.shell().window(label);
}

FloatingWindowBuilder floating_window_builder(AppHandle& app, std::string label,
                                              std::string_view page, int width, int height, int x,
                                              int y, bool always_on_top) {
  shell::WindowOptions options;
  options.label = std::move(label);
  // The shell takes the page's path and its parameters apart.
  const auto query_at = page.find('?');
  // Without a '?' `query_at` is npos and substr takes the whole page.
  // "index.html?window=dictation" splits into "/index.html" and "window=dictation"; the '?' itself
  // is in neither part.
  const std::string_view path = page.substr(0, query_at);
  options.page = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
  options.page_query = std::string(query_at == std::string_view::npos ? std::string_view()
                                                                      : page.substr(query_at + 1));
  options.width = width;
  options.height = height;
  options.x = x;
  options.y = y;
  options.always_on_top = always_on_top;
  options.visible = false;
  options.decorations = false;
  options.transparent = true;
  options.resizable = false;
  // Clicking a card must leave the keyboard with the application in use.
  options.focus_on_show = false;
  options.skip_taskbar = true;
  // The builder keeps a plain pointer, so `app` must outlive it.
  return FloatingWindowBuilder{&app, std::move(options)};
}

// `label` is used for the error message alone; the window's own label is the one in the builder's
// options, so pass the same text to both.
Result<std::shared_ptr<shell::Window>> create_floating_window(const FloatingWindowBuilder& builder,
                                                              std::string_view label) {
  // A default-constructed builder has no application and ends here instead of dereferencing null.
  if (builder.app == nullptr)
    return fail("Failed to create floating window {}: no application", label);
  auto created = builder.app->shell().create_window(builder.options);
  if (!created)
    return fail("Failed to create floating window {}: {}", label, created.error().message);
  return std::move(*created);
}

void hide_floating_window(shell::Window& window) {
  if (auto hidden = window.hide_unmapped(); !hidden)
    log::error(kTarget, "Failed to hide window: {}", hidden.error().message);
}

} // namespace vorma::app::floating_window
