# The example host that both packages ship: the outline, the Makefile, the
# split script and the Pascal sources, kept in the source tree's layout.
#   install_examples(DESTINATION)
# Every file is installed read-only for all (0644), the script too: in a
# documentation folder nothing is run in place, and the Makefile calls the
# script through sh.
function(install_examples destination)
  set(examples ${PROJECT_SOURCE_DIR}/examples)
  install(FILES ${examples}/Makefile ${examples}/my_outline.zeth ${examples}/split_tree.sh
    DESTINATION ${destination})
  install(FILES ${examples}/host/host.pas ${examples}/host/nodetree.pas
    ${examples}/host/partshost.pas ${examples}/host/unicodehost.pas ${examples}/host/unicodetree.pas
    DESTINATION ${destination}/host)
  install(FILES ${examples}/lazarus/notes.zeth ${examples}/lazarus/zethhost.lpi
    ${examples}/lazarus/zethhost.lpr DESTINATION ${destination}/lazarus)
endfunction()

# The folders below the examples' own that install_examples fills, for an
# install that must know which directories it creates.
set(example_subdirs host lazarus)
