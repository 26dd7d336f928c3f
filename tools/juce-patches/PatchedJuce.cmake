# Loads the installed JUCE (Debian's juce-modules-source, or the one named through
# JUCE_DIR / CMAKE_PREFIX_PATH) with its own modules taken from a copy in the build folder
# (juce-patched/modules), to which the patches beside this file are applied. Nothing
# installed changes.
#
# When the copy is remade: every configure compares juce-patched/patches.stamp with a
# digest of the installed modules folder's path, the path and content of every file in
# it, the name and content of every patch here, and this file's content; the copy is
# remade when they differ. The next build configures again by itself when a patch is
# added, removed or edited, or when a file or folder of the installed modules gets a
# newer time (all of them are configure dependencies).
#
# How: a remade copy is made whole in a staging folder, the patches applied strictly (no
# fuzz, no offset), so a patch that does not apply exactly stops the configure, naming
# it, and the copy in place stays as it was. Then only the files whose text differs
# from the copy in place are moved over, each with the time of the remake, so the build
# compiles again what was built from them and nothing else; files gone are removed.
#
# The redirect relies on what JUCE 7's CMake files do:
# - JUCEModuleSupport.cmake is include-guarded. It is included first from the folder
#   find_package then loads the config from, so the config's own include of it does
#   nothing and cannot redefine juce_add_module over the wrapper below.
# - CMake keeps a command's previous definition as _juce_add_module when juce_add_module
#   is defined again (one level only: nothing else may wrap it).
# - JUCE's config adds each of its own modules with juce_add_module while find_package
#   runs, all from one modules folder. Only those calls are redirected; a module added
#   with juce_add_module later (one of ours) stays where it is.

# The config folder of the JUCE that find_package loads: JUCE_DIR when set (find_package
# takes it first too), else the usual places. Searched anew at every configure, so
# another -DJUCE_DIR takes effect in a build folder configured before.
unset(BV3N_JUCE_CMAKE_DIR CACHE)
unset(_bv3n_juce_cmake_dir)
find_path(_bv3n_juce_cmake_dir JUCEModuleSupport.cmake
    HINTS ${JUCE_DIR}
    PATH_SUFFIXES lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/JUCE-7.0.5 lib/cmake/JUCE-7.0.5
    NO_CACHE)
if(NOT _bv3n_juce_cmake_dir)
    message(FATAL_ERROR "JUCE 7.0.5 is not installed: install juce-modules-source (scripts/install-deps.sh)")
endif()
include("${_bv3n_juce_cmake_dir}/JUCEModuleSupport.cmake")

# A patch added, removed or edited configures again at the next build.
file(GLOB BV3N_JUCE_PATCHES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.patch")
list(SORT BV3N_JUCE_PATCHES)
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BV3N_JUCE_PATCHES})
set(BV3N_PATCHED_JUCE "${CMAKE_BINARY_DIR}/juce-patched")
find_program(BV3N_PATCH_PROGRAM patch REQUIRED)

