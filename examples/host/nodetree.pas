{ The declarations that zeth2pas statements expect, and a plain text dump of
  the tree they build. The statements themselves come from the host program. }
unit NodeTree;

{$mode objfpc}{$H+}
{$modeswitch advancedrecords}

interface

type
  TNodeType = (ntNormal, ntTickable);

  TNode = class
  public
    Text: AnsiString;
    NodeType: TNodeType;
    Tick, Open, WasOpen: Boolean;
    Parent, FirstChild, LastChild, NextSibling: TNode;
    constructor Create(const AText: AnsiString);
    { Appends a child with the given text and returns it. }
    function AddStr(const AText: AnsiString): TNode;
  end;

  { The saved parents. The statements store to NodeStack[NSP] directly, so
    the store itself makes room: any nesting depth fits. }
  TNodeStack = record
  private
    Items: array of TNode;
    function Get(I: Integer): TNode;
    procedure Put(I: Integer; N: TNode);
  public
    property Slot[I: Integer]: TNode read Get write Put; default;
  end;

  { A procedure that runs the statements zeth2pas wrote. }
  TBuildProc = procedure;

{ What the statements use: global, so that statements split over several
  procedures go on where the last part stopped. NSP starts at 0. }
var
  Node: TNode;
  NodeStack: TNodeStack;
  NSP: Integer = 0;

{ Writes one line per node, parents before children: depth, kind, the Tick,
  Open and WasOpen flags as 0 or 1, and the text with every byte outside
  printable ASCII, and the backslash, written as \xHH. }
procedure PrintTree(Root: TNode);
{ Frees Root and everything below it. }
procedure FreeTree(Root: TNode);
{ Runs Build under a new root with an empty text, then prints the tree and
  frees it. Halts with status 1 when Build leaves NSP or Node other than it
  found them: a sign of statements cut short, or cut in the wrong place. }
procedure RebuildAndPrint(Build: TBuildProc);

implementation

constructor TNode.Create(const AText: AnsiString);
begin
  inherited Create;
  Text := AText;
end;

function TNode.AddStr(const AText: AnsiString): TNode;
begin
  Result := TNode.Create(AText);
  Result.Parent := Self;
  if LastChild = nil then
    FirstChild := Result
  else
    LastChild.NextSibling := Result;
  LastChild := Result;
end;

function TNodeStack.Get(I: Integer): TNode;
begin
  Result := Items[I];
end;

procedure TNodeStack.Put(I: Integer; N: TNode);
begin
  if I >= Length(Items) then
    SetLength(Items, 2 * I + 16);
  Items[I] := N;
end;

function Escaped(const S: AnsiString): AnsiString;
const
  Hex = '0123456789ABCDEF';
var
  C: Char;
begin
  Result := '';
  for C in S do
    if (C >= ' ') and (C <= '~') and (C <> '\') then
      Result := Result + C
    else
      Result := Result + '\x' + Hex[Ord(C) shr 4 + 1] + Hex[Ord(C) and 15 + 1];
end;

const
  KindName: array[TNodeType] of string = ('normal', 'tickable');

{ Depth-first, parents first, without recursion: down to the first child,
  else on to the next sibling of the nearest level that has one. The
  statements build a tree of any depth, and a walk that called itself for
  each child would take a stack frame per level and overflow the stack of a
  tree some tens of thousands of levels deep. }
procedure PrintTree(Root: TNode);
var
  N: TNode;
  Depth: Integer;
begin
  N := Root;
  Depth := 0;
  while N <> nil do
  begin
    WriteLn(Depth, ' ', KindName[N.NodeType], ' ', Ord(N.Tick), ' ',
      Ord(N.Open), ' ', Ord(N.WasOpen), ' ', Escaped(N.Text));
    if N.FirstChild <> nil then
    begin
      N := N.FirstChild;
      Inc(Depth);
    end
    else
    begin
      while (N <> Root) and (N.NextSibling = nil) do
      begin
        N := N.Parent;
        Dec(Depth);
      end;
      if N = Root then
        N := nil
      else
        N := N.NextSibling;
    end;
  end;
end;

{ Children first, without recursion: each node hands its first child over
  and is freed once it has none left. }
procedure FreeTree(Root: TNode);
var
  N, Next: TNode;
begin
  N := Root;
  while N <> nil do
    if N.FirstChild <> nil then
    begin
      Next := N.FirstChild;
      N.FirstChild := Next.NextSibling;
      N := Next;
    end
    else
    begin
      if N = Root then
        Next := nil
      else
        Next := N.Parent;
      N.Free;
      N := Next;
    end;
end;

procedure RebuildAndPrint(Build: TBuildProc);
var
  Root: TNode;
begin
  Root := TNode.Create('');
  Node := Root;
  Build;
  if (NSP <> 0) or (Node <> Root) then
  begin
    WriteLn(StdErr, 'host: the statements left the node stack unbalanced');
    Halt(1);
  end;
  PrintTree(Root);
  FreeTree(Root);
end;

end.
