# What Debian wants of every package: the copyright file, a compressed changelog of this version
# and compressed manual pages. Compressed with -n so the same build gives the same bytes.

# The release date of the changelog and the manual pages; SOURCE_DATE_EPOCH fixes it.
string(TIMESTAMP KZC_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP KZC_RELEASE_DAY "%Y-%m-%d" UTC)

set(kzc_docs_dir ${CMAKE_CURRENT_BINARY_DIR}/docs)
set(kzc_docs_outputs)

# kzc_gzip_doc(SOURCE NAME): configures SOURCE into docs/NAME and compresses it to docs/NAME.gz.
function(kzc_gzip_doc source name)
  configure_file(${source} ${kzc_docs_dir}/${name} @ONLY)
  add_custom_command(OUTPUT ${kzc_docs_dir}/${name}.gz
    COMMAND gzip -9nfk ${name}
    DEPENDS ${kzc_docs_dir}/${name}
    WORKING_DIRECTORY ${kzc_docs_dir}
    VERBATIM)
  set(kzc_docs_outputs ${kzc_docs_outputs} ${kzc_docs_dir}/${name}.gz PARENT_SCOPE)
endfunction()

# kzc_package_docs(PACKAGE COMPONENT): copyright and changelog.gz into /usr/share/doc/PACKAGE.
function(kzc_package_docs package component)
  set(KZC_PACKAGE ${package})
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/doc/changelog.in ${kzc_docs_dir}/${package}/changelog @ONLY)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/doc/copyright ${kzc_docs_dir}/${package}/copyright @ONLY)
  add_custom_command(OUTPUT ${kzc_docs_dir}/${package}/changelog.gz
    COMMAND gzip -9nfk changelog
    DEPENDS ${kzc_docs_dir}/${package}/changelog
    WORKING_DIRECTORY ${kzc_docs_dir}/${package}
    VERBATIM)
  set(kzc_docs_outputs ${kzc_docs_outputs} ${kzc_docs_dir}/${package}/changelog.gz PARENT_SCOPE)
  install(FILES ${kzc_docs_dir}/${package}/copyright ${kzc_docs_dir}/${package}/changelog.gz
    DESTINATION share/doc/${package} COMPONENT ${component})
endfunction()
