# The build's patched copy of the framework, against a small fake install: a config file
# that includes its guarded module support and adds its modules from absolute paths, as
# Debian's does, with a header in CR LF lines. A small project takes the fake framework
# through tools/juce-patches/PatchedJuce.cmake (a copy of it beside this test's patches)
# and prints text compiled into the module objects, so a stale object shows in its output.
#
# cmake -DPATCHED_JUCE=<PatchedJuce.cmake> -DWORK=<scratch folder> -DGENERATOR=<generator>
#       [-DMAKE_PROGRAM=<program>] [-DCXX_COMPILER=<compiler>] -P PatchedJuceCopyTest.cmake
cmake_minimum_required(VERSION 3.22)

foreach(required PATCHED_JUCE WORK GENERATOR)
    if(NOT ${required})
        message(FATAL_ERROR "${required} is not set")
    endif()
endforeach()

set(installs "${WORK}/installs")
set(first "${installs}/first")
set(second "${installs}/second")
set(patches "${WORK}/patches")
set(project "${WORK}/project")
set(own "${WORK}/own/bv3n_fixture_own")
set(build "${WORK}/build")

# A scratch folder left read-only by an earlier run is made writable before it goes.
if(EXISTS "${WORK}")
    execute_process(COMMAND chmod -R u+w "${WORK}")
    file(REMOVE_RECURSE "${WORK}")
endif()

# --- the fake installed framework -------------------------------------------------------
set(header_text [[
// A module of the fake installed framework.
#pragma once

namespace juce
{
inline const char* greeting() { return "installed"; }
inline int one() { return 1; }
inline int two() { return 2; }
inline int three() { return 3; }
inline int four() { return 4; }
inline int five() { return 5; }
inline int six() { return 6; }
inline int seven() { return 7; }
inline int eight() { return 8; }
} // namespace juce
]])
string(REPLACE "\n" "\r\n" header_text "${header_text}")

