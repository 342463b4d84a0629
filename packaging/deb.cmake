# The Debian package, built by `make deb` as build/plumo_<version>_<arch>.deb
# from the install rules. Depends comes from dpkg-shlibdeps. The desktop, MIME
# and icon caches are refreshed by the triggers of the packages that own them,
# so there are no maintainer scripts; the two whose caches decide which files
# "open with" Plumo are recommended, since a minimal system may lack them.
set(PLUMO_DEB_MAINTAINER "Plumo Notes <plumo-notes@users.noreply.github.com>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plumo)
set(CPACK_PACKAGE_VENDOR "Plumo Notes")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PLUMO_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/plumo-notes)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Added to the libraries dpkg-shlibdeps finds: the font PDF exports embed for text beyond Windows-1252.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "desktop-file-utils, shared-mime-info")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "offline notes, tasks, e-book library and password vault")
set(CPACK_PACKAGE_DESCRIPTION "Plumo keeps rich-text notes with tables, pictures, diagrams, charts and
formulas, a task list with reminders and a month planner, a library of PDF,
EPUB and MOBI books with highlights and bookmarks, and a password vault
behind a PIN or password.

Everything stays on the computer. Notes can be exported as DOCX, PDF,
Markdown or text and shared over the local network.")
include(CPack)
