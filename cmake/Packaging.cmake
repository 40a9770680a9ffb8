# The Debian package that scripts/package builds with CPack: the executable and its window module (installed by
# app/), the desktop entry, the icon, and the copyright and changelog that Debian asks of every package.

set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

install(FILES ${packaging_dir}/runtally.desktop DESTINATION share/applications)
# The icon the web interface shows is the one the desktop shows, at its own size.
install(FILES ${PROJECT_SOURCE_DIR}/ui/public/app-icon.png
        DESTINATION share/icons/hicolor/512x512/apps RENAME runtally.png)
install(FILES ${packaging_dir}/copyright DESTINATION share/doc/runtally)

# Debian wants the changelog compressed with gzip -9n (no name or time in the header, so the bytes are the same at
# every build).
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${packaging_dir}/changelog)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging)
execute_process(COMMAND gzip -9nc ${packaging_dir}/changelog OUTPUT_FILE ${changelog_gz} COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${changelog_gz} DESTINATION share/doc/runtally)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME runtally)
set(CPACK_PACKAGE_VENDOR Halvoren)
set(CPACK_PACKAGE_CONTACT "RunTally maintainers <maintainers@halvoren.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "where the time of AI-agent work goes")
set(CPACK_PACKAGE_DESCRIPTION
    "RunTally reads, and never changes, the local data of the AI-agent desktop
apps WorkBuddy, QwenWork and DoubaoWork. It rebuilds every conversation as
sessions, turns and steps, and splits each turn's time into model time, tool
time and wrap-up time, with tokens, costs and context sizes. It opens a window,
or serves the same interface to a browser on 127.0.0.1 (runtally serve). Its
cache lives in the user's home folder.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Otherwise the directories' modes follow the umask of whoever builds.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps reads the libraries of the executable and of the window module (GTK, WebKitGTK).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: libcurl for the update check, xdg-open for links and
# folders.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcurl4, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
