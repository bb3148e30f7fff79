# The app: the program, both native signal libraries in its private library folder, the scene
# data and operator scripts, the generated pictures and sounds, the desktop entry with its icon.
# The program finds all of it from its own location (src/platform/base/install_layout.h).
install(TARGETS kzc RUNTIME DESTINATION bin COMPONENT app)
# The windowed program: `kzc` starts it from its own folder for a window and for --headset bluez.
if(TARGET kzc-desktop)
  install(TARGETS kzc-desktop RUNTIME DESTINATION bin COMPONENT app)
endif()
install(TARGETS vesperdsp tarvik LIBRARY DESTINATION ${KZC_INSTALL_LIB_DIR} COMPONENT app)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION ${KZC_INSTALL_DATA_DIR}/assets COMPONENT app)
install(DIRECTORY ${CMAKE_BINARY_DIR}/resources/ DESTINATION ${KZC_INSTALL_DATA_DIR}/resources COMPONENT app)
install(FILES app/kzc.desktop DESTINATION share/applications COMPONENT app)
install(FILES app/kzc.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT app)

kzc_gzip_doc(${CMAKE_CURRENT_SOURCE_DIR}/app/kzc.1 kzc.1)
install(FILES ${kzc_docs_dir}/kzc.1.gz DESTINATION share/man/man1 COMPONENT app)
kzc_package_docs(kzc app)
