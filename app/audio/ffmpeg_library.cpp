#include "app/audio/ffmpeg_library.h"

extern "C" {
#include <libavcodec/version_major.h>
#include <libavformat/version_major.h>
#include <libavutil/version.h>
#include <libswresample/version_major.h>
}

#include <cstdarg>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "vorma-core/log.h"
#include "vorma-core/shared_library.h"

namespace vorma::app::audio {
namespace {

constexpr std::string_view kTarget = "vorma_app::audio";

// The libraries stay open for the run: the table points into them.
struct LoadedFfmpeg {
  std::vector<SharedLibrary> libraries;
  FfmpegLibrary functions;
};

// FFmpeg writes its notices ("Estimating duration from bitrate", resyncs in a
// byte window) to stderr by default; every failure that matters comes back
// to us as a return value, so its lines go to the log at debug level.
void forward_ffmpeg_line(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_WARNING || !log::level_enabled(log::Level::Debug)) return;
  // Installed only once the table is loaded.
  const auto ff = ffmpeg_library();
  if (!ff) return;
  char line[1024];
  int print_prefix = 1;
  (*ff)->av_log_format_line2(context, level, format, args, line, sizeof line, &print_prefix);
  std::string_view text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  if (!text.empty()) log::debug(kTarget, "ffmpeg: {}", text);
}

// In dependency order, each by the soname the headers were built against.
Result<LoadedFfmpeg> load_ffmpeg() {
  LoadedFfmpeg loaded;
  FfmpegLibrary& f = loaded.functions;
#define VORMA_FFMPEG_BIND(name)                                                                    \
  VORMA_ASSIGN_OR_RETURN(f.name, lib.function<decltype(::name)>(#name));
#define VORMA_FFMPEG_OPEN(stem, major, FUNCTIONS)                                                  \
  {                                                                                                \
    VORMA_ASSIGN_OR_RETURN(SharedLibrary lib,                                                      \
                           SharedLibrary::open(fmt::format(stem ".so.{}", major)));                \
    FUNCTIONS(VORMA_FFMPEG_BIND)                                                                   \
    loaded.libraries.push_back(std::move(lib));                                                    \
  }
  VORMA_FFMPEG_OPEN("libavutil", LIBAVUTIL_VERSION_MAJOR, VORMA_FFMPEG_UTIL_FUNCTIONS)
  VORMA_FFMPEG_OPEN("libswresample", LIBSWRESAMPLE_VERSION_MAJOR, VORMA_FFMPEG_RESAMPLE_FUNCTIONS)
  VORMA_FFMPEG_OPEN("libavcodec", LIBAVCODEC_VERSION_MAJOR, VORMA_FFMPEG_CODEC_FUNCTIONS)
  VORMA_FFMPEG_OPEN("libavformat", LIBAVFORMAT_VERSION_MAJOR, VORMA_FFMPEG_FORMAT_FUNCTIONS)
#undef VORMA_FFMPEG_OPEN
#undef VORMA_FFMPEG_BIND
  return loaded;
}

} // namespace

Result<const FfmpegLibrary*> ffmpeg_library() {
  // Built once, then only read; never unloaded, as FFmpeg's callbacks and
  // the open decoders point into it.
  static const Result<LoadedFfmpeg>* const loaded = [] {
    auto* result = new Result<LoadedFfmpeg>(load_ffmpeg());
    if (*result)
      (*result)->functions.av_log_set_callback(forward_ffmpeg_line);
    else
      log::warn(kTarget, "Media decoding is unavailable: {}", result->error().message);
    return result;
  }();
  VORMA_TRY(*loaded);
  return &(*loaded)->functions;
}

} // namespace vorma::app::audio
