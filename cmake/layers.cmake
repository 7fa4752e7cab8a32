# The layers of src/ as the compiler sees them. Each layer's headers are reached through a folder
# of its own in the build tree, which holds links to them under their usual names
# ("terminal/screen.h" in layers/models/terminal/), and each target is given only the folders of
# the layers it may include (docs/DEVELOPING.md, "The layers"). An include of another layer then
# finds no file and fails to compile. src/ itself is on no include path.
#
# Every header is also compiled alone in its own layer, so that one that only a layer above
# includes (a header of the terminal backend included by main alone) is held as well.

set(LABELWRIGHT_LAYERS ${PROJECT_BINARY_DIR}/layers)

# Makes the folder of the layer `layer`: links to the headers of src/<folder>, not those of its
# subfolders, under <folder>/. Sets LABELWRIGHT_<layer>_INCLUDE to the folder.
function(labelwright_layer layer folder)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
  set(root ${LABELWRIGHT_LAYERS}/${layer})
  # Made again each time, so that a header removed from src/ leaves no link behind.
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  set(checks)
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
    set(check ${LABELWRIGHT_LAYERS}/header-checks/${layer}/${name}.cpp)
    file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${folder}/${name}\"\n")
    list(APPEND checks ${check})
  endforeach()
  set(LABELWRIGHT_${layer}_INCLUDE ${root} PARENT_SCOPE)
  set(LABELWRIGHT_${layer}_CHECKS ${checks} PARENT_SCOPE)
endfunction()

# Compiles each header of the layer `layer` alone, with what `target` may include and the
# folders given after it.
function(labelwright_check_headers layer target)
  add_library(labelwright_${layer}_headers OBJECT ${LABELWRIGHT_${layer}_CHECKS})
  target_include_directories(labelwright_${layer}_headers PRIVATE ${ARGN})
  target_link_libraries(labelwright_${layer}_headers PRIVATE ${target} labelwright_warnings)
endfunction()
