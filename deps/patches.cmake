# Our changes to the pinned third-party C sources, applied when the
# dependency build is configured. Each deps/patches/*.patch is a unified diff
# whose paths name files under node_modules (a/<path> and b/<path>, applied
# with patch -p1; text before the first file header explains the change).
# Every npm package a patch touches is copied whole into
# <build>/patched/node_modules/ and all patches are applied there, in name
# order; node_modules itself is never changed. holvek_source_dir() then tells
# the build which folder to compile a package's sources from.

file(GLOB HOLVEK_PATCHES ${CMAKE_CURRENT_LIST_DIR}/patches/*.patch)
list(SORT HOLVEK_PATCHES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HOLVEK_PATCHES})
set(HOLVEK_PATCHED_DIR ${CMAKE_BINARY_DIR}/patched/node_modules)

# The npm package (its folder under node_modules, "@scope/name" or "name")
# that holds the file or folder `rel`.
function(holvek_package_of out rel)
  if(rel MATCHES "^(@[^/]+/[^/]+|[^/@][^/]*)")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    message(FATAL_ERROR "not a path under node_modules: ${rel}")
  endif()
endfunction()

# The packages the patches touch, each copied afresh, then every patch applied.
set(HOLVEK_PATCHED_PACKAGES "")
foreach(patch_file ${HOLVEK_PATCHES})
  file(STRINGS ${patch_file} headers REGEX "^\\+\\+\\+ ")
  if(NOT headers)
    message(FATAL_ERROR "${patch_file} changes no file")
  endif()
  foreach(header ${headers})
    string(REGEX REPLACE "^\\+\\+\\+ b/([^\t]+).*$" "\\1" rel "${header}")
    holvek_package_of(package "${rel}")
    list(APPEND HOLVEK_PATCHED_PACKAGES ${package})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES HOLVEK_PATCHED_PACKAGES)

file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/patched)
if(HOLVEK_PATCHES)
  find_program(HOLVEK_PATCH_PROGRAM patch REQUIRED)
endif()
foreach(package ${HOLVEK_PATCHED_PACKAGES})
  get_filename_component(parent ${HOLVEK_PATCHED_DIR}/${package} DIRECTORY)
  file(COPY ${HOLVEK_NPM_DIR}/${package} DESTINATION ${parent})
endforeach()
foreach(patch_file ${HOLVEK_PATCHES})
  execute_process(
    COMMAND ${HOLVEK_PATCH_PROGRAM} -p1 --batch --forward --fuzz=0 --no-backup-if-mismatch
            -d ${HOLVEK_PATCHED_DIR} -i ${patch_file}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${patch_file} does not apply to the pinned sources:\n${output}")
  endif()
endforeach()

# Sets `out` to the folder to compile `rel` (a folder under node_modules)
# from: its patched copy when a patch touches its package, else node_modules.
function(holvek_source_dir out rel)
  holvek_package_of(package "${rel}")
  if(package IN_LIST HOLVEK_PATCHED_PACKAGES)
    set(${out} ${HOLVEK_PATCHED_DIR}/${rel} PARENT_SCOPE)
  else()
    set(${out} ${HOLVEK_NPM_DIR}/${rel} PARENT_SCOPE)
  endif()
endfunction()
