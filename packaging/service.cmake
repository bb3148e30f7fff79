# The analysis service: the program, its systemd unit and its configuration file. The system
# user and the data folder /var/lib/kzc-service are made by the package's postinst.
install(TARGETS kzc-service RUNTIME DESTINATION bin COMPONENT service)
install(FILES service/kzc-service.service DESTINATION /lib/systemd/system COMPONENT service)
install(FILES service/kzc-service.conf DESTINATION /etc/kzc-service COMPONENT service)

kzc_gzip_doc(${CMAKE_CURRENT_SOURCE_DIR}/service/kzc-service.1 kzc-service.1)
install(FILES ${kzc_docs_dir}/kzc-service.1.gz DESTINATION share/man/man1 COMPONENT service)
kzc_package_docs(kzc-service service)
