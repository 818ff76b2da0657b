# The page as a site serves it: index.html names its files with the build's version, so that
# they can be cached for good, and every file has its gzip and brotli forms beside it.

# The version is a hash of everything the page loads: a new build of any file is a new version.
set(KLOT_SITE_VERSIONED ${CMAKE_BINARY_DIR}/klot.js ${CMAKE_BINARY_DIR}/klot.wasm
    ${CMAKE_BINARY_DIR}/page.js ${CMAKE_BINARY_DIR}/page.css ${CMAKE_CURRENT_SOURCE_DIR}/index.html)
set(KLOT_SITE_STAMPED ${CMAKE_BINARY_DIR}/index.html)
string(REPLACE ";" "|" stamp_hashed "${KLOT_SITE_VERSIONED}")
string(REPLACE ";" "|" stamp_templates "${CMAKE_CURRENT_SOURCE_DIR}/index.html")
add_custom_command(OUTPUT ${KLOT_SITE_STAMPED}
    COMMAND ${CMAKE_COMMAND} -DHASHED=${stamp_hashed} -DTEMPLATES=${stamp_templates}
            -DOUT=${CMAKE_BINARY_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/stamp_version.cmake
    DEPENDS klot_page ${KLOT_SITE_VERSIONED} ${CMAKE_CURRENT_SOURCE_DIR}/stamp_version.cmake
    VERBATIM)

# Compressed at build time, at the strongest settings, so that serving costs nothing; without
# Debian's brotli the site has gzip alone.
find_program(KLOT_GZIP gzip REQUIRED)
find_program(KLOT_BROTLI brotli)
if(NOT KLOT_BROTLI)
    message(WARNING "brotli not found: the page's files are compressed with gzip only")
endif()
set(KLOT_SITE_FILES ${KLOT_SITE_STAMPED} ${CMAKE_BINARY_DIR}/klot.js ${CMAKE_BINARY_DIR}/klot.wasm
    ${CMAKE_BINARY_DIR}/page.js ${CMAKE_BINARY_DIR}/page.css)
set(compressed)
foreach(served ${KLOT_SITE_FILES})
    set(forms ${served}.gz)
    set(commands COMMAND ${KLOT_GZIP} -9 -n -k -f ${served})
    if(KLOT_BROTLI)
        list(APPEND forms ${served}.br)
        list(APPEND commands COMMAND ${KLOT_BROTLI} -q 11 -f -o ${served}.br ${served})
    endif()
    add_custom_command(OUTPUT ${forms} ${commands} DEPENDS ${served} klot_page VERBATIM)
    list(APPEND compressed ${forms})
endforeach()
add_custom_target(klot_site ALL DEPENDS ${KLOT_SITE_STAMPED} ${compressed})
