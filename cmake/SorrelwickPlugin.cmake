# The plug-in target and every JUCE setting live here, in one place.
#
# juce_add_plugin makes the static library "Sorrelwick" (JUCE's shared code target) that holds all of
# JUCE and all of the plug-in's own code; the format targets, the tests and the benchmarks link it, so
# JUCE is compiled once.

if(APPLE)
    set(SW_FORMATS AU VST3 Standalone)
else()
    set(SW_FORMATS LV2 VST3 Standalone)
endif()

# Hosts store these identifiers in their projects: never change them.
set(SW_LV2_URI "https://osmarind.com/plugins/sorrelwick")

juce_add_plugin(Sorrelwick
    COMPANY_NAME "Osmarind"
    COMPANY_WEBSITE "https://osmarind.com"
    PRODUCT_NAME "Sorrelwick"
    BUNDLE_ID "com.osmarind.sorrelwick"
    PLUGIN_MANUFACTURER_CODE Osmr
    PLUGIN_CODE Swck
    FORMATS ${SW_FORMATS}
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    AU_MAIN_TYPE kAudioUnitType_MusicDevice
    AU_EXPORT_PREFIX Sorrelwick
    VST3_CATEGORIES Instrument Synth
    LV2URI "${SW_LV2_URI}"
    COPY_PLUGIN_AFTER_BUILD FALSE)

file(GLOB_RECURSE SW_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/src/*.cpp"
    "${PROJECT_SOURCE_DIR}/src/*.h")
target_sources(Sorrelwick PRIVATE ${SW_SOURCES})
target_include_directories(Sorrelwick PUBLIC "${PROJECT_SOURCE_DIR}/src")

include(cmake/SorrelwickResources.cmake)

# Warnings for our own files only: JUCE's module sources, compiled in the same target, are silenced
# below (a source with options of its own would also leave its unity batch, so ours carry none).
set(SW_WARNINGS -Wall -Wextra -Wno-unused-parameter)
target_compile_options(Sorrelwick PRIVATE ${SW_WARNINGS})

# ThreadSanitizer on the sources (own and JUCE's module files) whose paths match SW_TSAN_SOURCES (see
# the top CMakeLists.txt); the rest keep the flags of a plain build.
function(sw_tsan_sources)
    if(SW_TSAN_SOURCES STREQUAL "")
        return()
    endif()
    foreach(source IN LISTS ARGN)
        if(source MATCHES "\\.cpp$" AND source MATCHES "${SW_TSAN_SOURCES}")
            get_source_file_property(options "${source}" COMPILE_OPTIONS)
            if(NOT options)
                set(options "")
            endif()
            list(APPEND options -fsanitize=thread)
            set_source_files_properties("${source}" PROPERTIES COMPILE_OPTIONS "${options}")
        endif()
    endforeach()
endfunction()
# JUCE's module sources set up their own configuration before including their headers: they take no
# precompiled header and no unity batch, and their warnings are JUCE's business.
file(GLOB SW_JUCE_MODULE_SOURCES "${JUCE_MODULES_DIR}/juce_*/juce_*.cpp" "${JUCE_MODULES_DIR}/juce_*/juce_*.c")
set_source_files_properties(${SW_JUCE_MODULE_SOURCES} PROPERTIES
    SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON COMPILE_OPTIONS -w)
sw_tsan_sources(${SW_SOURCES} ${SW_JUCE_MODULE_SOURCES})
# JUCE's GIF reader reads two bytes before its buffer as it starts a picture (juce_GIFLoader.cpp, the
# first code it reads): with a display present, X11 decodes the dragging-hand cursor with it whenever a
# component shows that cursor. UBSan lets a report be suppressed by name (tests/ubsan-suppressions.txt,
# read through UBSAN_OPTIONS) only from a check that may continue, so the bounds check of JUCE's graphics
# module continues; halt_on_error=1 (scripts/test.sh) still stops at every report not suppressed.
if(SW_SANITIZE)
    set_property(SOURCE "${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp" APPEND PROPERTY
        COMPILE_OPTIONS -fsanitize-recover=bounds)
endif()

target_compile_definitions(Sorrelwick
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        SW_LV2_URI="${SW_LV2_URI}")

target_link_libraries(Sorrelwick
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_formats
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags)

# Debian's JUCE package builds its codecs against the system FLAC and Ogg Vorbis but does not link them,
# and a Debian patch defines a default LV2 URI before the generated one is read. An upstream JUCE (as
# on a Mac) needs neither mend.
set(SW_DEBIAN_JUCE OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND JUCE_MODULES_DIR MATCHES "^/usr/share/juce")
    set(SW_DEBIAN_JUCE ON)
endif()

if(SW_DEBIAN_JUCE)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SW_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)
    target_link_libraries(Sorrelwick PUBLIC PkgConfig::SW_CODECS)
    target_compile_definitions(Sorrelwick PRIVATE JucePlugin_LV2URI="${SW_LV2_URI}")
    if(TARGET Sorrelwick_LV2)
        target_compile_definitions(Sorrelwick_LV2 PRIVATE JucePlugin_LV2URI="${SW_LV2_URI}")
    endif()
