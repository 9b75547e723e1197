# The Debian package, built with `cpack -G DEB` in a build folder (scripts/package): the two
# programs with the engines linked in, the launcher entry and icon, the engines' licence, and the
# Debian packages Nelvo needs at run time. Nothing is downloaded when it installs.

install(FILES ${NELVO_ENGINES_PREFIX}/share/licenses/whisper.cpp/LICENSE
    DESTINATION share/doc/nelvo RENAME LICENSE.whisper.cpp)
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright DESTINATION share/doc/nelvo)
# Typing through uinput: /dev/uinput writable by the input group, and its module loaded at boot.
install(FILES ${PROJECT_SOURCE_DIR}/data/60-nelvo-uinput.rules DESTINATION lib/udev/rules.d)
install(FILES ${PROJECT_SOURCE_DIR}/data/nelvo-uinput.conf DESTINATION lib/modules-load.d)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nelvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Nelvo")
set(CPACK_PACKAGE_CONTACT "Nelvo developers <nelvo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Push-to-talk dictation for the Linux desktop")
set(CPACK_PACKAGE_DESCRIPTION
    "Hold a key, speak, let go: the words appear in the text field that has the focus, in any\n\
application. Speech is recognised on the computer (whisper.cpp, or PocketSphinx for English),\n\
and nothing leaves it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link come from dpkg-shlibdeps; these are what they load or
# talk to at run time: the accessibility bus, PocketSphinx's English model, espeak-ng's data (the
# pronunciations of vocabulary words), the dictionaries, and Qt's platform plugins and the QML
# modules of the pill and the windows.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "at-spi2-core, pocketsphinx-en-us, espeak-ng-data, \
hunspell-en-us, hunspell-es, \
qt6-qpa-plugins, qml6-module-qtquick, qml6-module-qtquick-window, \
qml6-module-qtqml-workerscript, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qtquick-layouts")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio")
include(CPack)
