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

# Warnings for our own files only: JUCE's sources are compiled in the same target.
set(SW_WARNINGS -Wall -Wextra -Wno-unused-parameter)
foreach(source IN LISTS SW_SOURCES)
    if(source MATCHES "\\.cpp$")
        set_source_files_properties("${source}" PROPERTIES COMPILE_OPTIONS "${SW_WARNINGS}")
    endif()
endforeach()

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

# JUCE's FFT on Linux is a slow generic fallback; FFTW (single precision) serves juce::dsp::FFT there
# instead. A Mac keeps JUCE's own vDSP engine. FFTW is licensed GPL-2.0-or-later.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SW_FFTW REQUIRED IMPORTED_TARGET fftw3f)
    target_compile_definitions(Sorrelwick PUBLIC JUCE_DSP_USE_STATIC_FFTW=1)
    target_link_libraries(Sorrelwick PUBLIC PkgConfig::SW_FFTW)
endif()

# Tests and benchmarks compile against the plug-in's headers with the same JUCE settings and link the
# shared code library, without compiling JUCE's module sources again.
function(sw_link_plugin_code target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Sorrelwick,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Sorrelwick,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE ${SW_WARNINGS})
    target_link_libraries(${target} PRIVATE Sorrelwick)
endfunction()
