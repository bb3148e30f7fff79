# The two Debian packages, made by CPack from the install rules' components. Versions come from
# the project (KZC_VERSION); dependencies from the shared libraries the files actually link,
# found by dpkg-shlibdeps, plus what the maintainer scripts and the windowed app need at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kzc)
set(CPACK_PACKAGE_VERSION ${KZC_VERSION})
set(CPACK_PACKAGE_CONTACT ${KZC_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
# Only the two components below; the install rules of Qt's or GoogleTest's own CMake files
# (if any) stay out.
set(CPACK_COMPONENTS_ALL app service)
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KZC_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_APP_PACKAGE_NAME kzc)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION science)
# Opened on first use rather than linked (see the HTTP adapter), so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "libcurl4 (>= 7.74)")
# The interface texts are Chinese; the window draws with OpenGL; a real headband needs BlueZ.
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "fonts-noto-cjk, libgl1-mesa-dri")
set(CPACK_DEBIAN_APP_PACKAGE_SUGGESTS "bluez, kzc-service")
set(CPACK_COMPONENT_APP_DESCRIPTION "operator app for brain-function testing with an EEG headband
The operator logs in to the analysis service, connects the two-channel EEG
headband over Bluetooth LE, enters the subject's information and runs the
scripted measurement (320 seconds of EEG recorded) with live spectrum
surfaces and neurofeedback scoring. The app writes an enciphered KZI record,
uploads it for analysis and shows the result. Without a display it runs the
same scenes from the command line (kzc --headless). kzc-record reads, checks
and exports the stored records.")

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME kzc-service)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION science)
# The postinst makes the system user with adduser. libpq is opened when a PostgreSQL store is
# first used rather than linked, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "adduser, libpq5")
set(CPACK_COMPONENT_SERVICE_DESCRIPTION "analysis service for the kzc operator app
Takes the records the operator app uploads, analyses them and serves their
result pages, with operator accounts, quotas and login tokens. The package runs
it under systemd as its own system user, with its data in /var/lib/kzc-service
and its settings in /etc/kzc-service/.")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/service/postinst
  ${CMAKE_CURRENT_SOURCE_DIR}/service/prerm
  ${CMAKE_CURRENT_SOURCE_DIR}/service/postrm
  ${CMAKE_CURRENT_SOURCE_DIR}/service/conffiles)
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
