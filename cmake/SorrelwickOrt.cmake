# ONNX Runtime: the plug-in loads the library at run time and never links it, but the binding is
# compiled against the official C API header. scripts/provision-ort.sh fetches both into a cache folder
# outside the repository and prints their paths.
#
#   SW_ORT_INCLUDE_DIR  folder holding onnxruntime_c_api.h (required)
#   SW_ORT_LIBRARY      libonnxruntime.so.1 the unit tests load on Linux (required when tests are built;
#                       SORRELWICK_ORT_LIBRARY in the environment of a test run takes precedence), and
#                       the runtime every plug-in bundle and the Standalone app carry (a Mac build names
#                       the dylib here, which goes into each bundle's Frameworks folder)

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_sw_ort_cache "$ENV{XDG_CACHE_HOME}/sorrelwick/ort")
else()
    set(_sw_ort_cache "$ENV{HOME}/.cache/sorrelwick/ort")
endif()

find_path(SW_ORT_INCLUDE_DIR onnxruntime_c_api.h
    HINTS "${_sw_ort_cache}/onnxruntime-dev/usr/include/onnxruntime"
    DOC "Folder holding the ONNX Runtime C API header onnxruntime_c_api.h"
    NO_DEFAULT_PATH)
if(NOT SW_ORT_INCLUDE_DIR)
    message(FATAL_ERROR
        "The ONNX Runtime C API header (onnxruntime_c_api.h) was not found. "
        "Run scripts/provision-ort.sh and pass the folder it prints as -DSW_ORT_INCLUDE_DIR=<folder>.")
endif()

set(_sw_ort_library_hint "${_sw_ort_cache}/onnxruntime-1.24.3/libonnxruntime.so.1")
if(DEFINED ENV{SORRELWICK_ORT_LIBRARY} AND NOT "$ENV{SORRELWICK_ORT_LIBRARY}" STREQUAL "")
    set(_sw_ort_library_hint "$ENV{SORRELWICK_ORT_LIBRARY}")
endif()
if(NOT SW_ORT_LIBRARY AND EXISTS "${_sw_ort_library_hint}")
    set(SW_ORT_LIBRARY "${_sw_ort_library_hint}" CACHE FILEPATH
        "ONNX Runtime library the unit tests load and the bundles carry" FORCE)
endif()

if(SW_BUILD_TESTS)
    if(NOT SW_ORT_LIBRARY OR NOT EXISTS "${SW_ORT_LIBRARY}")
        message(FATAL_ERROR
            "The ONNX Runtime library for the unit tests was not found. "
            "Run scripts/provision-ort.sh and pass the file it prints as -DSW_ORT_LIBRARY=<file> "
            "(or export SORRELWICK_ORT_LIBRARY=<file> before configuring).")
    endif()
endif()

# The plug-in target is made after this file may be read (it can be included right after project()),
# so the header folder is attached once the top directory has been processed.
function(_sw_ort_attach)
    if(NOT TARGET Sorrelwick)
        message(FATAL_ERROR "SorrelwickOrt.cmake: the Sorrelwick target does not exist")
    endif()
    target_include_directories(Sorrelwick SYSTEM PUBLIC "${SW_ORT_INCLUDE_DIR}")
    target_link_libraries(Sorrelwick PUBLIC ${CMAKE_DL_LIBS})
    _sw_ort_bundle()
endfunction()

# The runtime travels inside what the build makes, so SEPARATE works in a host started without any
# setting: on Linux as libonnxruntime.so.1 beside the shared object holding the plug-in's code (inside
# the LV2 bundle, in the VST3 bundle's architecture folder, beside the Standalone program), where the
# binding looks first; on a Mac in each bundle's Frameworks folder. Its licence text goes with it.
function(_sw_ort_bundle)
    if(NOT SW_ORT_LIBRARY OR NOT EXISTS "${SW_ORT_LIBRARY}")
        message(WARNING "SW_ORT_LIBRARY is not set: the plug-ins and the Standalone app are built without "
                        "ONNX Runtime inside, so SEPARATE needs SORRELWICK_ORT_LIBRARY when they run.")
        return()
    endif()
    # Debian's licence file of the runtime's sources, unpacked with the header by provision-ort.sh.
    find_file(SW_ORT_LICENSE copyright
        HINTS "${SW_ORT_INCLUDE_DIR}/../../share/doc/libonnxruntime-dev"
        DOC "Licence text of ONNX Runtime, copied beside the runtime in every bundle"
        NO_DEFAULT_PATH)
    if(APPLE)
        get_filename_component(library_name "${SW_ORT_LIBRARY}" NAME)
    else()
        set(library_name libonnxruntime.so.1)
    endif()
    foreach(format IN ITEMS LV2 VST3 AU Standalone)
        set(target Sorrelwick_${format})
        if(NOT TARGET ${target})
            continue()
        endif()
        if(APPLE)
            set(into "$<TARGET_BUNDLE_CONTENT_DIR:${target}>/Frameworks")
        else()
            set(into "$<TARGET_FILE_DIR:${target}>")
        endif()
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${into}"
            COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${SW_ORT_LIBRARY}" "${into}/${library_name}"
            VERBATIM)
        if(SW_ORT_LICENSE)
            add_custom_command(TARGET ${target} POST_BUILD
                COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${SW_ORT_LICENSE}"
                        "${into}/onnxruntime-LICENSE.txt"
                VERBATIM)
        endif()
    endforeach()
endfunction()

if(TARGET Sorrelwick)
    _sw_ort_attach()
else()
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _sw_ort_attach)
endif()
