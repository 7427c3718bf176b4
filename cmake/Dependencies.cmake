# Libraries from Debian's packages, installed by scripts/setup.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Boost 1.81 EXACT REQUIRED)
# Time zones from the system's tzdata (libstdc++ 12 has no time-zone database).
find_package(date REQUIRED)

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3>=3.40)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
# Ed25519, X25519, SHA-256 and HMAC: the update installers' minisign check and the
# sync formats.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
# The QR code of a phone's pairing invitation.
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
# libcrypto: SHA-256 of model packs and of the embedded scripts.
find_package(OpenSSL REQUIRED)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
# Media: MP3 encoding (LAME has no .pc file) and decoding of stored audio.
find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
find_path(MP3LAME_INCLUDE_DIR lame/lame.h REQUIRED)
add_library(mp3lame UNKNOWN IMPORTED GLOBAL)
set_target_properties(mp3lame PROPERTIES
  IMPORTED_LOCATION "${MP3LAME_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${MP3LAME_INCLUDE_DIR}")
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
pkg_check_modules(WEBRTC_APM REQUIRED IMPORTED_TARGET webrtc-audio-processing)
# Screen grabs (RandR outputs as monitors) and text recognition in them.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(XRANDR REQUIRED IMPORTED_TARGET xrandr)
# Synthetic key presses: the paste, and the tests of global shortcuts.
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)
# The clipboard's owner changes, and the process behind a window.
pkg_check_modules(XFIXES REQUIRED IMPORTED_TARGET xfixes)
pkg_check_modules(XRES REQUIRED IMPORTED_TARGET xres)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
# FFmpeg and Tesseract are opened on first use (app/audio/ffmpeg_library.h,
# platform/screen/tesseract_recognizer.cpp), not linked: with what they pull
# in they are some seventy shared objects that every start would map and
# resolve. Code builds against their headers alone.
foreach(package FFMPEG TESSERACT)
  add_library(vorma_headers_${package} INTERFACE IMPORTED GLOBAL)
  set_target_properties(vorma_headers_${package} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${${package}_INCLUDE_DIRS}"
    INTERFACE_COMPILE_OPTIONS "${${package}_CFLAGS_OTHER}")
endforeach()
# Screenshots: PNG files, and the image formats a paste may carry.
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(GIFLIB REQUIRED IMPORTED_TARGET libgif)
# PDF export: glyph metrics and character maps of the embedded fonts, Markdown
# parsing (CommonMark only), and compression of the file's streams.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(CMARK_GFM REQUIRED IMPORTED_TARGET libcmark-gfm)
find_package(ZLIB REQUIRED)
# Characters the embedded faces lack: installed faces found through fontconfig,
# shaped with HarfBuzz, subset with hb-subset, put in reading order by FriBidi.
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz harfbuzz-subset)
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
find_file(NOTO_SANS_REGULAR_TTF NotoSans-Regular.ttf PATHS /usr/share/fonts/truetype/noto
  NO_DEFAULT_PATH REQUIRED)
find_file(NOTO_SANS_BOLD_TTF NotoSans-Bold.ttf PATHS /usr/share/fonts/truetype/noto
  NO_DEFAULT_PATH REQUIRED)

# ONNX Runtime, unpacked by scripts/setup into third_party/onnxruntime.
set(ORT_ROOT "${PROJECT_SOURCE_DIR}/third_party/onnxruntime")
if(NOT EXISTS "${ORT_ROOT}/lib/libonnxruntime.so.1")
  message(FATAL_ERROR "ONNX Runtime not found in ${ORT_ROOT}: run scripts/setup")
endif()
add_library(onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime PROPERTIES
  IMPORTED_LOCATION "${ORT_ROOT}/lib/libonnxruntime.so.1"
  IMPORTED_SONAME "libonnxruntime.so.1"
  INTERFACE_INCLUDE_DIRECTORIES "${ORT_ROOT}/include")
# Binaries find the runtime through their RUNPATH.
set(CMAKE_BUILD_RPATH "${ORT_ROOT}/lib")
set(CMAKE_INSTALL_RPATH "$ORIGIN/../lib")
