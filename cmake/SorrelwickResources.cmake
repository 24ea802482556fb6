# Embedded resources: the maker logo and the display face of the header title (table "BinaryData"), and
# the two Inter weights of the editor's text (their own table, "sw::fonts", whose entries are named
# InterRegularTTF and InterMediumTTF). The fonts are not kept in the repository: on Debian they come from
# the packages fonts-inter and fonts-league-spartan (both OFL-1.1, installed by scripts/setup.sh); any
# other system (a Mac build) names a folder holding Inter-Regular.otf, Inter-Medium.otf and
# LeagueSpartan-Medium.otf with SW_FONT_DIR.

set(SW_FONT_DIR "" CACHE PATH
    "Folder holding Inter-Regular.otf, Inter-Medium.otf and LeagueSpartan-Medium.otf (empty: Debian's font packages)")

function(sw_find_font out file debian_dir debian_package)
    if(SW_FONT_DIR)
        set(candidate "${SW_FONT_DIR}/${file}")
        set(hint "SW_FONT_DIR (${SW_FONT_DIR}) holds no ${file}")
    else()
        set(candidate "${debian_dir}/${file}")
        set(hint "${candidate} is missing: install the Debian package ${debian_package} (scripts/setup.sh does), "
                 "or name a folder holding ${file} with -DSW_FONT_DIR=<folder>")
    endif()
    if(NOT EXISTS "${candidate}")
        message(FATAL_ERROR "Sorrelwick embeds its fonts at build time, but ${hint}.")
    endif()
    set(${out} "${candidate}" PARENT_SCOPE)
endfunction()

sw_find_font(SW_INTER_REGULAR Inter-Regular.otf /usr/share/fonts/opentype/inter fonts-inter)
sw_find_font(SW_INTER_MEDIUM Inter-Medium.otf /usr/share/fonts/opentype/inter fonts-inter)
sw_find_font(SW_DISPLAY_FACE LeagueSpartan-Medium.otf /usr/share/fonts/opentype/league-spartan fonts-league-spartan)

# The resource generator names each entry after its file: copies under the entry names give the names
# the code uses (an extension-less file keeps its name as it is).
set(SW_RESOURCE_STAGING "${CMAKE_BINARY_DIR}/resource_staging")
file(MAKE_DIRECTORY "${SW_RESOURCE_STAGING}")
configure_file("${SW_INTER_REGULAR}" "${SW_RESOURCE_STAGING}/InterRegularTTF" COPYONLY)
configure_file("${SW_INTER_MEDIUM}" "${SW_RESOURCE_STAGING}/InterMediumTTF" COPYONLY)
configure_file("${SW_DISPLAY_FACE}" "${SW_RESOURCE_STAGING}/DisplayFace.otf" COPYONLY)

# The generator runs again only when its input list is rewritten, which configuring does: a changed
# resource file configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/src/resources/OsmarindLogo.png" "${SW_INTER_REGULAR}" "${SW_INTER_MEDIUM}"
    "${SW_DISPLAY_FACE}")

# Table order: the logo, then the display face.
juce_add_binary_data(SorrelwickBinaryData
    SOURCES
        "${PROJECT_SOURCE_DIR}/src/resources/OsmarindLogo.png"
        "${SW_RESOURCE_STAGING}/DisplayFace.otf")

juce_add_binary_data(SorrelwickInterFonts
    HEADER_NAME InterFonts.h
    NAMESPACE sw::fonts
    SOURCES
        "${SW_RESOURCE_STAGING}/InterRegularTTF"
        "${SW_RESOURCE_STAGING}/InterMediumTTF")

target_link_libraries(Sorrelwick PUBLIC SorrelwickBinaryData SorrelwickInterFonts)
