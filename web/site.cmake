# The page as a site serves it: index.html names its files with the build's version, so that
# they can be cached for good; a manifest and the project's icons make it an installable app,
# whose service worker keeps the build for offline play; every file has its gzip and brotli
# forms beside it.
set(web ${CMAKE_CURRENT_SOURCE_DIR})
set(site ${CMAKE_BINARY_DIR})

# The home-screen icons, drawn from the project's own at build time.
find_program(KLOT_RSVG_CONVERT rsvg-convert REQUIRED)
set(icons ${site}/klot.svg)
configure_file(${CMAKE_SOURCE_DIR}/data/icons/klot.svg ${site}/klot.svg COPYONLY)
foreach(size 192 512)
    add_custom_command(OUTPUT ${site}/icon-${size}.png
        COMMAND ${KLOT_RSVG_CONVERT} --width ${size} --height ${size}
                --output ${site}/icon-${size}.png ${CMAKE_SOURCE_DIR}/data/icons/klot.svg
        DEPENDS ${CMAKE_SOURCE_DIR}/data/icons/klot.svg VERBATIM)
    list(APPEND icons ${site}/icon-${size}.png)
endforeach()
configure_file(${web}/manifest.webmanifest ${site}/manifest.webmanifest COPYONLY)

# The version is a hash of everything the page loads: a new build of any file is a new version,
# which index.html gives the files it names and the service worker gives its cache.
set(templates ${web}/index.html ${web}/sw.js)
set(modules ${site}/klot.js ${site}/klot.wasm ${site}/klot-online.js ${site}/klot-online.wasm)
set(versioned ${modules} ${site}/page.js ${site}/share.js ${site}/page.css
    ${site}/manifest.webmanifest ${icons} ${templates})
set(stamped ${site}/index.html ${site}/sw.js)
string(REPLACE ";" "|" stamp_hashed "${versioned}")
string(REPLACE ";" "|" stamp_templates "${templates}")
add_custom_command(OUTPUT ${stamped}
    COMMAND ${CMAKE_COMMAND} -DHASHED=${stamp_hashed} -DTEMPLATES=${stamp_templates}
            -DOUT=${site} -P ${web}/stamp_version.cmake
    DEPENDS klot_page klot_page_online ${versioned} ${web}/stamp_version.cmake
    VERBATIM)

# Compressed at build time, at the strongest settings, so that serving costs nothing; without
# Debian's brotli the site has gzip alone.
find_program(KLOT_GZIP gzip REQUIRED)
find_program(KLOT_BROTLI brotli)
if(NOT KLOT_BROTLI)
    message(WARNING "brotli not found: the page's files are compressed with gzip only")
endif()
set(served ${stamped} ${modules} ${site}/page.js ${site}/share.js ${site}/page.css
    ${site}/manifest.webmanifest ${icons})
set(compressed)
foreach(file ${served})
    set(forms ${file}.gz)
    set(commands COMMAND ${KLOT_GZIP} -9 -n -k -f ${file})
    if(KLOT_BROTLI)
        list(APPEND forms ${file}.br)
        list(APPEND commands COMMAND ${KLOT_BROTLI} -q 11 -f -o ${file}.br ${file})
    endif()
    add_custom_command(OUTPUT ${forms} ${commands} DEPENDS ${file} klot_page klot_page_online
                       VERBATIM)
    list(APPEND compressed ${forms})
endforeach()
add_custom_target(klot_site ALL DEPENDS ${stamped} ${icons} ${compressed})
