# Embeds the built front end (frontend/dist) into the program: the target
# `vorma_assets` defines vorma::shell::embedded_assets() over every file of the
# build, each stored brotli-compressed in .rodata.
#
#   include(EmbedAssets)
#   target_link_libraries(vorma PRIVATE vorma_assets)
#
# The host tool `vorma_embed_assets` is built first and reruns whenever a file
# of frontend/dist changes; a changed set of files reconfigures by itself.
set(VORMA_FRONTEND_DIST "${PROJECT_SOURCE_DIR}/frontend/dist")
set(VORMA_ASSETS_OUT "${PROJECT_BINARY_DIR}/generated/assets")

if(NOT EXISTS "${VORMA_FRONTEND_DIST}/index.html")
  message(FATAL_ERROR
    "The front end is not built: ${VORMA_FRONTEND_DIST}/index.html is missing.\n"
    "Run `npm run build` in ${PROJECT_SOURCE_DIR}/frontend (scripts/build does this), "
    "then configure again.")
endif()

file(GLOB_RECURSE VORMA_FRONTEND_FILES CONFIGURE_DEPENDS "${VORMA_FRONTEND_DIST}/*")

# The scripts' hash sources (SHA-256 from libcrypto) are computed at build
# time, by the embed tool.
add_library(vorma_embed_hashes STATIC "${PROJECT_SOURCE_DIR}/platform/shell/embed/script_hashes.cpp")
target_include_directories(vorma_embed_hashes PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(vorma_embed_hashes PRIVATE OpenSSL::Crypto vorma_core)
if(TARGET vorma_platform_tests)
  target_link_libraries(vorma_platform_tests PRIVATE vorma_embed_hashes)
endif()

add_executable(vorma_embed_assets "${PROJECT_SOURCE_DIR}/platform/shell/embed/embed_assets.cpp")
target_link_libraries(vorma_embed_assets PRIVATE PkgConfig::BROTLI vorma_embed_hashes)

# The stamp is the rule's output; the sources are byproducts the tool rewrites
# only when their text changes, so an unchanged front end recompiles nothing.
add_custom_command(
  OUTPUT "${VORMA_ASSETS_OUT}/embed.stamp"
  BYPRODUCTS "${VORMA_ASSETS_OUT}/assets_blob.s" "${VORMA_ASSETS_OUT}/assets_table.cpp"
  COMMAND vorma_embed_assets "${VORMA_FRONTEND_DIST}" "${VORMA_ASSETS_OUT}"
  COMMAND "${CMAKE_COMMAND}" -E touch "${VORMA_ASSETS_OUT}/embed.stamp"
  DEPENDS vorma_embed_assets ${VORMA_FRONTEND_FILES}
  COMMENT "Embedding the front end (frontend/dist)"
  VERBATIM)

add_library(vorma_assets STATIC
  "${VORMA_ASSETS_OUT}/assets_blob.s"
  "${VORMA_ASSETS_OUT}/assets_table.cpp"
  "${VORMA_ASSETS_OUT}/embed.stamp")
set_source_files_properties("${VORMA_ASSETS_OUT}/embed.stamp" PROPERTIES HEADER_FILE_ONLY TRUE)
target_link_libraries(vorma_assets PUBLIC vorma_platform)
