{ Rebuilds the tree of one outline file from the statements that zeth2pas
  wrote to tree.inc, then prints it. Build: fpc -Fi<dir of tree.inc> host.pas }
program Host;

{$mode objfpc}{$H+}

uses
  NodeTree;

procedure BuildTree;
begin
  {$I tree.inc}
end;

var
  Root: TNode;
begin
  Root := TNode.Create('');
  Node := Root;
  BuildTree;
  if (NSP <> 0) or (Node <> Root) then
  begin
    WriteLn(StdErr, 'host: the statements left the node stack unbalanced');
    Halt(1);
  end;
  PrintTree(Root);
  FreeTree(Root);
end.