function(write_install root origin)
    file(WRITE "${root}/modules/juce_core/juce_core.h" "${header_text}")
    file(WRITE "${root}/modules/juce_core/juce_core.cpp" "#include \"juce_core.h\"
const char* juce_core_greeting() { return juce::greeting(); }
const char* juce_core_origin() { return \"${origin}\"; }
")
    file(WRITE "${root}/modules/juce_events/juce_events.cpp" "int juce_events_value() { return 1; }\n")

    set(config "${root}/lib/cmake/JUCE-7.0.5")
    file(WRITE "${config}/JUCEConfigVersion.cmake" [[
set(PACKAGE_VERSION 7.0.5)
set(PACKAGE_VERSION_COMPATIBLE TRUE)
if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
endif()
]])
    # Like JUCE's helper targets, a target of its own: a second module support file
    # loaded beside this one fails on it.
    file(WRITE "${config}/JUCEModuleSupport.cmake" [[
include_guard(GLOBAL)
add_library(juce_recommended_config_flags INTERFACE)
function(juce_add_module module_path)
    cmake_parse_arguments(arg "" "ALIAS_NAMESPACE" "" ${ARGN})
    get_filename_component(name "${module_path}" NAME)
    get_filename_component(parent "${module_path}" DIRECTORY)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${parent}")
    target_sources(${name} INTERFACE "${module_path}/${name}.cpp")
    set_target_properties(${name} PROPERTIES INTERFACE_JUCE_MODULE_PATH "${parent}")
    if(arg_ALIAS_NAMESPACE)
        add_library(${arg_ALIAS_NAMESPACE}::${name} ALIAS ${name})
    endif()
endfunction()
]])
    file(WRITE "${config}/JUCEConfig.cmake" "
set(JUCE_MODULES_DIR \"${root}/modules\" CACHE INTERNAL \"\")
include(\"${config}/JUCEModuleSupport.cmake\")
foreach(module juce_core juce_events)
    juce_add_module(\"${root}/modules/\${module}\" ALIAS_NAMESPACE juce)
endforeach()
")
endfunction()

write_install("${first}" "first")
write_install("${second}" "second")
# A user's own install, read-only.
execute_process(COMMAND chmod -R a-w "${first}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot make ${first} read-only")
endif()

# A module of the project's own, added with juce_add_module after the framework.
file(WRITE "${own}/bv3n_fixture_own.cpp" "const char* own_text() { return \"own\"; }\n")

# --- patches: one that applies exactly, one that fits only with fuzz, one only at an offset
file(WRITE "${patches}/greeting.patch" [[
--- a/juce_core/juce_core.h
+++ b/juce_core/juce_core.h
@@ -3,7 +3,7 @@
 
 namespace juce
 {
-inline const char* greeting() { return "installed"; }
+inline const char* greeting() { return "patched"; }
 inline int one() { return 1; }
 inline int two() { return 2; }
 inline int three() { return 3; }
]])
set(fuzzy_patch [[
--- a/juce_core/juce_core.h
+++ b/juce_core/juce_core.h
@@ -7,7 +7,7 @@
 inline int foreign_a() { return 0; }
 inline int foreign_b() { return 0; }
 inline int three() { return 3; }
-inline int four() { return 4; }
+inline int four() { return 44; }
 inline int five() { return 5; }
 inline int foreign_c() { return 0; }
 inline int foreign_d() { return 0; }
]])
set(offset_patch [[
--- a/juce_core/juce_core.h
+++ b/juce_core/juce_core.h
@@ -4,7 +4,7 @@
 inline int three() { return 3; }
 inline int four() { return 4; }
 inline int five() { return 5; }
-inline int six() { return 6; }
+inline int six() { return 66; }
 inline int seven() { return 7; }
 inline int eight() { return 8; }
 } // namespace juce
]])
configure_file("${PATCHED_JUCE}" "${patches}/PatchedJuce.cmake" COPYONLY)

# --- the project --------------------------------------------------------------------------
file(WRITE "${project}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.22)
project(PatchedJuceFixture LANGUAGES CXX)
include(\"${patches}/PatchedJuce.cmake\")
juce_add_module(\"${own}\")
add_executable(fixture main.cpp)
target_link_libraries(fixture PRIVATE juce::juce_core juce::juce_events bv3n_fixture_own)
")
file(WRITE "${project}/main.cpp" [[
#include <cstdio>
const char* juce_core_greeting();
const char* juce_core_origin();
const char* own_text();
int juce_events_value();
int main() { std::printf ("%s %s %s %d\n", juce_core_greeting(), juce_core_origin(), own_text(), juce_events_value()); }
]])

# --- steps ---------------------------------------------------------------------------------
function(configure_project install expect)
    set(arguments -S "${project}" -B "${build}" -G "${GENERATOR}" "-DJUCE_DIR=${install}/lib/cmake/JUCE-7.0.5")
    if(MAKE_PROGRAM)
        list(APPEND arguments "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
    endif()
    if(CXX_COMPILER)
        list(APPEND arguments "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" ${arguments} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(configure_output "${output}" PARENT_SCOPE)
    if(expect STREQUAL "works" AND NOT status EQUAL 0)
        message(FATAL_ERROR "configure with ${install} failed:\n${output}")
    elseif(expect STREQUAL "fails" AND status EQUAL 0)
        message(FATAL_ERROR "configure with ${install} passed:\n${output}")
    endif()
endfunction()

# Builds without configuring by hand, and runs the program.
function(build_and_expect what expected)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what}: the build failed:\n${output}")
    endif()
    file(GLOB_RECURSE program LIST_DIRECTORIES false "${build}/fixture" "${build}/fixture.exe")
    execute_process(COMMAND ${program} OUTPUT_VARIABLE printed OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT printed STREQUAL expected)
        message(FATAL_ERROR "${what}: the program printed '${printed}', not '${expected}'")
    endif()
    message(STATUS "${what}: ${printed}")
endfunction()

function(modify_install file text)
    execute_process(COMMAND chmod u+w "${file}")
    file(WRITE "${file}" "${text}")
    execute_process(COMMAND chmod a-w "${file}")
endfunction()

set(copy "${build}/juce-patched/modules")

configure_project("${first}" works)
build_and_expect("read-only install, own module beside" "patched first own 1")
execute_process(COMMAND find "${build}/juce-patched" ! -perm -u+w OUTPUT_VARIABLE not_writable)
if(not_writable)
    message(FATAL_ERROR "the copy of a read-only install is not writable:\n${not_writable}")
endif()

# An installed file changes: the next build configures and compiles it.
file(READ "${first}/modules/juce_core/juce_core.cpp" core_source)
string(REPLACE "\"first\"" "\"first, changed\"" core_source "${core_source}")
modify_install("${first}/modules/juce_core/juce_core.cpp" "${core_source}")
build_and_expect("installed source changed" "patched first, changed own 1")

# An installed file appears, then goes: the copy follows.
execute_process(COMMAND chmod u+w "${first}/modules/juce_core")
file(WRITE "${first}/modules/juce_core/juce_added.h" "#pragma once\n")
build_and_expect("installed file added" "patched first, changed own 1")
if(NOT EXISTS "${copy}/juce_core/juce_added.h")
    message(FATAL_ERROR "a file added to the install did not reach the copy")
endif()
file(REMOVE "${first}/modules/juce_core/juce_added.h")
execute_process(COMMAND chmod a-w "${first}/modules/juce_core")
build_and_expect("installed file removed" "patched first, changed own 1")
if(EXISTS "${copy}/juce_core/juce_added.h")
    message(FATAL_ERROR "a file removed from the install stayed in the copy")
endif()

# A patch goes: what was built from the patched text is built again, and nothing else.
file(GLOB_RECURSE events_object "${build}/*juce_events.cpp.o")
list(LENGTH events_object found)
if(NOT found EQUAL 1)
    message(FATAL_ERROR "no single object of juce_events.cpp: '${events_object}'")
endif()
file(TIMESTAMP "${events_object}" events_object_before "%s")
file(TIMESTAMP "${copy}/juce_events/juce_events.cpp" events_source_before "%s")
file(REMOVE "${patches}/greeting.patch")
execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1.1)
build_and_expect("patch removed" "installed first, changed own 1")
file(TIMESTAMP "${events_object}" events_object_after "%s")
file(TIMESTAMP "${copy}/juce_events/juce_events.cpp" events_source_after "%s")
if(NOT events_object_after STREQUAL events_object_before OR NOT events_source_after STREQUAL events_source_before)
    message(FATAL_ERROR "an object of an unchanged module file was built again")
endif()

# A patch that fits only with fuzz or at another line stops the configure, naming it;
# the copy in place stays and the next build with it works.
foreach(case fuzzy offset)
    file(WRITE "${patches}/${case}.patch" "${${case}_patch}")
    configure_project("${first}" fails)
    if(NOT configure_output MATCHES "${case}\\.patch")
        message(FATAL_ERROR "the refusal does not name ${case}.patch:\n${configure_output}")
    endif()
    file(REMOVE "${patches}/${case}.patch")
    build_and_expect("after the refused ${case} patch" "installed first, changed own 1")
endforeach()

# The same build folder takes another install.
configure_project("${second}" works)
build_and_expect("another JUCE_DIR" "installed second own 1")

execute_process(COMMAND chmod -R u+w "${WORK}")
file(REMOVE_RECURSE "${WORK}")
