# wayland_protocol(TARGET XML NAME): generates NAME-client.h and
# NAME-protocol.c from a protocol file with wayland-scanner, adds the code to
# TARGET and puts the header on its include path.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
enable_language(C)

function(wayland_protocol target xml name)
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/wayland)
  add_custom_command(
    OUTPUT ${gen}/${name}-client.h ${gen}/${name}-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${gen}/${name}-client.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${gen}/${name}-protocol.c
    DEPENDS ${xml})
  target_sources(${target} PRIVATE ${gen}/${name}-client.h ${gen}/${name}-protocol.c)
  target_include_directories(${target} PRIVATE ${gen})
  target_link_libraries(${target} PRIVATE PkgConfig::WAYLAND_CLIENT)
endfunction()
