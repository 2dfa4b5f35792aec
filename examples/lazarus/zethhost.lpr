{ The example host as a Lazarus console project: zethhost.lpi's "Execute
  before" checks notes.zeth with zethcheck and converts it to tree.inc, in
  this folder, before each build; a warning stops the build. The program
  rebuilds that tree and prints it, as host.pas does. }
program ZethHost;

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
