{ Rebuilds the tree of one outline file of any size, then prints it. The
  statements are in the unit that split_tree.sh writes (outlinetree.pas),
  cut into procedures that fpc accepts. Built by the Makefile beside this
  directory; the unit is compiled on its own, so this program may be
  compiled with -FcUTF8 or a codepage directive of UTF-8. }
program PartsHost;

{$mode objfpc}{$H+}

uses
  NodeTree, OutlineTree;

begin
  RebuildAndPrint(@BuildAll);
end.
