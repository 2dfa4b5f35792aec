{ Rebuilds the tree of one outline file from the statements that zeth2pas
  wrote to tree.inc, then prints it. Build: fpc -Fi<dir of tree.inc> host.pas
  The statements run inside a procedure; fpc takes up to about 32,700 of
  them in one, and partshost.pas takes any number. }
program Host;

{$mode objfpc}{$H+}

uses
  NodeTree;

procedure BuildTree;
begin
  {$I tree.inc}
end;

begin
  RebuildAndPrint(@BuildTree);
end.