# Makes the copy of the installed modules folder with every patch applied, when the
# stamp says it differs from the one in place.
function(_bv3n_patch_juce_modules installed_modules)
    # Files and folders alike: a changed file changes its own time, a file added,
    # removed or renamed its folder's.
    file(GLOB_RECURSE installed_files RELATIVE "${installed_modules}" "${installed_modules}/*")
    file(GLOB_RECURSE installed_entries LIST_DIRECTORIES true "${installed_modules}/*")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${installed_modules}" ${installed_entries})

    # A chain of digests: a growing list would cost time with the square of its length.
    file(SHA256 "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" stamp)
    string(SHA256 stamp "${stamp} ${installed_modules}")
    foreach(patch_file IN LISTS BV3N_JUCE_PATCHES)
        get_filename_component(patch_name "${patch_file}" NAME)
        file(SHA256 "${patch_file}" patch_hash)
        string(SHA256 stamp "${stamp} ${patch_name} ${patch_hash}")
    endforeach()
    foreach(relative IN LISTS installed_files)
        file(SHA256 "${installed_modules}/${relative}" file_hash)
        string(SHA256 stamp "${stamp} ${relative} ${file_hash}")
    endforeach()

    set(stamp_file "${BV3N_PATCHED_JUCE}/patches.stamp")
    if(EXISTS "${stamp_file}")
        file(READ "${stamp_file}" old_stamp)
        if(old_stamp STREQUAL stamp)
            return()
        endif()
    endif()

    message(STATUS "Patching a copy of JUCE's modules in ${BV3N_PATCHED_JUCE}")
    set(staging "${BV3N_PATCHED_JUCE}.staging")
    set(copy "${BV3N_PATCHED_JUCE}/modules")
    file(REMOVE_RECURSE "${staging}")
    # Writable whatever the installed files' permissions, so it can be patched and removed.
    file(COPY "${installed_modules}/" DESTINATION "${staging}"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

    foreach(patch_file IN LISTS BV3N_JUCE_PATCHES)
        # Debian's sources end their lines with CR LF, others may not: the files a patch
        # touches are given plain LF endings first, as the patches have.
        file(STRINGS "${patch_file}" targets REGEX "^\\+\\+\\+ ")
        foreach(target IN LISTS targets)
            string(REGEX REPLACE "^\\+\\+\\+ b/([^\t ]+).*$" "\\1" target "${target}")
            if(EXISTS "${staging}/${target}")
                file(READ "${staging}/${target}" text)
                string(REPLACE "\r\n" "\n" text "${text}")
                file(WRITE "${staging}/${target}" "${text}")
            endif()
        endforeach()
        # No fuzz: every context line must stand. patch still moves a hunk whose context
        # stands at another line than its header says, and says so ("succeeded at ...
        # (offset n lines)"): that is refused too.
        execute_process(
            COMMAND "${BV3N_PATCH_PROGRAM}" -p1 --batch --forward --fuzz=0 --no-backup-if-mismatch -i "${patch_file}"
            WORKING_DIRECTORY "${staging}"
            RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT status EQUAL 0 OR output MATCHES "succeeded at|offset|fuzz")
            file(REMOVE_RECURSE "${staging}")
            message(FATAL_ERROR "${patch_file} does not apply exactly (no fuzz, no offset) to ${installed_modules}:\n${output}")
        endif()
    endforeach()

    # Into place: what vanished goes, what differs (or is new) moves over with a fresh time.
    if(EXISTS "${copy}")
        file(GLOB_RECURSE old_entries RELATIVE "${copy}" LIST_DIRECTORIES true "${copy}/*")
        foreach(relative IN LISTS old_entries)
            if(NOT EXISTS "${staging}/${relative}")
                file(REMOVE_RECURSE "${copy}/${relative}")
            endif()
        endforeach()
    endif()
    file(GLOB_RECURSE new_files RELATIVE "${staging}" "${staging}/*")
    foreach(relative IN LISTS new_files)
        set(target "${copy}/${relative}")
        if(IS_DIRECTORY "${target}")
            file(REMOVE_RECURSE "${target}")
        elseif(EXISTS "${target}")
            file(SHA256 "${staging}/${relative}" new_hash)
            file(SHA256 "${target}" old_hash)
            if(new_hash STREQUAL old_hash)
                continue()
            endif()
        endif()
        get_filename_component(folder "${target}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(RENAME "${staging}/${relative}" "${target}")
        file(TOUCH "${target}")
    endforeach()
    file(REMOVE_RECURSE "${staging}")
    file(WRITE "${stamp_file}" "${stamp}")
endfunction()

function(juce_add_module module_path)
    get_property(loading GLOBAL PROPERTY _BV3N_LOADING_JUCE)
    if(NOT loading)
        _juce_add_module("${module_path}" ${ARGN})
        return()
    endif()

    get_filename_component(module_name "${module_path}" NAME)
    get_filename_component(installed_modules "${module_path}" DIRECTORY)
    get_property(patched_from GLOBAL PROPERTY BV3N_PATCHED_JUCE_FROM)
    if(NOT patched_from)
        _bv3n_patch_juce_modules("${installed_modules}")
        set_property(GLOBAL PROPERTY BV3N_PATCHED_JUCE_FROM "${installed_modules}")
    elseif(NOT installed_modules STREQUAL patched_from)
        message(FATAL_ERROR "JUCE's config adds modules from ${patched_from} and ${installed_modules}; the patched copy is made of one folder")
    endif()
    _juce_add_module("${BV3N_PATCHED_JUCE}/modules/${module_name}" ${ARGN})
endfunction()

set_property(GLOBAL PROPERTY _BV3N_LOADING_JUCE TRUE)
find_package(JUCE 7.0.5 CONFIG REQUIRED HINTS "${_bv3n_juce_cmake_dir}")
set_property(GLOBAL PROPERTY _BV3N_LOADING_JUCE FALSE)

get_property(_bv3n_patched_from GLOBAL PROPERTY BV3N_PATCHED_JUCE_FROM)
if(NOT _bv3n_patched_from)
    message(FATAL_ERROR "JUCE's config (${JUCE_DIR}) did not add its modules through the juce_add_module of "
        "${_bv3n_juce_cmake_dir}, so they cannot be patched: point JUCE_DIR at one JUCE's config folder")
endif()
set(JUCE_MODULES_DIR "${BV3N_PATCHED_JUCE}/modules" CACHE INTERNAL "The path to JUCE modules")
