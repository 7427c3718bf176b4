# Sources compiled again under AddressSanitizer and UBSan, for the checks of
# the plain build tree that need the sanitizers (CI builds only that tree).
set(VORMA_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
  -fno-omit-frame-pointer)

# A target's sources as absolute paths.
function(vorma_absolute_sources target out)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(result)
  foreach(src ${srcs})
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY "${dir}")
    list(APPEND result "${src}")
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# What copies of the targets after `out_defs` link to and are compiled with:
# their libraries, the copied targets themselves left out, and their
# definitions.
function(vorma_copied_usage out_libs out_defs)
  set(libs)
  set(defs)
  foreach(target ${ARGN})
    get_target_property(its_libs ${target} LINK_LIBRARIES)
    if(its_libs)
      list(APPEND libs ${its_libs})
    endif()
    get_target_property(its_defs ${target} COMPILE_DEFINITIONS)
    if(its_defs)
      list(APPEND defs ${its_defs})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES libs)
  list(REMOVE_ITEM libs ${ARGN})
  set(${out_libs} ${libs} PARENT_SCOPE)
  set(${out_defs} ${defs} PARENT_SCOPE)
endfunction()
