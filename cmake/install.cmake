# Installs klot where a desktop looks for a game. The places are GNUInstallDirs' and can be
# set at configure time: -DCMAKE_INSTALL_BINDIR=games puts the program where Debian keeps games.
include(GNUInstallDirs)
# Everything below is the game's, in its package; the match server's files are its own.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME klot)

# The release's date (data/changelog), so that the manual page says the same on every build.
set(KLOT_RELEASE_EPOCH 1798113600)
set(KLOT_ICON_SIZES 16 22 24 32 48 64 128 256)
set(data ${CMAKE_SOURCE_DIR}/data)
set(made ${CMAKE_BINARY_DIR}/data)
set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
file(MAKE_DIRECTORY ${made})

install(TARGETS klot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The window module, where the program looks for it when it is not beside it.
if(TARGET klot_window)
    install(TARGETS klot_window LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/klot)
endif()
install(FILES ${data}/${KLOT_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${data}/${KLOT_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${data}/icons/klot.svg DESTINATION ${icons}/scalable/apps RENAME ${KLOT_APP_ID}.svg)
install(FILES ${data}/klot.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME klot)
install(FILES ${data}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# gzip -n: no name or time stamp inside, so the same input makes the same file.
add_custom_command(OUTPUT ${made}/changelog.gz
    COMMAND gzip -9nc ${data}/changelog > ${made}/changelog.gz
    DEPENDS ${data}/changelog VERBATIM)
install(FILES ${made}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(made_files ${made}/changelog.gz)

# The manual page is made from --help, so it lists every option the program takes.
find_program(HELP2MAN help2man)
if(HELP2MAN)
    add_custom_command(OUTPUT ${made}/klot.6.gz
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KLOT_RELEASE_EPOCH}
                ${HELP2MAN} --no-info --section 6 --include ${data}/klot.h2m
                --name "the two-player paddle game of 1990, pixel for pixel"
                --output ${made}/klot.6 $<TARGET_FILE:klot>
        COMMAND gzip -9nf ${made}/klot.6
        DEPENDS klot ${data}/klot.h2m VERBATIM)
    install(FILES ${made}/klot.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
    list(APPEND made_files ${made}/klot.6.gz)
else()
    message(WARNING "help2man not found: the manual page is neither made nor installed")
endif()

find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
    foreach(size ${KLOT_ICON_SIZES})
        set(png ${made}/icon-${size}.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png}
                    ${data}/icons/klot.svg
            DEPENDS ${data}/icons/klot.svg VERBATIM)
        install(FILES ${png} DESTINATION ${icons}/${size}x${size}/apps RENAME ${KLOT_APP_ID}.png)
        list(APPEND made_files ${png})
    endforeach()
else()
    message(WARNING "rsvg-convert not found: only the scalable icon is installed")
endif()

add_custom_target(klot_data ALL DEPENDS ${made_files})

# The match server: its program, its systemd unit and its manual page, in a package of its own.
if(KLOT_WITH_SERVER)
    install(TARGETS klot-server RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT server)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
        pkg_get_variable(KLOT_SYSTEMD_UNIT_DIR systemd systemdsystemunitdir)
    endif()
    if(NOT KLOT_SYSTEMD_UNIT_DIR)
        set(KLOT_SYSTEMD_UNIT_DIR ${CMAKE_INSTALL_LIBDIR}/systemd/system)
    endif()
    install(FILES ${data}/klot-server.service DESTINATION ${KLOT_SYSTEMD_UNIT_DIR} COMPONENT server)
    install(FILES ${data}/copyright ${made}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/klot-server COMPONENT server)
    if(HELP2MAN)
        add_custom_command(OUTPUT ${made}/klot-server.8.gz
            COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KLOT_RELEASE_EPOCH}
                    ${HELP2MAN} --no-info --section 8 --include ${data}/klot-server.h2m
                    --name "the match server of Zubi-Klot: pairs players by code, relays matches"
                    --output ${made}/klot-server.8 $<TARGET_FILE:klot-server>
            COMMAND gzip -9nf ${made}/klot-server.8
            DEPENDS klot-server ${data}/klot-server.h2m VERBATIM)
        install(FILES ${made}/klot-server.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8
                COMPONENT server)
        add_custom_target(klot_server_data ALL DEPENDS ${made}/klot-server.8.gz)
    endif()
endif()
