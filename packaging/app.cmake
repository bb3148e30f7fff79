# The app: the program, both native signal libraries in its private library folder, the scene
# data and operator scripts, the generated pictures and sounds, the desktop entry with its icon.
# The program finds all of it from its own location (src/platform/base/install_layout.h).
install(TARGETS kzc RUNTIME DESTINATION bin COMPONENT app)
# The windowed program: `kzc` starts it for a window and for --headset bluez; nobody runs it by
# hand, so it stays out of PATH.
if(TARGET kzc-desktop)
  install(TARGETS kzc-desktop RUNTIME DESTINATION ${KZC_INSTALL_LIBEXEC_DIR} COMPONENT app)
endif()
# The support tool for stored records.
install(TARGETS kzc-record RUNTIME DESTINATION bin COMPONENT app)
install(TARGETS vesperdsp tarvik LIBRARY DESTINATION ${KZC_INSTALL_LIB_DIR} COMPONENT app)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION ${KZC_INSTALL_DATA_DIR}/assets COMPONENT app)
install(DIRECTORY ${CMAKE_BINARY_DIR}/resources/ DESTINATION ${KZC_INSTALL_DATA_DIR}/resources COMPONENT app)
install(FILES app/kzc.desktop DESTINATION share/applications COMPONENT app)
install(FILES app/kzc.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT app)

kzc_gzip_doc(${CMAKE_CURRENT_SOURCE_DIR}/app/kzc.1 kzc.1)
kzc_gzip_doc(${CMAKE_CURRENT_SOURCE_DIR}/app/kzc-record.1 kzc-record.1)
install(FILES ${kzc_docs_dir}/kzc.1.gz ${kzc_docs_dir}/kzc-record.1.gz DESTINATION share/man/man1 COMPONENT app)
kzc_package_docs(kzc app)
