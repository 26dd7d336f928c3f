# Loads the installed JUCE (Debian's juce-modules-source, or the one a macOS build
# names through JUCE_DIR / CMAKE_PREFIX_PATH) with its modules taken from a copy in the
# build folder, to which the patches beside this file are applied. Nothing installed
# changes. The copy is made again whenever a patch or the installed modules change.
#
# How: JUCE's config file includes JUCEModuleSupport.cmake (guarded, so once) and then
# calls juce_add_module for each installed module. Including that file first lets us wrap
# juce_add_module, so each module is added from the patched copy instead.

find_path(BV3N_JUCE_CMAKE_DIR JUCEModuleSupport.cmake
    HINTS ${JUCE_DIR}
    PATH_SUFFIXES lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/JUCE-7.0.5 lib/cmake/JUCE-7.0.5
    DOC "The folder of the installed JUCE's CMake files")
if(NOT BV3N_JUCE_CMAKE_DIR)
    message(FATAL_ERROR "JUCE 7.0.5 is not installed: install juce-modules-source (scripts/install-deps.sh)")
endif()
include("${BV3N_JUCE_CMAKE_DIR}/JUCEModuleSupport.cmake")

file(GLOB BV3N_JUCE_PATCHES "${CMAKE_CURRENT_LIST_DIR}/*.patch")
list(SORT BV3N_JUCE_PATCHES)
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BV3N_JUCE_PATCHES})
set(BV3N_PATCHED_JUCE "${CMAKE_BINARY_DIR}/juce-patched")
find_program(BV3N_PATCH_PROGRAM patch REQUIRED)

# Copies the installed modules folder and applies every patch, once per change.
function(_bv3n_patch_juce_modules installed_modules)
    set(stamp_text "${installed_modules}")
    foreach(patch_file IN LISTS BV3N_JUCE_PATCHES)
        file(SHA256 "${patch_file}" patch_hash)
        string(APPEND stamp_text "\n${patch_file} ${patch_hash}")
    endforeach()
    file(TIMESTAMP "${installed_modules}/juce_core/juce_core.h" installed_time UTC)
    string(APPEND stamp_text "\n${installed_time}\n")

    set(stamp_file "${BV3N_PATCHED_JUCE}/patches.stamp")
    if(EXISTS "${stamp_file}")
        file(READ "${stamp_file}" old_stamp)
        if(old_stamp STREQUAL stamp_text)
            return()
        endif()
    endif()

    message(STATUS "Patching a copy of JUCE's modules in ${BV3N_PATCHED_JUCE}")
    file(REMOVE_RECURSE "${BV3N_PATCHED_JUCE}")
    file(COPY "${installed_modules}" DESTINATION "${BV3N_PATCHED_JUCE}")
    foreach(patch_file IN LISTS BV3N_JUCE_PATCHES)
        # Debian's sources end their lines with CR LF, others may not: the files a patch
        # touches are given plain LF endings first, as the patches have.
        file(STRINGS "${patch_file}" targets REGEX "^\\+\\+\\+ ")
        foreach(target IN LISTS targets)
            string(REGEX REPLACE "^\\+\\+\\+ b/([^\t ]+).*$" "\\1" target "${target}")
            file(READ "${BV3N_PATCHED_JUCE}/modules/${target}" text)
            string(REPLACE "\r\n" "\n" text "${text}")
            file(WRITE "${BV3N_PATCHED_JUCE}/modules/${target}" "${text}")
        endforeach()
        execute_process(
            COMMAND "${BV3N_PATCH_PROGRAM}" -p1 --batch --forward --no-backup-if-mismatch -i "${patch_file}"
            WORKING_DIRECTORY "${BV3N_PATCHED_JUCE}/modules"
            RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT status EQUAL 0)
            file(REMOVE_RECURSE "${BV3N_PATCHED_JUCE}")
            message(FATAL_ERROR "${patch_file} does not apply to ${installed_modules}:\n${output}")
        endif()
    endforeach()
    file(WRITE "${stamp_file}" "${stamp_text}")
endfunction()

function(juce_add_module module_path)
    get_filename_component(module_name "${module_path}" NAME)
    get_filename_component(installed_modules "${module_path}" DIRECTORY)
    get_property(patched_from GLOBAL PROPERTY BV3N_PATCHED_JUCE_FROM)
    if(NOT installed_modules STREQUAL patched_from)
        _bv3n_patch_juce_modules("${installed_modules}")
        set_property(GLOBAL PROPERTY BV3N_PATCHED_JUCE_FROM "${installed_modules}")
    endif()
    _juce_add_module("${BV3N_PATCHED_JUCE}/modules/${module_name}" ${ARGN})
endfunction()

find_package(JUCE 7.0.5 CONFIG REQUIRED HINTS "${BV3N_JUCE_CMAKE_DIR}")
set(JUCE_MODULES_DIR "${BV3N_PATCHED_JUCE}/modules" CACHE INTERNAL "The path to JUCE modules")
