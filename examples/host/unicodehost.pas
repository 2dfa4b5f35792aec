{ Rebuilds the tree of one outline file, of any size, in a host whose strings
  are Unicode, then prints it. The statements are in the unit that
  split_tree.sh writes (sh split_tree.sh -u UnicodeTree tree.inc
  outlinetree.pas), compiled on its own without -FcUTF8; this program and
  UnicodeTree may then be compiled with -Mdelphiunicode, -FcUTF8 or a
  codepage directive of UTF-8. }
program UnicodeHost;

{$mode delphiunicode}

uses
  UnicodeTree, OutlineTree;

begin
  RebuildAndPrint(@BuildAll);
end.