endif()

# JUCE 7.0.5's LV2 writer puts the scale points of switches, whole numbers and choices in normalised
# units, so hosts label the wrong item. Our tool rewrites them in each parameter's own units right after
# JUCE's helper writes dsp.ttl: POST_BUILD commands run in the order they were added, and this one is
# added after juce_add_plugin's. Keep COPY_PLUGIN_AFTER_BUILD off: JUCE's copy step is added inside
# juce_add_plugin and would install the bundle before this mend.
if(TARGET Sorrelwick_LV2)
    add_executable(sw_lv2_scale_points "${CMAKE_CURRENT_LIST_DIR}/Lv2ScalePoints.cpp")
    target_compile_options(sw_lv2_scale_points PRIVATE ${SW_WARNINGS})
    add_dependencies(Sorrelwick_LV2 sw_lv2_scale_points)
    add_custom_command(TARGET Sorrelwick_LV2 POST_BUILD
        COMMAND sw_lv2_scale_points "$<TARGET_FILE_DIR:Sorrelwick_LV2>/dsp.ttl"
        VERBATIM)

    # The same writer lists the plug-in's one program as a preset with an empty name that changes
    # nothing: the manifest is written without it.
    add_executable(sw_lv2_program_preset "${CMAKE_CURRENT_LIST_DIR}/Lv2ProgramPreset.cpp")
    target_compile_options(sw_lv2_program_preset PRIVATE ${SW_WARNINGS})
    add_dependencies(Sorrelwick_LV2 sw_lv2_program_preset)
    add_custom_command(TARGET Sorrelwick_LV2 POST_BUILD
        COMMAND sw_lv2_program_preset "$<TARGET_FILE_DIR:Sorrelwick_LV2>/manifest.ttl"
        VERBATIM)
endif()

# The Standalone app offers JACK beside ALSA (a JACK or PipeWire-JACK system has no other way in). JUCE's
# JACK device type loads libjack when it is first asked for devices and links nothing: without a JACK
# library the type lists no device. Only the header is needed to build (libjack-jackd2-dev).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_compile_definitions(Sorrelwick PUBLIC JUCE_JACK=1)
endif()

# JUCE's FFT on Linux is a slow generic fallback; FFTW (single precision) serves juce::dsp::FFT there
# instead. A Mac keeps JUCE's own vDSP engine. FFTW is licensed GPL-2.0-or-later.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SW_FFTW REQUIRED IMPORTED_TARGET fftw3f)
    target_compile_definitions(Sorrelwick PUBLIC JUCE_DSP_USE_STATIC_FFTW=1)
    target_link_libraries(Sorrelwick PUBLIC PkgConfig::SW_FFTW)
endif()

# Precompiled headers: every file of ours includes JUCE's module headers (one large parse each), so each
# target that compiles our files parses them once into a precompiled header.
set(SW_PCH_HEADERS
    <juce_audio_utils/juce_audio_utils.h>
    <juce_dsp/juce_dsp.h>
    <algorithm> <array> <atomic> <cmath> <cstdint> <cstring> <functional> <limits> <map> <memory>
    <mutex> <optional> <string> <thread> <utility> <vector>)
target_precompile_headers(Sorrelwick PRIVATE ${SW_PCH_HEADERS})

# Unity builds: our files are compiled a batch at a time, which shares the work each file repeats (the
# precompiled header's load, the inline code of JUCE and the standard library). A batch is a run of
# neighbouring files in path order, so a file-local name (anonymous namespace, static, using-directive)
# must not clash with its neighbours'.
option(SW_UNITY_BUILD "Compile the plug-in's own files in batches" ON)
function(sw_unity_build target)
    if(SW_UNITY_BUILD)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endif()
endfunction()
sw_unity_build(Sorrelwick)
# Kept out of the batches: the editor's files, which each hold their own copy of the editor's layout
# constants, and the two engine files that compile their vector kernels once per instruction set into
# namespaces of the same names.
file(GLOB SW_UNITY_EXCLUDED
    "${PROJECT_SOURCE_DIR}/src/ui/editor/*.cpp"
    "${PROJECT_SOURCE_DIR}/src/engine/VoiceSignalPath.cpp"
    "${PROJECT_SOURCE_DIR}/src/engine/WickVoiceFilter.cpp")
set_source_files_properties(${SW_UNITY_EXCLUDED} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# Tests and benchmarks compile against the plug-in's headers with the same JUCE settings and link the
# shared code library, without compiling JUCE's module sources again.
function(sw_link_plugin_code target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Sorrelwick,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Sorrelwick,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE ${SW_WARNINGS})
    target_link_libraries(${target} PRIVATE Sorrelwick)
endfunction()
